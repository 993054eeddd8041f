"""Counts the system calls the liner makes while it draws a full wall.

A full wall of 21 lines of 60 characters, each in a colour of its own, is
drawn with one write statement per character, and every write statement
ends in a poll of the keyboard and the line. The counts show that drawing
costs a handful of reads and writes per screen, not one per character.

    LINER_BIN=build/bin PYTHONPATH=tests/tools python3 tests/bench/draw_syscalls.py

Prints the read and write system calls of the door (from /proc/<pid>/io)
for each redraw of the wall; not a test, so nothing is asserted.
"""

import tempfile
import time

import linerfiles
from linerrun import Keys, LinerBbs


def io_counts(pid):
    counts = {}
    with open("/proc/%d/io" % pid) as f:
        for line in f:
            key, value = line.split(":")
            counts[key] = int(value)
    return counts["syscr"], counts["syscw"]


def main():
    wall = [linerfiles.line("x" * 60, [1 + (i + j) % 15 for j in range(60)], "Writer %d" % i)
            for i in range(21)]
    with tempfile.TemporaryDirectory() as tmp:
        bbs = LinerBbs(tmp, config=dict(max_lines=21), wall=wall)
        with bbs.start(speed=1, console=True) as run:
            run.wait_menu()
            time.sleep(0.5)
            for view in ("writers", "lines", "writers", "lines"):
                before = io_counts(run.proc.pid)
                run.mark()
                run.keys(Keys.DOWN)
                run.wait_menu()
                run.keys(Keys.ENTER)
                run.wait_menu()
                run.keys(Keys.UP)
                run.wait_menu()
                time.sleep(0.3)
                after = io_counts(run.proc.pid)
                print("%-8s redraw: %5d reads, %5d writes (1260 characters on the wall)"
                      % (view, after[0] - before[0], after[1] - before[1]))
            run.quit()


if __name__ == "__main__":
    main()
