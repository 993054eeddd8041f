"""Benchmark: the wall's store with a large archive.

    /usr/bin/python3 tests/bench/store_bench.py [--tools DIR] [--dir DIR]
                                                [--lines N] [--runs N]

Runs build/tools/store_bench, which fills a store (LINER.DB) in DIR with N
lines (default 100 000; a store left there by an earlier run is filled
only up to N), then times R save units (a line, a meta value, a message
taken, the writer list and the generation, committed with full syncs) and
R archive searches (--grep through the full-text index, every match read).
Prints min/median/max in milliseconds for each. DIR defaults to a new
directory beside the tools (on the build's disk, where syncs cost what
they cost a door; /tmp may be memory). Prints figures only; it asserts
nothing.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile


def figures(name, values):
    values = sorted(values)
    print("%-28s min %8.2f  median %8.2f  max %8.2f ms  (%d runs)" % (
        name, values[0] / 1000, statistics.median(values) / 1000, values[-1] / 1000,
        len(values)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tools", default=os.environ.get("LINER_TOOLS", "build/tools"))
    ap.add_argument("--dir", default=None)
    ap.add_argument("--lines", type=int, default=100000)
    ap.add_argument("--runs", type=int, default=30)
    args = ap.parse_args()
    tool = os.path.join(args.tools, "store_bench")
    if not os.path.exists(tool):
        sys.exit("no %s: build the tree first" % tool)
    scratch = args.dir or tempfile.mkdtemp(prefix="store-bench-", dir=args.tools)
    try:
        out = subprocess.run([tool, scratch, str(args.lines), str(args.runs)],
                             check=True, capture_output=True, text=True).stdout
    finally:
        if args.dir is None:
            shutil.rmtree(scratch, ignore_errors=True)
    saves, greps = [], {}
    for line in out.splitlines():
        parts = line.split()
        if parts[0] == "save":
            saves.append(int(parts[1]))
        elif parts[0] == "grep":
            greps.setdefault(" ".join(parts[3:]) + " (%s found)" % parts[2],
                             []).append(int(parts[1]))
    print("store with %d lines" % args.lines)
    figures("save unit", saves)
    for name, values in greps.items():
        figures("grep " + name, values)


if __name__ == "__main__":
    main()
