"""Benchmark: what a program costs while it waits for a key, and how many
bytes the local terminal gets for a burst of console output.

    /usr/bin/python3 tests/bench/idle_cpu.py [--tools DIR] [--seconds N] [--lines N]

Runs build/tools/platform_present (a) on a pty, (b) headless and (c) headless
with a caller's line on a socketpair, lets each wait for a key for N seconds
(default 10) and prints the CPU time each used, read from /proc/<pid>/stat,
and the number of wake-ups (voluntary context switches). Then it writes N
lines (default 2000) through the console output on a pty and prints the bytes
the terminal received, which shows that the screen is redrawn at intervals and
not per character. Prints figures only; it asserts nothing.
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from termharness import Door  # noqa: E402


def switches(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("voluntary_ctxt_switches:"):
                return int(line.split()[1])
    return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tools", default=os.environ.get("LINER_TOOLS", "build/tools"))
    ap.add_argument("--seconds", type=float, default=10)
    ap.add_argument("--lines", type=int, default=2000)
    args = ap.parse_args()
    tool = os.path.join(args.tools, "platform_present")

    for name, console, line in (("pty", True, False), ("headless", False, False),
                                ("line", False, True)):
        with Door([tool], console=console, line=line) as door:
            if door.local:
                door.local.wait_for("Glyphs:")
            if door.line:
                door.line.wait_for("line ready")
            time.sleep(0.5)
            cpu0, sw0 = door.cpu_seconds(), switches(door.proc.pid)
            time.sleep(args.seconds)
            cpu = door.cpu_seconds() - cpu0
            sw = switches(door.proc.pid) - sw0
            print("waiting for a key, %-8s %5.1f s: cpu %.3f s, %d wake-ups (%.1f/s)"
                  % (name, args.seconds, cpu, sw, sw / args.seconds))

    with Door([tool, "write", str(args.lines)]) as door:
        start = time.monotonic()
        door.local.wait_for("line %d" % (args.lines - 1), timeout=60)
        door.local.wait_quiet()
        took = time.monotonic() - start
        raw = len(door.local.raw())
        print("%d console lines on a pty: %d bytes to the terminal (%.1f per line), %.2f s"
              % (args.lines, raw, raw / args.lines, took))
        door.send_local(b"x")
        door.wait_exit()


if __name__ == "__main__":
    main()
