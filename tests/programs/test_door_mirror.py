"""The caller's screen mirrors the sysop's: for ANSI art, backquote codes,
the door's screen operations and raw ANSI sequences, the screen that an
independent ANSI terminal draws from the bytes the line received equals the
door's local video memory cell by cell, character and colour, and the
cursors stand in the same place.

The tool tests/tools/door_mirror runs the door's output pipeline for an
ANSI caller on a socketpair and dumps video memory. The caller's terminal is
pyte, taught the ANSI.SYS habits that BBS art and BBS terminals share (see
AnsiSysScreen and ansisys_text): the cursor wraps as soon as the last column
is written, new lines scrolled in and cleared screens take the current
colours, ESC [ 2 J homes the cursor, ESC [ s / ESC [ u save and restore the
position, and control bytes other than BEL, BS, LF, CR and ESC are shown as
their glyphs (art uses the heart 03h and the bar 16h as characters).

A byte 01h in a text is the BBS code that waits for Enter, so the caller
answers each one of an art file with a CR in advance.
"""

import glob
import os
import tempfile
import unittest

import pyte

import cp437
import linerrun
from termharness import Door, PcScreen, attr_of

COLS, ROWS = 80, 25
BLANK_ROW = " " * COLS


def tool():
    return linerrun.tool("door_mirror")


def art_files():
    shared = os.environ.get("LINER_SHARED", "")
    return sorted(glob.glob(os.path.join(shared, "testdata", "ansi", "*.ans"))) if shared else []


class AnsiSysScreen(PcScreen):
    """pyte with the ANSI.SYS habits a BBS caller's terminal has."""

    def __init__(self, columns, lines):
        super().__init__(columns, lines)
        self._saved = (0, 0)

    def _blank(self):
        return self.cursor.attrs._replace(data=" ")

    def draw(self, data):
        for ch in data:
            super().draw(ch)
            if self.cursor.x == self.columns:  # wrap at once, like the PC
                self.carriage_return()
                self.linefeed()

    def index(self):
        bottom = self.lines - 1
        at_bottom = self.cursor.y == bottom
        super().index()
        if at_bottom:
            line = self.buffer[bottom]
            for x in range(self.columns):
                line[x] = self._blank()

    def erase_in_display(self, how=0, *args, **kwargs):
        if how == 2:
            for y in range(self.lines):
                line = self.buffer[y]
                for x in range(self.columns):
                    line[x] = self._blank()
            self.cursor_position()
            return
        super().erase_in_display(how, *args, **kwargs)

    def ansi_save(self, *args, **kwargs):
        self._saved = (self.cursor.x, self.cursor.y)

    def ansi_restore(self, *args, **kwargs):
        self.cursor.x, self.cursor.y = self._saved


class AnsiSysStream(pyte.Stream):
    csi = dict(pyte.Stream.csi, s="ansi_save", u="ansi_restore")


_CONTROLS = {0x07, 0x08, 0x0A, 0x0D, 0x1B}


def ansisys_text(data):
    """The line's bytes as an ANSI.SYS terminal takes them: the five control
    codes act, every other byte is a glyph of code page 437."""
    return "".join(chr(b) if b in _CONTROLS else cp437.glyph(b) for b in bytes(data))


def caller_screen(line_bytes):
    screen = AnsiSysScreen(COLS, ROWS)
    AnsiSysStream(screen).feed(ansisys_text(line_bytes))
    return screen


def local_screen(dump):
    """(rows of (char byte, attr) pairs, cursor (x, y) from 1)."""
    cells = [[(dump[(y * COLS + x) * 2], dump[(y * COLS + x) * 2 + 1]) for x in range(COLS)]
             for y in range(ROWS)]
    return cells, (dump[4000], dump[4001])


def differences(local, caller):
    cells, _ = local
    found = []
    for y in range(ROWS):
        for x in range(COLS):
            ch, attr = cells[y][x]
            theirs = caller.buffer[y][x]
            want_glyph = cp437.glyph(ch)
            if ch == 0:
                want_glyph = " "
            got_attr = attr_of(theirs)
            if theirs.data != want_glyph or got_attr != attr:
                found.append("row %d col %d: local %r %02X, caller %r %02X"
                             % (y + 1, x + 1, want_glyph, attr, theirs.data, got_attr))
    return found


class Mirror(unittest.TestCase):
    def run_piece(self, *args, enters=0):
        with tempfile.TemporaryDirectory() as tmp:
            dump_path = os.path.join(tmp, "video.bin")
            with Door([tool(), dump_path] + list(args), console=False, line=True,
                      timeout=30) as door:
                if enters:
                    door.send_line(b"\r" * enters)
                code = door.wait_exit(timeout=30)
                door.line.wait_for(lambda s: s.closed, timeout=10)
                self.assertEqual(code, 0, door.stderr())
                line_bytes = door.line.raw()
            with open(dump_path, "rb") as f:
                dump = f.read()
        self.assertEqual(len(dump), 4002)
        return local_screen(dump), caller_screen(line_bytes), line_bytes

    def check(self, *args, enters=0):
        local, caller, line_bytes = self.run_piece(*args, enters=enters)
        diffs = differences(local, caller)
        self.assertEqual(diffs[:20], [], "%d cells differ" % len(diffs))
        cursor = (caller.cursor.x + 1, caller.cursor.y + 1)
        self.assertEqual(local[1], cursor)
        # The piece really drew something on the caller's side.
        self.assertTrue(any(row != BLANK_ROW for row in caller.display))
        return local, caller, line_bytes

    def test_ansi_art(self):
        files = art_files()
        if not files:
            self.skipTest("no ANSI art in the shared test data")
        for path in files:
            with open(path, "rb") as f:
                art = f.read().split(b"\x1a")[0].split(b"SAUCE00")[0]
            with self.subTest(art=os.path.basename(path)):
                self.check("art", path, enters=art.count(b"\x01"))

    def test_backquote_codes(self):
        _, caller, _ = self.check("codes")
        self.assertEqual(caller.display[0][38:42], "HELP")

    def test_screen_operations(self):
        self.check("screenops")

    def test_ansi_sequences_as_text(self):
        self.check("ansi")


if __name__ == "__main__":
    unittest.main()
