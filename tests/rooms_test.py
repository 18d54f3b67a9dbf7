#!/usr/bin/env python3
"""Every source of the program includes only headers of its own library and of the libraries it
links, directly or through them: a room never reaches a room above it, even through a header.

The libraries and their links are read from each folder's CMakeLists.txt; a folder without one
belongs to the folder above it (platform/linux/). Usage: rooms_test.py SOURCE_DIR
"""
import re
import sys
from pathlib import Path

ROOTS = ["app", "catalog", "engine", "http", "locations", "platform", "text"]
SOURCE_SUFFIXES = {".h", ".cpp", ".in"}


def cmake_calls(text, command):
    """The arguments of each call of command, as lists of words (comments dropped)."""
    text = re.sub(r"#[^\n]*", "", text)
    for match in re.finditer(command + r"\s*\(([^)]*)\)", text):
        yield match.group(1).split()


def read_libraries(source):
    """folder → the libraries it defines; target → the kelvora:: targets it links; source file →
    the program it is built into."""
    defined, links, aliases, programs = {}, {}, {}, {}
    for cmake in sorted(source.glob("*/**/CMakeLists.txt")):
        folder = cmake.parent.relative_to(source).as_posix()
        if folder.split("/")[0] not in ROOTS:
            continue
        text = cmake.read_text()
        for words in cmake_calls(text, r"\badd_library"):
            if "ALIAS" in words:
                aliases[words[0]] = words[2]
            else:
                defined.setdefault(folder, set()).add(words[0])
        for words in cmake_calls(text, r"\badd_executable"):
            for word in words[1:]:
                if Path(word).suffix in SOURCE_SUFFIXES:
                    programs[f"{folder}/{word}"] = words[0]
        for words in cmake_calls(text, r"\btarget_link_libraries"):
            links.setdefault(words[0], set()).update(
                word for word in words[1:] if word.startswith("kelvora"))
    resolve = lambda name: aliases.get(name, name)
    links = {resolve(target): {resolve(name) for name in names} for target, names in links.items()}
    return defined, links, programs


def reachable(target, links):
    seen, todo = set(), [target]
    while todo:
        for name in links.get(todo.pop(), ()):
            if name not in seen:
                seen.add(name)
                todo.append(name)
    return seen


def owner(path, defined):
    """The folder whose CMakeLists.txt builds what lies in path's folder."""
    folder = Path(path).parent
    while folder.as_posix() not in defined and folder != Path("."):
        folder = folder.parent
    return folder.as_posix()


def main():
    source = Path(sys.argv[1])
    defined, links, programs = read_libraries(source)
    faults = []
    for root in ROOTS:
        for file in sorted((source / root).rglob("*")):
            if file.suffix not in SOURCE_SUFFIXES:
                continue
            relative = file.relative_to(source).as_posix()
            home = owner(relative, defined)
            targets = {programs[relative]} if relative in programs else defined.get(home, set())
            if len(targets) != 1:
                continue  # a folder of programs and several libraries: read by its parts
            (target,) = targets
            allowed = {target} | reachable(target, links)
            for line_number, line in enumerate(file.read_text(errors="replace").splitlines(), 1):
                match = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
                if not match or match.group(1).split("/")[0] not in ROOTS:
                    continue
                header_home = owner(match.group(1), defined)
                if not defined.get(header_home, set()) & allowed:
                    faults.append(f"{relative}:{line_number}: {target} includes "
                                  f"{match.group(1)}, of {header_home}, which it does not link")
    for target in sorted(links):
        if target in reachable(target, links):
            faults.append(f"{target} links itself through the libraries it links: a cycle")
    for fault in faults:
        print(fault)
    rooms = sorted(folder for folder in defined if folder.startswith("engine/"))
    print(f"{len(rooms)} rooms of the engine: {', '.join(rooms)}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
