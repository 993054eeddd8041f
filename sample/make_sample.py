#!/usr/bin/env python3
"""Writes the sample door directory: LINER.ANS, TESKORN.CFG and a few lines.

    python3 sample/make_sample.py [door-dir]     (default: sample/door)

LINER.ANS is the backdrop of the main screen, 79 x 24 characters of code
page 437 art drawn with ANSI cursor positions and colours. It leaves black
room for what the door draws over it, at the places TESKORN.CFG names:

    the wall       rows 7-21, columns 3-52   (15 lines of 50 characters)
    colour bar     row 23 from column 3      ("[CURRENT COLOR]")
    menu           rows 7-11 from column 58, key prompt row 13 column 60
    top writers    rows 15-24 from column 57

Column 80 is never written, so the cursor never wraps at the end of a row.
TESKORN.DAT and TESKORN.USR hold three sample lines and their writers.
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "tools"))
import linerfiles  # noqa: E402  the records of TESKORN.CFG, .DAT and .USR

ESC = "\x1b"
ANSI_DIGIT = [0, 4, 2, 6, 1, 5, 3, 7]  # PC colour -> ANSI colour

# ---------------------------------------------------------------------------
# The backdrop.
class Canvas:
    def __init__(self, cols=79, rows=24):
        self.cols, self.rows = cols, rows
        self.cells = [[(" ", 7) for _ in range(cols)] for _ in range(rows)]

    def put(self, x, y, text, attr):
        for i, ch in enumerate(text):
            if 1 <= x + i <= self.cols:
                self.cells[y - 1][x + i - 1] = (ch, attr)

    def box(self, x1, y1, x2, y2, attr, title="", title_attr=None, bottom=True):
        self.put(x1, y1, "╔" + "═" * (x2 - x1 - 1) + "╗", attr)
        for y in range(y1 + 1, y2 + (0 if bottom else 1)):
            self.put(x1, y, "║", attr)
            self.put(x2, y, "║", attr)
        if bottom:
            self.put(x1, y2, "╚" + "═" * (x2 - x1 - 1) + "╝", attr)
        if title:
            self.put(x1 + 2, y1, " " + title + " ", title_attr or attr)

    def ansi(self):
        out = [ESC + "[0m" + ESC + "[2J"]
        for y, row in enumerate(self.cells, 1):
            last = len(row)
            while last > 0 and row[last - 1] == (" ", 7):
                last -= 1
            out.append("%s[%d;1H" % (ESC, y))
            current = None
            for ch, attr in row[:last]:
                if attr != current:
                    fg, bright = ANSI_DIGIT[attr & 7], attr & 8
                    out.append("%s[0;%s3%dm" % (ESC, "1;" if bright else "", fg))
                    current = attr
                out.append(ch)
        out.append(ESC + "[0m")
        return "".join(out).encode("cp437")


FONT = {
    "L": ["█   ", "█   ", "█▄▄▄"],
    "I": ["█", "█", "█"],
    "N": ["█▄  █", "█ ▀▄█", "█   █"],
    "E": ["█▀▀▀", "█▀▀ ", "█▄▄▄"],
    "R": ["█▀▀▄", "█▄▄▀", "█  █"],
}


def backdrop():
    c = Canvas()
    # Title: the big word between shaded bars, and what the door is.
    c.box(1, 1, 79, 5, 1)
    x = 8
    for word_row, shade in ((0, 15), (1, 11), (2, 3)):
        pos = x
        for letter in "LINER":
            c.put(pos, 2 + word_row, FONT[letter][word_row], shade)
            pos += len(FONT[letter][0]) + 2
    c.put(3, 3, "░▒▓", 1)
    c.put(pos, 3, "▓▒░", 1)
    c.put(40, 2, "the one-liner wall", 11)
    c.put(40, 3, "one line per call, each letter", 7)
    c.put(40, 4, "in a colour of its own", 7)
    c.put(72, 2, "▄▀▄▀▄", 9)
    c.put(72, 4, "▀▄▀▄▀", 9)
    # The wall.
    c.box(1, 6, 53, 22, 9, "THE WALL", 15)
    # Colour bar row and a hint for the editor keys.
    c.put(20, 23, "Up/Down colour  Left/Right tone", 8)
    c.put(2, 24, "leave a line for the next caller", 8)
    # Menu and top writers.
    c.box(55, 6, 79, 24, 9, "MENU", 15, bottom=False)
    c.put(55, 14, "╟" + "─" * 23 + "╢", 9)
    c.put(58, 14, " TOP WRITERS ", 15)
    return c.ansi()


# ---------------------------------------------------------------------------
# Sample lines and their writers.
def sample_wall():
    lines = [
        ("Jane Roe", "Welcome to the wall, leave a line!", [11, 3]),
        ("Max Power", "First call in years -- still got the modem", [14, 6, 12]),
        (linerfiles.ANONYMOUS, "who reads these anyway?", [8, 7]),
    ]
    records = [linerfiles.line(text, [colours[(j // 5) % len(colours)] for j in range(len(text))],
                               author)
               for author, text, colours in lines]
    return (linerfiles.wall(records),
            linerfiles.writers([("Jane Roe", 4), ("Max Power", 1)]))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    door = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "door")
    os.makedirs(door, exist_ok=True)
    wall, writers = sample_wall()
    for name, data in (("LINER.ANS", backdrop()), ("TESKORN.CFG", linerfiles.config(**linerfiles.SAMPLE_CONFIG)),
                       ("TESKORN.DAT", wall), ("TESKORN.USR", writers)):
        with open(os.path.join(door, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
