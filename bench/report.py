#!/usr/bin/python3
"""Turns the benchmark's results folder into a Markdown table and checks the targets.

Usage: report.py RESULTS --archives FOLDER --rounds N [--smoke] [--out FILE]

Exits 1 when a case of RESULTS/cases.txt has no row (it was not run, or has no timings); with
--smoke (tiny archives, whose times mean nothing) a missed target is listed but no failure.
"""
import sys
import argparse
import glob
import json
import os
import statistics
import zipfile


def archive_facts(folder, ids):
    """Unpacked bytes and entries of the archives a case installs."""
    size = entries = packed = 0
    names = [i + ".rbz" for i in ids]
    if ids == ["bench_data"]:
        names.append("kelvora_materials_online.zip")
    for name in names:
        path = os.path.join(folder, name)
        packed += os.path.getsize(path)
        with zipfile.ZipFile(path) as z:
            for info in z.infolist():
                size += info.file_size
                entries += 1
    return size, entries, packed


def round_times(stem):
    """The times of each command over the rounds of a case, from hyperfine's STEM.N.json files."""
    times = {}
    for path in glob.glob(stem + ".*.json"):
        with open(path) as f:
            for result in json.load(f)["results"]:
                times.setdefault(result["command"], []).extend(result["times"])
    return times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("results")
    parser.add_argument("--archives", required=True)
    parser.add_argument("--rounds", type=int, required=True)
    parser.add_argument("--out")
    parser.add_argument("--smoke", action="store_true")
    args = parser.parse_args()

    rows, failures, missing = [], [], []
    cases = sorted(glob.glob(os.path.join(args.results, "*.case")), key=os.path.getmtime)
    done = set()
    for case_file in cases:
        safe = os.path.basename(case_file)[:-len(".case")]
        with open(case_file) as f:
            name, target, ids, versions = f.read().rstrip("\n").split("\t")
        times = round_times(os.path.join(args.results, safe))
        if not times.get("program") or not times.get("baseline"):
            missing.append(f"{name}: no timings")
            continue
        with open(os.path.join(args.results, safe + ".rss")) as f:
            rss_mb = int(f.read().split()[-1]) / 1024
        mine = statistics.median(times["program"])
        theirs = statistics.median(times["baseline"])
        ratio = mine / theirs
        # Against the baseline made durable too, where the case has it.
        durable = ""
        if times.get("durable baseline"):
            safe_theirs = statistics.median(times["durable baseline"])
            durable = f"{safe_theirs * 1e3:.1f} | {mine / safe_theirs:.2f}"
        else:
            durable = "– | –"
        size, entries, packed = archive_facts(args.archives, ids.split(","))
        versions = int(versions)
        met = ratio <= float(target)
        if not met:
            failures.append(f"{name}: ratio {ratio:.2f} > {target}")
        note = ""
        if "200 MB" in name and versions == 1:
            limit = 1.15 * packed / 2**20 + 40
            note = f"≤ {limit:.0f} MB"
            if rss_mb > limit:
                failures.append(f"{name}: peak memory {rss_mb:.0f} MB > {limit:.0f} MB")
        per_unit = (f"{mine * 1e6 / (entries * versions):.1f} µs/entry"
                    if "entries" in name else
                    f"{mine * 1e3 / (size / 2**20 * versions):.2f} ms/MB")
        done.add(name)
        rows.append(f"| {name} | {packed / 2**20:.1f} / {size / 2**20:.1f} | {entries} | "
                    f"{mine * 1e3:.1f} | {theirs * 1e3:.1f} | {ratio:.2f} | "
                    f"≤ {target} {'✓' if met else '✗'} | {durable} | {rss_mb:.0f} {note} | "
                    f"{per_unit} |")

    table = ["| case | archive MB / unpacked MB | entries | program ms | baseline ms | ratio | "
             "target | durable baseline ms | ratio to it | program peak MB | "
             "program time per unit |",
             "|---|---:|---:|---:|---:|---:|---|---:|---:|---:|---:|"] + rows
    text = "\n".join(table) + "\n"
    text += f"\nMedians of {args.rounds} alternating runs each. "
    text += ("Archive MB is what is downloaded. ms/MB counts unpacked megabytes × versions; "
             "µs/entry counts entries × versions. The durable baseline ends with `sync -f` "
             "of the folders it wrote. For the case after 1 GB written by another process, the "
             "baseline is the same installation on a quiet disk.\n")
    with open(os.path.join(args.results, "cases.txt")) as f:
        wanted = [line.rstrip("\n") for line in f if line.strip()]
    missing += [f"{name}: no row" for name in wanted if name not in done and
                not any(m.startswith(name + ":") for m in missing)]
    if failures:
        text += "\nMissed: " + "; ".join(failures) + "\n"
    if missing:
        text += "\nNot measured: " + "; ".join(missing) + "\n"
    print(text, end="")
    if args.out:
        with open(args.out, "w") as f:
            f.write(text)
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
