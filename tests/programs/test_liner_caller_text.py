"""Control bytes in what callers wrote, with the real liner: names, handles
and wall lines holding every byte 01h-1Fh, and ones built to show a file
(Ctrl-K !), run a command (Ctrl-X, allowed in CONFIG.RA) and wait for Enter
(Ctrl-A), shown in the top ten, the lines view and the writers view. The
bytes below 32 are dropped: none of them reaches the caller, no code acts,
and the text around them shows closed up. The layout is linerrun.TEST_CONFIG:
wall rows 2.. from column 1, top ten rows 12-21."""

import os
import tempfile
import unittest

import linerfiles
from linerrun import Keys, LinerBbs

EVERY = bytes(range(1, 0x20))
# "Q", every control byte, "Z": 33 characters, within the 35 of a name.
EVERY_NAME = b"Q" + EVERY + b"Z"
EVERY_LINE = b"L" + EVERY + b"R"
# Codes that would act on everyone who sees them: a display file, a
# command, a wait for Enter, a second's pause, AVATAR's clear screen.
ACTING = b"\x0b!showme|\x18touch PWNED|\x01\x17\x16\x0c"
ACTING_SHOWN = b"!showme|touch PWNED|"
# What the door itself sends an ANSI caller below 32: BS (in the clear
# screen), LF, CR, ESC, and the menu prompt's two triangles.
DOOR_CONTROLS = {0x08, 0x0A, 0x0D, 0x1B, 0x1E, 0x1F}


def files_named(top, name):
    return [os.path.join(root, f) for root, _, files in os.walk(top) for f in files
            if f.upper() == name]


class CallerText(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def bbs(self, **kw):
        bbs = LinerBbs(self.tmp.name, bbs_config=dict(ctrl_x=1), **kw)
        # The file a Ctrl-K ! code in a name would show.
        for ext in ("ANS", "ASC"):
            bbs.put("SHOWME." + ext, b"SECRET FILE")
        return bbs

    def assert_nothing_acted(self, run):
        raw = run.line.raw()
        self.assertNotIn(b"SECRET", raw)
        self.assertEqual(files_named(self.tmp.name, "PWNED"), [])
        stray = sorted({b for b in raw if b < 0x20} - DOOR_CONTROLS)
        self.assertEqual(stray, [], "control bytes that came from the callers' text")

    def test_top_ten_lines_and_writers_views(self):
        wall = [linerfiles.line(EVERY_LINE, 5, EVERY_NAME),
                linerfiles.line(ACTING, 5, ACTING)]
        bbs = self.bbs(wall=wall, writers=[(EVERY_NAME, 5), (ACTING, 4)])
        with bbs.start() as run:
            # No Enter is sent: a Ctrl-A that acted would hold the menu back.
            run.wait_menu()
            s = run.line
            rows = s.rows()
            # Lines view: the cells closed up, the rest of the row blank.
            self.assertEqual(rows[1][:4], "LR  ")
            self.assertEqual([s.attr(x, 2) for x in (1, 2)], [5, 5])
            self.assertEqual(rows[2][:len(ACTING_SHOWN) + 1], ACTING_SHOWN.decode() + " ")
            self.assertIn(b"LR", run.line.raw())
            # Top ten: each name in one write, three times as it fades in.
            self.assertEqual(rows[11][:6], "QZ [5]")
            self.assertEqual(rows[12][:len(ACTING_SHOWN) + 4], ACTING_SHOWN.decode() + " [4]")
            self.assertEqual(run.line.raw().count(b"QZ "), 3)

            run.choose(2)
            run.wait_bytes(ACTING_SHOWN.upper())
            run.wait_menu()
            rows = s.rows()
            self.assertEqual(rows[1][:7], "[ QZ ].")
            shown = ACTING_SHOWN.upper().decode()
            self.assertEqual(rows[2][:len(shown) + 5], "[ " + shown + " ].")
            self.assert_nothing_acted(run)
            self.assertEqual(run.quit(here=2), 0)
        # The files keep what the callers wrote.
        self.assertEqual(linerfiles.writer_entries(bbs.usr())[:2], [(EVERY_NAME, 5), (ACTING, 4)])
        self.assertEqual([l[:2] for l in linerfiles.wall_lines(bbs.dat())[:2]],
                         [(EVERY_NAME, EVERY_LINE), (ACTING, ACTING)])

    def test_handle_from_the_drop_file(self):
        # The caller signs with a handle holding every control byte and the
        # acting codes; the writers view shows it closed up, the files keep it.
        handle = b"H" + ACTING + EVERY[:8]
        bbs = self.bbs(exitinfo=dict(handle=handle))
        with bbs.start() as run:
            run.wait_menu()
            run.keys(Keys.ENTER)
            run.wait_bytes(b"CURRENT COLOR")
            run.keys(b"h")
            run.wait_bytes(b"CURRENT COLOR")
            run.keys(Keys.ENTER)
            run.wait_bytes(b"bort")
            run.keys(b"s")
            run.wait_bytes(b"nonymous")
            run.keys(b"h")
            run.wait_menu()
            run.choose(2)
            run.wait_bytes(b"H" + ACTING_SHOWN.upper())
            run.wait_menu()
            shown = "[ H" + ACTING_SHOWN.upper().decode() + " ]."
            self.assertEqual(run.line.rows()[1][:len(shown)], shown)
            self.assert_nothing_acted(run)
            self.assertEqual(run.quit(here=2), 0)
        self.assertEqual(linerfiles.wall_lines(bbs.dat())[0][:2], (handle, b"h"))
        self.assertEqual(linerfiles.writer_entries(bbs.usr()), [(handle, 1)])

    def test_a_control_byte_as_the_fill_character(self):
        # A hand-made TESKORN.CFG with Ctrl-A as the fill: the field shows
        # blanks (no wait for Enter) and Backspace keeps the cursor in step.
        bbs = self.bbs(config=dict(line_length=10, edit_char=0x01))
        with bbs.start() as run:
            run.wait_menu()
            run.keys(Keys.ENTER)
            run.wait_bytes(b"CURRENT COLOR")
            s = run.line
            self.assertEqual(s.rows()[1][:11], " " * 10 + ".")
            for key in (b"a", b"b", Keys.BS, b"c"):
                run.keys(key)
                run.wait_bytes(b"CURRENT COLOR")
            self.assertEqual(s.rows()[1][:11], "ac" + " " * 8 + ".")
            self.assertEqual(s.cursor(), (3, 2))
            run.keys(Keys.ENTER)
            run.wait_bytes(b"bort")
            run.keys(b"s")
            run.wait_bytes(b"nonymous")
            run.keys(b"n")
            run.wait_menu()
            self.assert_nothing_acted(run)
            self.assertEqual(run.quit(), 0)
        self.assertEqual(linerfiles.wall_lines(bbs.dat())[0][1], b"ac")


if __name__ == "__main__":
    unittest.main()
