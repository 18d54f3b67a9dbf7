#!/usr/bin/env python3
"""Every source of the program includes only headers of its own library and of the libraries it
links, directly or through them: a room never reaches a room above it, even through a header.

The targets, their sources and their links are read from each folder's CMakeLists.txt (both
systems' lists: a file built on one system only is checked too). A source belongs to the targets
that list it; a header to the targets of its folder whose sources include it, directly or through
another header of the folder (to all of its folder's when none does). A folder without a
CMakeLists.txt belongs to the folder above it (platform/linux/). A source that no target builds is
a fault, so that no file goes unchecked.

Usage: rooms_test.py SOURCE_DIR       checks the tree
       rooms_test.py --self-test SOURCE_DIR
                                      checks that a copy of the tree with an upward include
                                      planted in platform/ fails
"""
import re
import shutil
import sys
import tempfile
from pathlib import Path

ROOTS = ["app", "catalog", "engine", "http", "locations", "platform", "text", "tuf"]
# Targets that must never reach a room: the command line and the window's bridge.
APART = [("kelvora_cli", "app/window"), ("kelvora-tools", "app/window")]
SOURCES = {".cpp", ".c"}
HEADERS = {".h"}
INCLUDE = re.compile(r'\s*#\s*include\s+"([^"]+)"')


def cmake_calls(text, command):
    """The arguments of each call of command, as lists of words (comments dropped)."""
    text = re.sub(r"#[^\n]*", "", text)
    for match in re.finditer(command + r"\s*\(([^)]*)\)", text):
        yield match.group(1).split()


def read_targets(source):
    """folder → its targets; target → the files it builds; target → the kelvora targets it links."""
    folders, built, links, aliases = {}, {}, {}, {}
    for cmake in sorted(source.glob("*/**/CMakeLists.txt")):
        folder = cmake.parent.relative_to(source).as_posix()
        if folder.split("/")[0] not in ROOTS:
            continue
        text = cmake.read_text()
        for command in (r"\badd_library", r"\badd_executable"):
            for words in cmake_calls(text, command):
                if "ALIAS" in words:
                    aliases[words[0]] = words[2]
                    continue
                folders.setdefault(folder, set()).add(words[0])
                built.setdefault(words[0], set()).update(
                    f"{folder}/{word}" for word in words[1:]
                    if Path(word).suffix in SOURCES and "$" not in word)
        for words in cmake_calls(text, r"\btarget_link_libraries"):
            links.setdefault(words[0], set()).update(
                word for word in words[1:] if word.startswith("kelvora"))
    resolve = lambda name: aliases.get(name, name)
    links = {resolve(target): {resolve(name) for name in names} for target, names in links.items()}
    return folders, built, links


def reachable(target, links):
    seen, todo = set(), [target]
    while todo:
        for name in links.get(todo.pop(), ()):
            if name not in seen:
                seen.add(name)
                todo.append(name)
    return seen


def owner(path, folders):
    """The folder whose CMakeLists.txt builds what lies in path's folder."""
    folder = Path(path).parent
    while folder.as_posix() not in folders and folder != Path("."):
        folder = folder.parent
    return folder.as_posix()


def includes(file):
    """(line number, header) for each include of the program's own headers."""
    found = []
    for number, line in enumerate(file.read_text(errors="replace").splitlines(), 1):
        match = INCLUDE.match(line)
        if match and match.group(1).split("/")[0] in ROOTS:
            found.append((number, match.group(1)))
    return found


def check(source):
    """The faults of the tree: one line each."""
    folders, built, links = read_targets(source)
    faults = []
    files = {}  # path as included ("platform/page_bridge.h" for its .h.in) → (real path, includes)
    for root in ROOTS:
        for file in sorted((source / root).rglob("*")):
            name = file.relative_to(source).as_posix()
            if name.endswith(".h.in"):
                name = name[:-3]
            if Path(name).suffix in SOURCES | HEADERS:
                files[name] = (file.relative_to(source).as_posix(), includes(file))

    targets = {name: set() for name in files}
    for target, sources in built.items():
        for name in sources:
            if name in targets:
                targets[name].add(target)
    for name in files:
        if Path(name).suffix in SOURCES and not targets[name]:
            faults.append(f"{name}: no target builds it, so nothing checks what it includes")
    # A header takes the targets of the files of its folder that include it, until none changes.
    changed = True
    while changed:
        changed = False
        for name, (_, included) in files.items():
            for _, header in included:
                if header not in targets or owner(header, folders) != owner(name, folders):
                    continue
                more = targets[name] - targets[header]
                if more:
                    targets[header] |= more
                    changed = True
    for name in files:
        own = folders.get(owner(name, folders), set())
        if Path(name).suffix in HEADERS:
            if not targets[name]:
                targets[name] = set(own)
            # An interface is the folder's lowest library's too, when every target that includes
            # it links that one (platform/url_opener.h: the GUI library implements it, the bridge
            # holds one).
            targets[name] |= {base for base in own
                              if all(base in reachable(t, links) | {t} for t in targets[name])}
        if not targets[name]:
            faults.append(f"{name}: in no folder that builds a target")

    for name, (real, included) in sorted(files.items()):
        for target in sorted(targets[name]):
            allowed = {target} | reachable(target, links)
            for number, header in included:
                # A header made by the build belongs to its folder's targets.
                of = targets.get(header) or folders.get(owner(header, folders), set())
                if not of & allowed:
                    faults.append(f"{real}:{number}: {target} includes {header}, of "
                                  f"{', '.join(sorted(of))}, which it does not link")
    for target in sorted(links):
        if target in reachable(target, links):
            faults.append(f"{target} links itself through the libraries it links: a cycle")
    # The command line holds nothing of the window.
    for target, room in APART:
        for other in sorted(folders.get(room, set()) & (reachable(target, links) | {target})):
            faults.append(f"{target} links {other}, of {room}: the command line holds nothing of "
                          "the window")
    return faults, folders, files


def self_test(source):
    """A copy of the tree with "app/window/api.h" included by platform/paths.cpp must fail, and one
    whose command line links the window's room too."""
    with tempfile.TemporaryDirectory(prefix="kelvora-rooms-") as copy:
        copy = Path(copy)
        for root in ROOTS:
            shutil.copytree(source / root, copy / root)
        faults, _, _ = check(copy)
        if faults:
            print("the copy fails before anything is planted:\n" + "\n".join(faults))
            return 1
        planted = copy / "platform" / "paths.cpp"
        planted.write_text('#include "app/window/api.h"\n' + planted.read_text())
        faults, _, _ = check(copy)
        wanted = [f for f in faults if f.startswith("platform/paths.cpp:1: ")]
        print("\n".join(faults) or "no fault found")
        if not wanted:
            print("FAILED: the include planted in platform/paths.cpp was not found")
            return 1
        planted.write_text(planted.read_text().split("\n", 1)[1])
        cli = copy / "app" / "cli" / "CMakeLists.txt"
        cli.write_text(cli.read_text() + "\ntarget_link_libraries(kelvora_cli PRIVATE kelvora::window)\n")
        faults, _, _ = check(copy)
        print("\n".join(faults) or "no fault found")
        if not any("kelvora_cli" in f and "app/window" in f for f in faults):
            print("FAILED: the command line linking the window's room was not found")
            return 1
    return 0


def main():
    if sys.argv[1] == "--self-test":
        return self_test(Path(sys.argv[2]))
    source = Path(sys.argv[1])
    faults, folders, files = check(source)
    for fault in faults:
        print(fault)
    rooms = sorted(folder for folder in folders if folder.startswith("engine/"))
    app = sorted(folder for folder in folders if folder.startswith("app/"))
    print(f"{len(files)} files checked; {len(rooms)} rooms of the engine: {', '.join(rooms)}; "
          f"{len(app)} of the programs: {', '.join(app)}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
