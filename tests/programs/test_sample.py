"""The sample door directory: the backdrop that sample/make_sample.py writes
draws its picture cell for cell, and sample/door holds what it writes."""

import os
import subprocess
import sys
import tempfile
import unittest

import pyte

import linerrun
from termharness import attr_of

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.join(HERE, "..", "..", "sample")
sys.path.insert(0, SAMPLE)
import make_sample  # noqa: E402


def drawn(data):
    """The 80 x 25 cells a PC ANSI terminal shows for data: (glyph, attr),
    with every blank on black the same blank."""
    screen = linerrun.BbsScreen(80, 25)
    pyte.Stream(screen).feed(linerrun.caller_text(data))
    cells = []
    for y in range(25):
        row = []
        for x in range(80):
            c = screen.buffer[y][x]
            attr = attr_of(c)
            row.append((" ", attr & 0xF0) if c.data == " " else (c.data, attr))
        cells.append(row)
    return cells


class SampleBackdrop(unittest.TestCase):
    def test_backdrop_is_the_canvas_cell_for_cell(self):
        art = make_sample.backdrop()
        want = [[(" ", 0) for _ in range(80)] for _ in range(25)]
        canvas = make_sample.sample_canvas()
        for y, row in enumerate(canvas.cells):
            for x, (ch, attr) in enumerate(row):
                want[y][x] = (" ", attr & 0xF0) if ch == " " else (ch, attr)
        self.assertEqual(drawn(art), want)
        # Tight: no blank written at the end of a row, no colour sent twice.
        self.assertLess(len(art), 1500)

    def test_sample_door_is_what_the_script_writes(self):
        with tempfile.TemporaryDirectory() as tmp:
            subprocess.run([sys.executable, os.path.join(SAMPLE, "make_sample.py"), tmp],
                           check=True)
            for name in ("LINER.ANS", "TESKORN.CFG", "TESKORN.DAT", "TESKORN.USR", "DOOR32.SYS"):
                with open(os.path.join(tmp, name), "rb") as a, \
                        open(os.path.join(SAMPLE, "door", name), "rb") as b:
                    self.assertEqual(a.read(), b.read(), name)


if __name__ == "__main__":
    unittest.main()
