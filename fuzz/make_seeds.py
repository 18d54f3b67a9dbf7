#!/usr/bin/python3
"""Makes the seed corpus of every fuzz target from the fixtures the tests use: the demo server's
archives and catalog, the entry and cleanup names of the rule tables, the catalogs of the loader
tests, year lists and log lines. Inputs kept in fuzz/regressions/ are added to the seeds.

Usage: make_seeds.py SEEDS_FOLDER SOURCE_FOLDER
"""
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

ENTRY_NAMES = [
    "a.txt", "../../evil.txt", "dir/./x/../y.txt", "/rooted/x.txt", "C:/win/x.txt", "C:x.txt",
    "\\\\server\\share\\dir\\x.txt", "//server/share/x.txt", "dir\\sub\\x.txt", "..\\..\\up.txt",
    "ab:c?d*.txt", "a:b.txt", "<x>|\"y\".txt", "trail. /name. .txt. ", "a/.../ /b.txt",
    "\u00c6r\u00f8/\u00fc.txt", "../..", "/./.", "C:", ". . .", "tool/", "tool\\",
]

CLEANUP_NAMES = [
    "tool_a", "tool_a.rb", "tool_a/", "tool_a/extra.rb", "tool_a//x", "a\\b", ".tool_a",
    "tool_a..", "", ".", "..", "...", " ", ". .", "./tool_a", "../tool_a", "tool_a/../x",
    "tool_a\\..\\x", "tool_a/ /x", "/tool_a", "\\tool_a", "C:tool_a", "C:/tool_a",
    "\\\\server\\share\\x", "//server/share/x", "to\0ol",
    "link/victim", "link\\victim", "tool/inner/victim", "tool/up/link/victim", "tool/lib",
]

CATALOGS = [
    '{"tools": [{"id": "a"}, {"id": "b"}, 3], "other": 1}',
    '{"tools": []}', '{"tools": {}}', '{"tools": null}', '{"tools": 1, "tools": [{"id": "a"}]}',
    '[]', '"tools"', '3', 'null', '{"tool": []}', '<html><body>Maintenance</body></html>',
    '{"tools": [{"id": 7}, {"id": 7.0}, {"id": "7"}, {"id": 9007199254740993}, {"id": 1e400}]}',
    '{"tools": [{"id": "x", "name": [[[["deep"]]]], "cleanup": {"plugins": ["a", 7, null]}}]}',
]

YEARS = [
    [2024, "2025"], [], [2019, 2020, 2021, 2022, 2023, 2024, 2025, 2026], ["\u0662\u0660\u0662\u0664"],
    [2024.0, 2024.5, -2024, "2024 ", "20 24", None, True, [2024], {"y": 2024}],
    ["99999999999999999999"], [1e300], "2024", {"years": [2024]}, None,
]

LOG_LINES = [
    "\u2705 Plugin downloaded and extracted successfully.",
    "\n--- Installing Kelvora Align (v1.2.0) ---",
    "\u274c DOWNLOAD ERROR a.rbz: HTTP Error 404\0error",
    "quote \" backslash \\ </script> \u2028 \u2029\0info",
    "\xc3\x28 invalid",
    "\U0001f600 astral\0success",
]


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("utf-8", "surrogateescape"))


def zip_bytes(entries, compression=zipfile.ZIP_DEFLATED):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", compression) as z:
        for name, content, mode in entries:
            info = zipfile.ZipInfo(name)
            info.compress_type = compression
            if mode:
                info.external_attr = mode << 16
            z.writestr(info, content)
    return buffer.getvalue()


def main():
    seeds, source = sys.argv[1], sys.argv[2]
    shutil.rmtree(seeds, ignore_errors=True)

    for index, name in enumerate(ENTRY_NAMES):
        write(os.path.join(seeds, "entry_names"), f"name{index}", name)
    for index, name in enumerate(CLEANUP_NAMES):
        write(os.path.join(seeds, "cleanup_names"), f"name{index}", name)
    for index, document in enumerate(CATALOGS):
        write(os.path.join(seeds, "catalog"), f"catalog{index}", document)
    for index, years in enumerate(YEARS):
        write(os.path.join(seeds, "year_filter"), f"years{index}", json.dumps(years))
    for index, line in enumerate(LOG_LINES):
        data = line.encode("utf-8", "surrogateescape") if "\xc3" not in line else b"\xc3\x28 bad"
        write(os.path.join(seeds, "script_text"), f"line{index}", data)

    # The demo server's catalog and archives, as the program downloads them.
    extract = os.path.join(seeds, "extract")
    with tempfile.TemporaryDirectory() as root:
        subprocess.run([sys.executable, os.path.join(source, "scripts", "make_demo.py"), root,
                        "/tools/"], check=True)
        for folder, _, files in os.walk(root):
            for name in files:
                with open(os.path.join(folder, name), "rb") as f:
                    data = f.read()
                if name.endswith(".json"):
                    write(os.path.join(seeds, "catalog"), "demo-" + name, data)
                else:
                    write(extract, "demo-" + name, data)
    # Archives with the entries the extraction tests use: hostile names, links, folders.
    write(extract, "names.zip", zip_bytes([(n, "content", 0) for n in ENTRY_NAMES[:16]]))
    write(extract, "links.zip", zip_bytes([("link", "/etc/passwd", 0o120777),
                                           ("dir/up", "../../..", 0o120777),
                                           ("../", "", 0o40755), ("empty/", "", 0o40755),
                                           ("dup.txt", "first", 0), ("./dup.txt", "second", 0)]))
    write(extract, "stored.zip", zip_bytes([("a.txt", "precious content", 0)], zipfile.ZIP_STORED))
    write(extract, "empty.zip", b"PK\x05\x06" + b"\0" * 18)
    # Journals as the program writes them, and ones that reach out of their folder.
    journal = os.path.join(seeds, "journal")
    move = lambda f, fp, t, tp: {"from": {"area": f, "path": fp}, "to": {"area": t, "path": tp}}
    for index, moves in enumerate([
            [move("base", ["tool"], "trash", ["0"]), move("new", ["tool.rb"], "base", ["tool.rb"])],
            [move("base", ["tool", "main.rb"], "trash", ["0"])],
            [move("base", ["..", "..", "keep.txt"], "trash", ["0"])],
            [move("new", ["tool.rb"], "base", ["%2E%2E"])],
            # A rollback: the kept version aside whole, an item of it put back.
            [move("base", [".kelvora-kept", "tool"], "trash", ["0"]),
             move("base", ["tool.rb"], "trash", ["1"]),
             move("trash", ["0", "items", "0"], "base", ["tool.rb"])],
            [move("trash", ["0", "..", "..", "..", "keep.txt"], "base", ["x"])]]):
        write(journal, f"journal{index}", json.dumps({"moves": moves}, indent=1))

    # The TUF target edits a good repository of its own: an input of no edits, a few edits, and
    # one file replaced by text that is no metadata.
    for index, data in enumerate([b"\x01", b"\x01\x01\x00\x10\x02\x00\x40", b"\x02{}",
                                  b"\x04{\"signed\": {}, \"signatures\": []}"]):
        write(os.path.join(seeds, "tuf"), f"input{index}", data)

    regressions = os.path.join(source, "fuzz", "regressions")
    if os.path.isdir(regressions):
        for target in os.listdir(regressions):
            for name in os.listdir(os.path.join(regressions, target)):
                shutil.copy(os.path.join(regressions, target, name),
                            os.path.join(seeds, target, "regression-" + name))


if __name__ == "__main__":
    main()
