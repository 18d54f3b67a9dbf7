#!/usr/bin/python3
"""Makes the benchmark's download server content: a catalog and the archives of every case.

Usage: make_content.py ROOT SCALE DIVISOR TOOLS_PATH
SCALE is the number of bytes that stands for one "MB" of an archive, and the numbers of entries
are divided by DIVISOR; the smoke run makes both small. TOOLS_PATH is the folder of the catalog on
the server (KELVORA_TOOLS_PATH of the build's build_info.sh). The archives hold what real extensions
hold: Ruby source and other text, mixed with binary files (icons, compiled libraries) that hardly
compress, all deflated, in nested folders.
"""
import json
import os
import random
import sys
import zipfile


WORDS = ("def end module class self return if else elsif unless while each do yield "
         "Sketchup model entities face edge group component transformation point vector "
         "bounds material layer selection observer tool toolbar command menu dialog "
         "Kelvora align stairs section cut length width height offset push pull").split()


def text_pool(rng, size):
    lines = []
    total = 0
    while total < size:
        indent = "  " * rng.randrange(4)
        line = indent + " ".join(rng.choice(WORDS) for _ in range(rng.randrange(3, 12)))
        line += f" # {rng.randrange(100000)}\n"
        lines.append(line)
        total += len(line)
    return "".join(lines).encode()


# Half text, half binary deflates to about 1/1.52 of its size: the unpacked bytes that make an
# archive of the size a case names.
UNPACKED_PER_PACKED = 1.52


def make_tool(path, tool, archive_bytes, entries, rng, pool):
    """Writes a tool archive of about archive_bytes in `entries` files: the loader and a folder."""
    per_file = max(1, int(archive_bytes * UNPACKED_PER_PACKED) // entries)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        z.writestr(f"{tool}.rb", f"require 'sketchup.rb'\n# {tool}\n")
        for index in range(entries - 1):
            folder = f"{tool}/part{index // 50:04d}"
            if index % 2 == 0:
                start = rng.randrange(max(1, len(pool) - per_file))
                z.writestr(f"{folder}/source{index:05d}.rb", pool[start:start + per_file])
            else:
                z.writestr(f"{folder}/blob{index:05d}.bin", rng.randbytes(per_file))


def make_data(path, folder, archive_bytes, rng, pool):
    total_bytes = int(archive_bytes * UNPACKED_PER_PACKED)
    per_file = 1 << 20 if total_bytes >= 8 << 20 else max(1, total_bytes // 8)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        for index in range(max(1, total_bytes // per_file)):
            name = f"{folder}/library{index // 20:02d}/material{index:04d}"
            if index % 2 == 0:
                start = rng.randrange(max(1, len(pool) - per_file))
                z.writestr(name + ".json", pool[start:start + per_file])
            else:
                z.writestr(name + ".jpg", rng.randbytes(per_file))


def main():
    root, scale, divisor = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    folder = os.path.join(root, sys.argv[4].strip("/"))
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(1)
    pool = text_pool(rng, 4 << 20)
    # id: (megabytes, entries, data_docs)
    tools = {
        "bench_1mb": (1, 40, []),
        "bench_20mb": (20, 400, []),
        "bench_200mb": (200, 2000, []),
        "bench_100_entries": (0.2, 100, []),
        "bench_2000_entries": (4, 2000, []),
        "bench_20000_entries": (40, 20000, []),
        # Very many small entries, just under the limit of 200,000: what the memory per entry of
        # an extraction comes to.
        "bench_190000_entries": (40, 190000, []),
        "bench_data": (0, 2, ["kelvora_materials_online"]),
    }
    for index in range(10):
        tools[f"bench_5mb_{index}"] = (5, 100, [])
    entries = []
    for tool, (megabytes, count, data_docs) in tools.items():
        make_tool(os.path.join(folder, tool + ".rbz"), tool, int(megabytes * scale) or 1024,
                  max(2, count // divisor), rng, pool)
        entries.append({"id": tool, "name": tool, "version": "1.0.0", "is_free": True,
                        "rbz_file": tool + ".rbz",
                        "cleanup": {"plugins": [tool + ".rb", tool], "data_docs": data_docs}})
    make_data(os.path.join(folder, "kelvora_materials_online.zip"), "kelvora_materials_online",
              100 * scale, rng, pool)
    with open(os.path.join(folder, "kelvora-tools-list.json"), "w") as f:
        json.dump({"tools": entries}, f, indent=1)


if __name__ == "__main__":
    main()
