"""Benchmark: a Quit save with the wall's store and without it.

    /usr/bin/python3 tests/bench/save_bench.py [--tools DIR] [--lines N]
                                               [--saves N] [--runs N]

Runs build/tools/liner_save_loop (the door's own Quit merge, one node) on
a full wall with a writer list and times: once with no store (a directory
in LINER.DB's place, so the door runs on its files alone, as before the
store), once with a store whose archive holds N lines (default 100 000).
Each run saves S lines (default 20) in one process; the figure is the time
per save, min/median/max over R runs (default 7), in milliseconds. The
directory is made beside the tools (on the build's disk, where the store's
flushes cost what they cost a door). Prints figures only; it asserts
nothing. Skipped, with a line saying so, when the tool is not built (a build
configured with the tests off).
"""

import argparse
import os
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import linerfiles  # noqa: E402


def door_dir(parent):
    d = tempfile.mkdtemp(prefix="save-bench-", dir=parent)
    old = [linerfiles.line("old %02d" % i, 7, "Old %02d" % (i % 3)) for i in range(21)]
    for name, data in (("TESKORN.CFG", linerfiles.config(max_lines=21, line_length=60)),
                       ("TESKORN.DAT", linerfiles.wall(old)),
                       ("TESKORN.TIM", linerfiles.times([1700000000 + i for i in range(21)])),
                       ("TESKORN.USR", linerfiles.writers([("Old %02d" % i, 9 - i)
                                                           for i in range(3)]))):
        with open(os.path.join(d, name), "wb") as f:
            f.write(data)
    return d


def fill(d, lines):
    """Adds archived lines to the store a first save made."""
    db = sqlite3.connect(os.path.join(d, "LINER.DB"))
    with db:
        rows = []
        for i in range(lines):
            text = "archived line %06d from the bench" % i
            cells = b"".join(bytes([ord(c), 7]) for c in text)
            rows.append((cells, text, b"Writer %d" % (i % 500), b"WRITER %d" % (i % 500),
                         1600000000 + i))
        db.executemany("INSERT INTO lines(cells, text, author, author_key, kind, time) "
                       "VALUES (?, ?, ?, ?, 'name', ?)", rows)
    db.close()


def per_save(tool, d, saves, first):
    start = time.perf_counter()
    subprocess.run([tool, d, "1", str(saves), str(first)], check=True)
    return (time.perf_counter() - start) / saves


def figures(name, values):
    values = sorted(v * 1000 for v in values)
    print("%-34s min %7.2f  median %7.2f  max %7.2f ms  (%d runs)" % (
        name, values[0], statistics.median(values), values[-1], len(values)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tools", default=os.environ.get("LINER_TOOLS", "build/tools"))
    ap.add_argument("--lines", type=int, default=100000)
    ap.add_argument("--saves", type=int, default=20)
    ap.add_argument("--runs", type=int, default=7)
    args = ap.parse_args()
    tool = os.path.join(args.tools, "liner_save_loop")
    if not os.path.exists(tool):
        print("save bench skipped: no %s (a build with the tests on has it)" % tool)
        return
    without = door_dir(args.tools)
    with_store = door_dir(args.tools)
    try:
        os.mkdir(os.path.join(without, "LINER.DB"))
        subprocess.run([tool, with_store, "1", "1", "0"], check=True)
        fill(with_store, args.lines)
        plain, stored = [], []
        for run in range(args.runs):
            first = 1 + run * args.saves
            plain.append(per_save(tool, without, args.saves, first))
            stored.append(per_save(tool, with_store, args.saves, first))
        print("Quit save, one node, full wall and writer list")
        figures("without a store", plain)
        figures("with a store of %d lines" % args.lines, stored)
    finally:
        shutil.rmtree(without, ignore_errors=True)
        shutil.rmtree(with_store, ignore_errors=True)


if __name__ == "__main__":
    main()
