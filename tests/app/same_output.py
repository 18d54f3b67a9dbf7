#!/usr/bin/env python3
"""kelvora-tools for Linux and kelvora-tools.exe under Wine, each on a Windows-style home of its
own with the same catalog: every line, page call and exit status must come out the same, and both
homes must end with the same files. Paths are compared below the home's folder, with "/" between
names.

Usage: same_output.py LINUX_PROGRAM WINDOWS_PROGRAM SERVER_DIR TOOLS_PATH
"""
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import zipfile

WINE = "/usr/lib/wine/wine64"

CATALOG = {
    "tools": [
        {"id": "align", "name": "Ålign ✨", "version": "2.0", "rbz_file": "align.rbz",
         "cleanup": {"plugins": ["kelvora_align.rb", "kelvora_align"]}},
        {"id": "gone", "name": "Gone", "version": "1.0", "rbz_file": "gone.rbz",
         "cleanup": {"plugins": ["kelvora_gone.rb"]}},
    ]
}
ARCHIVE = {
    "kelvora_align.rb": "loader v2",
    "kelvora_align/main.rb": "main v2",
    "kelvora_align/données/ü 日本 🎉.txt": "names from every script",
}


def make_home(root):
    """A Windows-style home below root: two versions' Plugins folders, one SketchUp installed,
    an old version of the tool in 2024."""
    home = root / "Users" / "Ana"
    for year in (2024, 2025):
        (home / f"AppData/Roaming/SketchUp/SketchUp {year}/SketchUp/Plugins").mkdir(parents=True)
    (root / "Program Files/SketchUp/SketchUp 2024").mkdir(parents=True)
    old = home / "AppData/Roaming/SketchUp/SketchUp 2024/SketchUp/Plugins"
    (old / "kelvora_align.rb").write_text("loader v1")
    (old / "kelvora_align").mkdir()
    (old / "kelvora_align/old_only.rb").write_text("old")
    return home


WINDOWS_VARIABLES = ["USERPROFILE", "APPDATA", "PROGRAMFILES", "ProgramW6432",
                     "KELVORA_TOOLS_SERVER", "SSL_CERT_FILE", "TMP", "TEMP"]


def environment(root, home, origin, ca_file, windows):
    def shown(path):
        return windows_path(path) if windows else str(path)
    env = dict(os.environ)
    env.update({
        "USERPROFILE": shown(home),
        "APPDATA": shown(home / "AppData/Roaming"),
        "PROGRAMFILES": shown(root / "Program Files"),
        # Wine sets a 64-bit program's ProgramFiles from ProgramW6432 as it starts it.
        "ProgramW6432": shown(root / "Program Files"),
        "KELVORA_TOOLS_SERVER": origin,
        "SSL_CERT_FILE": shown(ca_file),
        "TMP": shown(root / "tmp"),
        "TEMP": shown(root / "tmp"),
        "TMPDIR": str(root / "tmp"),
    })
    return env


def normalised(value, root):
    """Paths below root as "ROOT/…" with "/" between names, in text or in parsed JSON."""
    if isinstance(value, str):
        for form in ("Z:" + str(root).replace("/", "\\"), str(root)):
            while form in value:
                start = value.index(form)
                end = start + len(form)
                while end < len(value) and value[end] not in "\n\"":
                    end += 1
                value = value[:start] + "ROOT" + value[start + len(form):end].replace("\\", "/") \
                    + value[end:]
        return value
    if isinstance(value, list):
        return [normalised(item, root) for item in value]
    if isinstance(value, dict):
        return {key: normalised(item, root) for key, item in value.items()}
    return value


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def run(program, windows, args, env, root):
    if windows:
        # Wine sets a program's USERPROFILE, APPDATA and TEMP from its prefix when a Linux process
        # starts it: a batch file sets them as a Windows parent would, and starts the program.
        script = root / "run.bat"
        lines = ["@echo off"]
        lines += [f'set "{name}={env[name]}"' for name in WINDOWS_VARIABLES]
        lines.append(" ".join(f'"{part}"' for part in [windows_path(program)] + args))
        lines.append("exit /b %ERRORLEVEL%")
        script.write_text("\r\n".join(lines) + "\r\n")
        command = [WINE, "cmd.exe", "/c", windows_path(script)]
    else:
        command = [program] + args
    done = subprocess.run(command, env=env, capture_output=True, timeout=120)
    out = done.stdout.decode("utf-8")
    err = done.stderr.decode("utf-8")
    lines = []
    for line in out.splitlines():
        try:
            lines.append(normalised(json.loads(line), root))
        except json.JSONDecodeError:
            lines.append(normalised(line, root))
    return {"status": done.returncode, "out": lines, "err": normalised(err, root)}


def tree(folder):
    found = {}
    for path in sorted(folder.rglob("*")):
        relative = path.relative_to(folder).as_posix()
        if "/logs/" in relative + "/" or relative.startswith("tmp") or relative == "run.bat":
            continue  # the day's log has times in it; the temporary folders are checked empty
        found[relative] = path.read_text() if path.is_file() else "<folder>"
    return found


def main():
    linux_program, windows_program, server_dir, tools_path = sys.argv[1:5]
    if not os.access(linux_program, os.X_OK):
        print(f"skipped: no Linux build of kelvora-tools at {linux_program} to compare with")
        return 77
    server = pathlib.Path(server_dir)
    port = (server / "port").read_text().strip()
    served = server / "root" / "same_output"
    tools = pathlib.Path(str(served) + tools_path)
    tools.mkdir(parents=True, exist_ok=True)
    (tools / "kelvora-tools-list.json").write_text(json.dumps(CATALOG))
    with zipfile.ZipFile(tools / "align.rbz", "w") as archive:
        for name, content in ARCHIVE.items():
            archive.writestr(name, content)
    origin = f"https://localhost:{port}/root=same_output"
    commands = [
        ["versions"],
        ["tools"],
        ["status"],
        ["install", "--years", "2024,2025", "--tools", "align,gone", "--jsonl"],
        ["status"],
        ["uninstall", "--years", "[2024, 2025]", "--tools", "align", "--jsonl"],
        ["status"],
    ]
    results = {}
    trees = {}
    with tempfile.TemporaryDirectory(prefix="kelvora-same-") as top:
        for windows, program in ((False, linux_program), (True, windows_program)):
            root = pathlib.Path(top) / ("windows" if windows else "linux")
            home = make_home(root)
            (root / "tmp").mkdir()
            env = environment(root, home, origin, server / "certs/ca.pem", windows)
            results[windows] = []
            trees[windows] = []  # after each command
            for args in commands:
                results[windows].append(run(program, windows, args, env, root))
                trees[windows].append(tree(root))
            # Wine keeps a folder of its own there.
            left = [path.name for path in (root / "tmp").iterdir()
                    if not path.name.startswith("wine-")]
            if left:
                print(f"{'Windows' if windows else 'Linux'} left temporary folders behind: {left}")
                print(json.dumps(results[windows], ensure_ascii=False)[:3000])
                return 1
    failures = 0
    for what, found in (("what it printed", results), ("the files after it", trees)):
        for args, linux, windows in zip(commands, found[False], found[True]):
            if linux != windows:
                failures += 1
                print(f"kelvora-tools {' '.join(args)}: {what} differs")
                print("  Linux:   " + json.dumps(linux, ensure_ascii=False))
                print("  Windows: " + json.dumps(windows, ensure_ascii=False))
    # The run must have done something worth comparing.
    install = results[False][3]
    unicode_file = ("Users/Ana/AppData/Roaming/SketchUp/SketchUp 2025/SketchUp/Plugins/"
                    "kelvora_align/données/ü 日本 🎉.txt")
    if trees[False][3].get(unicode_file) != "names from every script":
        failures += 1
        print("the installation did not write " + unicode_file)
    if install["status"] != 1 or not any("Ålign ✨" in json.dumps(line, ensure_ascii=False)
                                         for line in install["out"]):
        failures += 1
        print("the installation did not run as this test expects: " + json.dumps(install))
    print(f"{len(commands)} commands compared, {failures} difference(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
