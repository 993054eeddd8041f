#!/usr/bin/env python3
"""Writes the sample door directory: LINER.ANS, TESKORN.CFG, a few lines and
a drop file for a first local call.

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
DOOR32.SYS is a local call (comm type 0) of the board's sysop, so that
`liner -L -D .../DOOR32.SYS` shows the wall before any BBS is wired up.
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
        """The canvas as ANSI, tightly: after the clear, only the cells that
        are not blank are written; a gap of more than a few blanks is a
        cursor move, a new row a CR LF (or a position), and the colour is
        sent only when it changes, in the fewest parameters."""
        out = [ESC + "[0m" + ESC + "[2J" + ESC + "[H"]
        x, y = 1, 1          # where the cursor is
        current = 7          # the attribute in effect
        for row_no, row in enumerate(self.cells, 1):
            col = 1
            while col <= len(row):
                ch, attr = row[col - 1]
                if ch == " ":
                    col += 1
                    continue
                out.append(self._move(x, y, col, row_no))
                x, y = col, row_no
                if attr != current:
                    out.append(self._colour(current, attr))
                    current = attr
                # The run of this colour, with short gaps of blanks inside it.
                while col <= len(row):
                    ch, attr = row[col - 1]
                    if ch == " ":
                        gap = 0
                        while col + gap <= len(row) and row[col + gap - 1][0] == " ":
                            gap += 1
                        if gap > 3 or col + gap > len(row):
                            break
                        out.append(" " * gap)
                        col += gap
                        continue
                    if attr != current:
                        break
                    out.append(ch)
                    col += 1
                x = col
        out.append(ESC + "[0m")
        return "".join(out).encode("cp437")

    @staticmethod
    def _move(x, y, to_x, to_y):
        if (x, y) == (to_x, to_y):
            return ""
        if y == to_y and to_x > x:
            n = to_x - x
            return " " * n if n <= 3 else "%s[%dC" % (ESC, n)
        if to_y == y + 1 and to_x <= 4:
            return "\r\n" + " " * (to_x - 1)
        if to_y == y + 1:
            return "\r\n%s[%dC" % (ESC, to_x - 1)
        return "%s[%d;%dH" % (ESC, to_y, to_x) if to_x > 1 else "%s[%dH" % (ESC, to_y)

    @staticmethod
    def _colour(old, new):
        fg, bright = ANSI_DIGIT[new & 7], new & 8
        if bright and not old & 8:
            return "%s[1;3%dm" % (ESC, fg) if (old & 7) != (new & 7) else ESC + "[1m"
        if not bright and old & 8:
            return "%s[0;3%dm" % (ESC, fg) if fg != 7 else ESC + "[0m"
        return "%s[3%dm" % (ESC, fg)


FONT = {
    "L": ["█   ", "█   ", "█▄▄▄"],
    "I": ["█", "█", "█"],
    "N": ["█▄  █", "█ ▀▄█", "█   █"],
    "E": ["█▀▀▀", "█▀▀ ", "█▄▄▄"],
    "R": ["█▀▀▄", "█▄▄▀", "█  █"],
}


def backdrop():
    return sample_canvas().ansi()


def sample_canvas():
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
    return c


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


# ---------------------------------------------------------------------------
# The drop file of a local call, CR LF as the boards of DOS wrote it.
def first_call():
    fields = [
        "0",                    # comm type: local, no line
        "0",                    # the line's handle: none
        "0",                    # line speed: local
        "Sample Board",         # the BBS
        "1",                    # the caller's user record
        "Local Sysop",          # real name
        "Sysop",                # handle
        "255",                  # security level
        "60",                   # minutes left
        "1",                    # emulation: ANSI
        "1",                    # node
    ]
    return "".join(f + "\r\n" for f in fields).encode("ascii")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    door = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "door")
    os.makedirs(door, exist_ok=True)
    wall, writers = sample_wall()
    for name, data in (("LINER.ANS", backdrop()), ("TESKORN.CFG", linerfiles.config(**linerfiles.SAMPLE_CONFIG)),
                       ("TESKORN.DAT", wall), ("TESKORN.USR", writers),
                       ("DOOR32.SYS", first_call())):
        with open(os.path.join(door, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
