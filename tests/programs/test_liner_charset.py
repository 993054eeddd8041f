"""Callers on UTF-8 terminals. With --charset utf8, and with auto against a
terminal that answers the door's cursor position request, the caller's
screen (pyte reading UTF-8) equals the sysop's console (video memory drawn
through code page 437) cell for cell, character and colour: the main screen
with every frame of the key prompt, the info and help screens with their key
pause. auto against a terminal that reads bytes, or one that never answers,
is code page 437, and a CP437 caller's bytes are the same as without the
option. A line typed in UTF-8 is stored in CP437; the option's errors."""

import tempfile
import time
import unittest

import linerfiles
import termharness
from linerrun import Keys, LinerBbs, attrs
from test_liner_screen import FRAMES, PAUSE_FRAMES

# auto's question (the character set, then where the cursor is after a blank
# in column 80) and how it leaves the screen: a row up first on a terminal
# that answered it wraps at once.
PROBE = b"\r\xc3\xa9\x1b[6n\r\x1b[79C \x1b[6n"
ERASE = b"\r  \r"
ERASE_WRAPPED = b"\x1b[A\r  \r"
PROMPT_X, PROMPT_Y = 63, 8


def _row(y, text):
    return b"\x1b[%d;1H" % y + text


# The test backdrop's dots, with box drawing, shading, letters and symbols
# of the control range on rows 22-24.
ART = (b"\x1b[0m\x1b[2J\x1b[1;30m" +
       b"".join(_row(y, b"." * 79) for y in range(1, 22)) +
       b"\x1b[0;36m" + _row(22, b"\xda" + b"\xc4" * 36 + b"\xc2" + b"\xc4" * 40 + b"\xbf") +
       _row(23, b"\xb3\xb0\xb1\xb2\xdb\xdc\xdf\xdd\xde \x80\x81\x82\x83\x84\x85\x86\x87\x8e\x99"
                b"\x9a\xa0\xa4\xa5\xa8\xab\xac\xad\xae\xaf\xe0\xe1\xe3\xe4\xe6\xe9\xea\xee\xb3"
                b"\x1b[1;33m\x02\x03\x04\x05\x0e\x0f\x10\x11\x12\x13\x14\x15\x1c\x1d\x1e\x1f\x7f"
                b"\xf0\xf1\xf2\xf3\xf6\xf7\xf8\xf9\xfa\xfb\xfc\xfd\xfe\x1b[0;36m\xb3") +
       _row(24, b"\xc0" + b"\xcd" * 36 + b"\xcf" + b"\xcd" * 40 + b"\xd9") + b"\x1b[0m")
WALL = [linerfiles.line("Grüße, ½ café ─┼─ ░▒▓█", list(range(1, 16)) * 2, "Jörg"),
        linerfiles.line("plain ASCII line", 14, "Ann")]
WRITERS = [("Jörg", 3), ("Ann", 1)]


def visible(cells):
    """What a screen shows: a blank's foreground, intensity and blink do not
    show, so of a blank only its background counts (a terminal clears with
    the background alone, and pyte leaves cells it never drew uncoloured)."""
    return [[(ch, a) if ch not in (" ", "\u00a0") else (ch, a & 0x70) for ch, a in row]
            for row in cells]


def differences(run):
    """Cells where the caller's screen and the sysop's console differ."""
    line, local = visible(run.line.cells()), visible(run.local.cells())
    return ["row %d col %d: console %r %02X, caller %r %02X"
            % (y + 1, x + 1, local[y][x][0], local[y][x][1], line[y][x][0], line[y][x][1])
            for y in range(25) for x in range(80) if line[y][x] != local[y][x]]


def wait_same(run, timeout=20):
    """Waits for a moment at which both screens are equal (the animations
    change them in turn); returns the caller's cells at that moment."""
    deadline = time.monotonic() + timeout
    while True:
        cells = run.line.cells()
        if visible(cells) == visible(run.local.cells()):
            return cells
        if time.monotonic() > deadline:
            diffs = differences(run)
            raise AssertionError("%d cells differ:\n%s\ncaller:\n%s\nconsole:\n%s"
                                 % (len(diffs), "\n".join(diffs[:20]), run.line.dump(),
                                    run.local.dump()))
        time.sleep(0.005)


def look_at(cells, x, y, looks):
    """The name of the look (a list of (glyph, attr)) the cells show at x, y."""
    for name, look in looks.items():
        if all(cells[y - 1][x - 1 + i] == cell for i, cell in enumerate(look)):
            return name
    return None


def first_screen(raw):
    """The bytes up to the key prompt's first frame."""
    end = raw.find(b"[ENTER]")
    assert end >= 0, raw
    return raw[:end]


class Charset(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.tmp.cleanup()

    def bbs(self, root=None, **kw):
        return LinerBbs(root or self.tmp.name, **kw)

    def see_all_frames(self, run, x, y, frames, timeout=20):
        """Both screens equal at moments showing each of the frames."""
        looks = {i + 1: attrs(f) for i, f in enumerate(frames)}
        seen = set()
        deadline = time.monotonic() + timeout
        while len(seen) < len(frames):
            self.assertLess(time.monotonic(), deadline, "frames seen equal: %s" % sorted(seen))
            seen.add(look_at(wait_same(run), x, y, looks))
            seen.discard(None)

    def test_screens_equal_the_sysops_console(self):
        cases = [
            ("--charset utf8", dict(args=["--charset", "utf8"])),
            ("LINER_CHARSET=utf8", dict(env={"LINER_CHARSET": "utf8"})),
            ("auto, a terminal on UTF-8 that answers",
             dict(env={"LINER_CHARSET": "auto"}, line_answers=True)),
            # Terminals that keep the cursor in column 80 until the next
            # character (pyte as it is, like xterm).
            ("--charset utf8, wrapping late",
             dict(args=["--charset", "utf8"], line_screen=termharness.PcScreen)),
            ("auto, a terminal on UTF-8 that answers, wrapping late",
             dict(env={"LINER_CHARSET": "auto"}, line_answers=True,
                  line_screen=termharness.PcScreen)),
        ]
        for what, how in cases:
            with self.subTest(what), tempfile.TemporaryDirectory() as tmp:
                bbs = self.bbs(tmp, wall=WALL, writers=WRITERS, backdrop=ART)
                with bbs.start(speed=1, console=True, line_decode=termharness.utf8_decoder(),
                               **how) as run:
                    run.wait_menu()
                    self.see_all_frames(run, PROMPT_X, PROMPT_Y, FRAMES)
                    rows = run.line.rows()
                    self.assertEqual(rows[1][:22], "Grüße, ½ café ─┼─ ░▒▓█")
                    self.assertEqual(rows[21][:3], "┌──")
                    self.assertIn("Jörg", rows[11])
                    run.choose(3)
                    run.wait_bytes(b"INFO ABOUT LINER")
                    self.see_all_frames(run, 34, 23, PAUSE_FRAMES)
                    self.assertEqual(run.line.rows()[0], "─" * 80)
                    run.keys(Keys.ENTER)
                    run.wait_menu()
                    run.choose(4, here=3)
                    run.wait_bytes(b"HELP")
                    self.see_all_frames(run, 34, 25, PAUSE_FRAMES)
                    run.keys(Keys.ENTER)
                    run.wait_menu()
                    self.assertEqual(run.quit(here=4), 0)
                    raw = run.line.raw()
                # Nothing but UTF-8 reached the caller; the arrows of the
                # prompt came as glyphs, never as the bytes 1Eh and 1Fh.
                raw.decode("utf-8")
                self.assertNotIn(b"\x1e", raw)
                self.assertNotIn(b"\x1f", raw)
                erase = ERASE if "late" in what else ERASE_WRAPPED
                self.assertEqual(raw.startswith(PROBE + erase), "auto" in what)

    def test_cp437_callers_get_the_same_bytes(self):
        reference = None
        cases = [
            # what, start arguments, the probe expected first with its erase
            ("no option", {}, None),
            ("--charset cp437", dict(args=["--charset", "cp437"]), None),
            ("auto, a terminal that reads bytes and answers",
             dict(env={"LINER_CHARSET": "auto"}, line_answers=True), PROBE + ERASE_WRAPPED),
            ("auto, a terminal that never answers", dict(env={"LINER_CHARSET": "auto"}),
             PROBE + ERASE),
            ("an AVATAR caller is never asked", dict(args=["--charset", "auto"]), None),
        ]
        for what, how, probe in cases:
            probed = probe is not None
            with self.subTest(what), tempfile.TemporaryDirectory() as tmp:
                avatar = what.startswith("an AVATAR")
                bbs = self.bbs(tmp, wall=WALL, writers=WRITERS, backdrop=ART,
                               exitinfo=dict(avatar=True) if avatar else None)
                started = time.monotonic()
                # Real time where the door waits for an answer.
                with bbs.start(speed=1 if probed else 10, **how) as run:
                    run.wait_menu()
                    waited = time.monotonic() - started
                    self.assertEqual(run.quit(), 0)
                    raw = run.line.raw()
                self.assertEqual(raw.startswith(probe or PROBE), probed)
                screen = first_screen(raw[len(probe):] if probed else raw)
                if avatar:  # AVATAR moves, the prompt's arrows as bytes
                    self.assertIn(b"\x16\x08", screen)
                    self.assertIn(b"[\x1e],[\x1f],", screen)
                    continue
                if reference is None:
                    reference = screen
                self.assertEqual(screen, reference)
                self.assertLess(waited, 10)

    def test_a_byte_terminal_that_wraps_late_sees_the_sysops_screens(self):
        # The backdrop without the control-range symbols a byte terminal
        # acts on (7Fh is DEL to it).
        art = ART.replace(b"\x7f", b"\xfa")
        with tempfile.TemporaryDirectory() as tmp:
            bbs = self.bbs(tmp, wall=WALL, writers=WRITERS, backdrop=art)
            with bbs.start(speed=1, console=True, env={"LINER_CHARSET": "auto"},
                           line_answers=True, line_screen=termharness.PcScreen) as run:
                run.wait_menu()
                wait_same(run)
                run.choose(3)
                run.wait_bytes(b"INFO ABOUT LINER")
                self.see_all_frames(run, 34, 23, PAUSE_FRAMES)
                run.keys(Keys.ENTER)
                run.wait_menu()
                run.choose(4, here=3)
                run.wait_bytes(b"HELP")
                self.see_all_frames(run, 34, 25, PAUSE_FRAMES)
                run.keys(Keys.ENTER)
                run.wait_menu()
                self.assertEqual(run.quit(here=4), 0)
                raw = run.line.raw()
            self.assertTrue(raw.startswith(PROBE + ERASE))
            self.assertNotIn(b"\xc3", raw[len(PROBE):])

    def test_vt_keys_and_del_from_a_utf8_terminal(self):
        # The cursor keys in application mode and the VT editing keys, each
        # sequence in one write as terminals send them: ESC O B twice takes
        # the bar to Info; PgDn and Home do nothing there. In the editor DEL
        # erases as Backspace does, while Del, Home and End (ESC [ 3~, 1~,
        # 4~ and ESC [ F) change nothing; the line stored is the one the
        # caller saw.
        def slowly(data):
            run.mark()
            for key in data.replace(b"\x1b", b"\0\x1b").split(b"\0"):
                if key:
                    run.send_line(key)
                    time.sleep(0.05)

        bbs = self.bbs()
        with bbs.start(args=["--charset", "utf8"], line_decode=termharness.utf8_decoder()) as run:
            run.wait_menu()
            slowly(b"\x1b[6~\x1b[1~\x1bOB")
            run.wait_menu()
            slowly(b"\x1bOB")
            run.wait_menu()
            run.keys(Keys.ENTER)
            run.wait_bytes(b"INFO ABOUT LINER")
            run.keys(Keys.ENTER)
            run.wait_menu()
            for _ in range(2):
                slowly(b"\x1bOA")
                run.wait_menu()
            run.keys(Keys.ENTER)
            run.wait_bytes(b"CURRENT COLOR")
            slowly(b"hix\x7f\x1b[3~\x1b[1~\x1b[4~\x1b[F!")
            run.line.wait_for(lambda s: s.rows()[1].startswith("hi!·"))
            seen = run.line.rows()[1][:3]
            run.keys(Keys.ENTER)
            run.wait_bytes(b"bort")
            run.keys(b"s")
            run.wait_bytes(b"nonymous")
            run.keys(b"n")
            run.wait_menu()
            self.assertTrue(run.line.rows()[1].startswith(seen + " "))
            self.assertEqual(run.quit(), 0)

    def test_a_line_typed_in_utf8_is_stored_in_cp437(self):
        typed = "é ß ½ ─┼╬ €x".encode("utf-8") + b"\x80y\xc3"
        bbs = self.bbs()
        with bbs.start(args=["--charset", "utf8"], line_decode=termharness.utf8_decoder()) as run:
            run.wait_menu()
            run.keys(Keys.ENTER)
            run.wait_bytes(b"CURRENT COLOR")
            # One byte at a time, so that characters arrive in pieces.
            for b in typed:
                run.send_line(bytes([b]))
                time.sleep(0.02)
            shown = "é ß ½ ─┼╬ xy"
            run.line.wait_for(lambda s: s.rows()[1].startswith(shown + "·"))
            run.keys(Keys.ENTER)
            run.wait_bytes(b"bort")
            run.keys(b"s")
            run.wait_bytes(b"nonymous")
            run.keys(b"n")
            run.wait_menu()
            self.assertTrue(run.line.rows()[1].startswith(shown + " "))
            self.assertEqual(run.quit(), 0)
        self.assertEqual(linerfiles.wall_lines(bbs.dat())[0][:2],
                         (b"John Doe", shown.encode("cp437")))

    def test_option_errors(self):
        usage = b"Usage: liner "
        cases = [
            # what, arguments, LINER_CHARSET, first line on standard error
            ("a bad name", ["--charset", "latin1"], None,
             b"liner: bad character set 'latin1' for '--charset' (cp437, utf8 or auto)"),
            ("no name", ["--charset"], None, b"liner: option '--charset' needs a value"),
            ("a bad LINER_CHARSET", [], "ebcdic",
             b"liner: bad character set 'ebcdic' in LINER_CHARSET (cp437, utf8 or auto)"),
        ]
        for what, args, env, message in cases:
            with self.subTest(what), tempfile.TemporaryDirectory() as tmp:
                bbs = self.bbs(tmp)
                with bbs.start(args=args, env={"LINER_CHARSET": env} if env else None) as run:
                    self.assertEqual(run.wait_exit(), 2)
                    lines = run.stderr().splitlines()
                    self.assertEqual(lines[0], message)
                    self.assertTrue(lines[1].startswith(usage), lines)
                    self.assertIn(b"--charset NAME", lines[1])
                    self.assertEqual(run.line.raw(), b"")

    def test_the_option_wins_over_the_environment(self):
        cases = [
            # LINER_CHARSET, arguments, whether the caller gets UTF-8
            ("ebcdic", ["--charset=UTF-8"], True),
            ("utf8", ["--charset", "cp437"], False),
            ("Utf8", [], True),
            ("", [], False),
        ]
        for env, args, utf8 in cases:
            with self.subTest(env=env, args=args), tempfile.TemporaryDirectory() as tmp:
                bbs = self.bbs(tmp)
                with bbs.start(args=args, env={"LINER_CHARSET": env}) as run:
                    run.wait_menu()
                    self.assertEqual(run.quit(), 0)
                    raw = run.line.raw()
                self.assertEqual("▲".encode("utf-8") in raw, utf8)
                self.assertEqual(b"[\x1e]" in raw, not utf8)


if __name__ == "__main__":
    unittest.main()
