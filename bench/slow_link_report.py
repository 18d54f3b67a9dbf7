#!/usr/bin/python3
"""Prints the slow-link benchmark's table from bench/slow_link.sh's results folder.

Usage: slow_link_report.py RESULTS --rounds N [--out FILE]
"""
import argparse
import glob
import os
import re
import statistics

from report import round_times

# What one connection costs before the first archive's bytes come: TCP, TLS 1.3, the catalog,
# the first request.
ROUND_TRIPS = 4


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("results")
    parser.add_argument("--rounds", type=int, required=True)
    parser.add_argument("--out")
    args = parser.parse_args()

    lines = [
        "| link | program s | (a) one by one s | (b) curl --parallel s | program / (a) "
        "| program / (b) | link carries Mbit/s | physical limit s | program / limit "
        "| program peak MB |",
        "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|",
    ]
    cases = []
    for path in glob.glob(os.path.join(args.results, "*.case")):
        if os.path.basename(path) == "reset.case":
            continue
        with open(path) as f:
            name, rtt, rate, wire, capacity = f.read().rstrip("\n").split("\t")
        cases.append((int(rtt), int(rate), name, int(wire), int(capacity),
                      path[:-len(".case")]))
    for rtt, rate, name, wire, capacity, stem in sorted(cases):
        med = {command: statistics.median(values)
               for command, values in round_times(stem).items()}
        program, one, parallel = (med["program"], med["(a) one by one"],
                                  med["(b) curl --parallel"])
        with open(stem + ".rss") as f:
            peak = int(f.read().split()[-1]) / 1024
        if rate:
            limit = wire * 8 / capacity + ROUND_TRIPS * rtt / 1000
            limit_cells = f"{capacity / 1e6:.2f} | {limit:.2f} | {program / limit:.2f}"
        else:
            limit_cells = "– | – | –"
        lines.append(f"| {name} | {program:.2f} | {one:.2f} | {parallel:.2f} | "
                     f"{program / one:.2f} | {program / parallel:.2f} | {limit_cells} | "
                     f"{peak:.0f} |")
    lines.append("")
    lines.append(f"Medians of {args.rounds} rounds, the order of the three rotating every round. "
                 f"The physical limit is the bytes the server's side of the link sent in the "
                 f"program's run (frames, TLS and HTTP included) at the rate the link really "
                 f"carries (measured: the 40 MB archive fetched straight from nginx, its bytes on "
                 f"the wire over its transfer time; tbf gives about 96 % of its nominal rate here), "
                 f"plus {ROUND_TRIPS} round trips (TCP, TLS, the catalog, the first request).")

    reset_case = os.path.join(args.results, "reset.case")
    if os.path.exists(reset_case):
        with open(reset_case) as f:
            start, end, size, rtt, rate = f.read().split()
        requests = []
        with open(os.path.join(args.results, "reset.access")) as f:
            for line in f:
                match = re.match(r'(\S+) (\d+) (\d+) "([^"]*)"', line)
                if match and match.group(1).endswith("slow_40mb.rbz"):
                    requests.append((int(match.group(2)), int(match.group(3)), match.group(4)))
        sent = sum(r[1] for r in requests)
        described = ", ".join(f"{status} {sent_bytes} bytes" + (f" ({asked})" if asked != "-"
                                                                  else "")
                              for status, sent_bytes, asked in requests)
        lines.append("")
        one_round_trip = int(rate) * 1e6 / 8 * int(rtt) / 1000
        lines.append(f"Reset half-way through the 40 MB archive ({int(size)} bytes) at {rtt} ms "
                     f"and {rate} Mbit/s: installed in the same run in "
                     f"{float(end) - float(start):.2f} s; the server's answers: {described}; "
                     f"bytes sent again: {sent - int(size)} (one round trip at this rate: "
                     f"{one_round_trip:.0f}).")
    table = "\n".join(lines)
    print(table)
    if args.out:
        with open(args.out, "w") as f:
            f.write(table + "\n")


if __name__ == "__main__":
    main()
