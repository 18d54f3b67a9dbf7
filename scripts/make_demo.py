#!/usr/bin/python3
"""Makes the demo download server's content: a catalog of four tools (with every optional member
a catalog may have), their archives, and the shared data package; and, served under "root=old", the catalog of an older release, for the demo
home's older version of Kelvora Align. Usage: make_demo.py ROOT TOOLS_PATH [--large]: ROOT is the
server's --root, TOOLS_PATH the folder of the catalog on the server (KELVORA_TOOLS_PATH of the
build's build_info.sh); with --large each archive holds a megabyte and a half more, so that a
download takes long enough to watch its progress, and a slow or dropped one can be tried."""
import json
import os
import random
import sys
import zipfile


OLD_TOOLS = [
    ("kelvora_align", "Kelvora Align", "1.1.0", True, []),
]

TOOLS = [
    ("kelvora_align", "Kelvora Align", "1.2.0", True, []),
    ("kelvora_stairs", "Kelvora Stairs", "2.0.1", False, []),
    ("kelvora_materials", "Kelvora Materials", "3.1.0", False, ["kelvora_materials_online"]),
    ("kelvora_section", "Kelvora Section Cut", "1.0.4", False, []),
]


def loader(tool, name, version):
    return (f"# {name} {version}\nrequire 'sketchup.rb'\nrequire 'extensions.rb'\n\n"
            f"ext = SketchupExtension.new('{name}', '{tool}/main')\n"
            f"ext.version = '{version}'\nSketchup.register_extension(ext, true)\n")


def icon(label):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">'
            f'<rect width="24" height="24" rx="4" fill="#1f6feb"/>'
            f'<text x="12" y="16" font-size="10" text-anchor="middle" fill="#fff">{label}</text>'
            f'</svg>\n')


def make_tool(folder, tool, name, version, data_docs, large):
    with zipfile.ZipFile(os.path.join(folder, tool + ".rbz"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(f"{tool}.rb", loader(tool, name, version))
        z.writestr(f"{tool}/main.rb", f"module Kelvora\n  # {name}\nend\n")
        z.writestr(f"{tool}/icons/small.svg", icon(name[8:10]))
        z.writestr(f"{tool}/icons/large.svg", icon(name[8:10]))
        z.writestr(f"{tool}/README.txt", f"{name} {version}\n")
        if large:
            # Bytes that do not compress.
            noise = random.Random(tool).randbytes(3 << 19)
            z.writestr(zipfile.ZipInfo(f"{tool}/resources.bin"), noise, zipfile.ZIP_STORED)
        for data in data_docs:
            # Data travels in the shared package; a copy here is never put into Plugins.
            z.writestr(f"{data}/placeholder.txt", "installed from the data package\n")


# What the current release's catalog says of each tool besides: what is new, the SketchUp
# versions it supports and its page; its archive's size is measured. And the manager's own newer
# release, announced in the window.
DETAILS = {
    "kelvora_align": {
        "release_notes": "Align to a face's normal with Shift.\nFaster on large models.\n"
                         "Fixed: the last selection is kept after an undo.",
        "sketchup": {"min": 2019},
        "homepage": "https://www.kelvora.example/tools/align",
    },
    "kelvora_stairs": {
        "release_notes": "Landings snap to the nearest floor.\nSpiral stairs keep their handrail.",
        "sketchup": {"min": 2020, "max": 2026},
        "homepage": "https://www.kelvora.example/tools/stairs",
    },
    "kelvora_materials": {"sketchup": {"min": 2021}},
    "kelvora_section": {"sketchup": {"min": 2022}},
}
MANAGER = {"version": "3.1.0", "url": "https://www.kelvora.example/manager"}


def make_release(folder, tools, large, details=None):
    os.makedirs(folder, exist_ok=True)
    entries = []
    for tool, name, version, free, data_docs in tools:
        make_tool(folder, tool, name, version, data_docs, large)
        entry = {
            "id": tool, "name": name, "version": version, "is_free": free,
            "rbz_file": tool + ".rbz",
            "cleanup": {"plugins": [tool + ".rb", tool], "data_docs": data_docs},
        }
        if details is not None:
            entry.update(details.get(tool, {}))
            entry["size"] = os.path.getsize(os.path.join(folder, tool + ".rbz"))
        entries.append(entry)
    document = {"tools": entries}
    if details is not None:
        document["manager"] = MANAGER
    with open(os.path.join(folder, "kelvora-tools-list.json"), "w") as f:
        json.dump(document, f, indent=2)


def main():
    root, tools_path = sys.argv[1], sys.argv[2]
    large = "--large" in sys.argv[3:]
    make_release(os.path.join(root, "old", tools_path.strip("/")), OLD_TOOLS, large)
    folder = os.path.join(root, tools_path.strip("/"))
    make_release(folder, TOOLS, large, DETAILS)
    with zipfile.ZipFile(os.path.join(folder, "kelvora_materials_online.zip"), "w",
                         zipfile.ZIP_DEFLATED) as z:
        z.writestr("kelvora_materials_online/materials.json",
                   json.dumps({"materials": ["oak", "walnut", "concrete"]}) + "\n")
        z.writestr("kelvora_materials_online/textures/oak.txt", "oak texture\n")
        z.writestr("README.txt", "Kelvora shared materials data\n")


if __name__ == "__main__":
    main()
