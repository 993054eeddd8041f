"""The local console on a real terminal: glyphs, colours, cursor, keys, the
terminal given back on every way out, and no CPU used while waiting."""

import os
import signal
import termios
import time
import unittest

import cp437
import linerrun
from termharness import Door

TOOL = linerrun.tool("platform_present")


def present(*args, **kw):
    return Door([TOOL, *args], **kw)


class Drawing(unittest.TestCase):
    def setUp(self):
        self.door = present()
        self.addCleanup(self.door.close)
        self.screen = self.door.local
        self.screen.wait_for(lambda s: s.rows()[24].endswith("Z"))

    def test_glyphs_in_their_cells_and_colours(self):
        s = self.screen
        cells = [(10, "▲", 0x1E), (11, "▼", 0x4F), (12, "■", 0x0A),
                 (13, "─", 0x07), (14, "·", 0x8C), (15, "▒", 0x71)]
        for x, glyph, attr in cells:
            self.assertEqual(s.char(x, 1).data, glyph, "column %d" % x)
            self.assertEqual(s.attr(x, 1), attr, "column %d: %02X" % (x, s.attr(x, 1)))
        for row in range(4):
            want = cp437.to_text(range(row * 64, row * 64 + 64))
            self.assertEqual(s.rows()[2 + row][:64], want, "codes %02Xh-" % (row * 64))
        self.assertEqual(s.char(80, 25).data, "Z")
        self.assertEqual(s.attr(80, 25), 0x2F)

    def test_sixteen_foregrounds_on_eight_backgrounds(self):
        s = self.screen
        wrong = []
        for bg in range(8):
            for fg in range(16):
                got = s.attr(1 + 2 * fg, 8 + bg)
                if got != fg + 16 * bg or s.char(1 + 2 * fg, 8 + bg).data != chr(65 + fg):
                    wrong.append("fg %d bg %d: %02X" % (fg, bg, got))
        self.assertEqual(wrong, [])

    def test_cursor_where_the_program_put_it(self):
        self.assertEqual(self.screen.cursor(), (40, 12))
        self.assertFalse(self.screen.cursor_hidden())

    def test_keys_become_pc_keys(self):
        keys = [(b"\x1b[A", "00:48"), (b"\x1bq", "00:10"), (b"\x1b[5;5~", "00:84"),
                (b"\x1bOP", "00:3B"), (b"\x1b", "1B"), ("é".encode(), "82"),
                (b"\x1b[Z", "00:0F"), (b"\x1b[1;5D", "00:73"), (b"\x1b[1;3P", "00:68")]
        echoed = []
        for sent, want in keys:
            self.door.send_local(sent)
            echoed.append(want)
            line = " ".join(echoed) + " "
            self.screen.wait_for(lambda s: s.rows()[20].startswith(line))

    def test_bel_rings_the_terminal_bell(self):
        self.assertEqual(self.screen.bells(), 0)
        self.door.send_local(b"b")
        self.screen.wait_for(lambda s: s.rows()[20].startswith("62 "))
        self.screen.wait_for(lambda s: s.bells() == 1)

    def test_a_change_redraws_only_the_changed_cells(self):
        self.screen.wait_quiet()
        self.screen.take_raw()
        self.door.send_local(b"a")
        self.screen.wait_for(lambda s: s.rows()[20].startswith("61 "))
        self.screen.wait_quiet()
        self.assertLess(len(self.screen.take_raw()), 60)


class GivingTheTerminalBack(unittest.TestCase):
    def test_every_way_out_restores_the_terminal(self):
        ways = [("key x", lambda d: d.send_local(b"x"), 0),
                ("SIGTERM", lambda d: d.signal(signal.SIGTERM), 0),
                ("SIGSEGV", lambda d: d.signal(signal.SIGSEGV), -signal.SIGSEGV)]
        for name, end, code in ways:
            with self.subTest(name), present() as door:
                door.local.wait_for("Glyphs:")
                before = door.local_modes()
                self.assertFalse(before[3] & termios.ECHO, "raw while running")
                end(door)
                self.assertEqual(door.wait_exit(), code)
                modes = door.local_modes()
                self.assertTrue(modes[3] & termios.ICANON and modes[3] & termios.ECHO)
                # Back from the full screen (its last bytes may still be on
                # their way from the pty when the process is gone).
                door.local.wait_for(lambda s: b"\x1b[?1049l" in s.raw())
                if code == 0:
                    self.assertEqual(door.stdout(), b"exit procedure\n")

    def test_suspended_around_an_external_program(self):
        with present("suspend") as door:
            door.local.wait_for("Glyphs:")
            deadline = time.monotonic() + 10
            while b"suspended" not in door.stdout() and time.monotonic() < deadline:
                time.sleep(0.05)
            modes = door.local_modes()
            self.assertTrue(modes[3] & termios.ICANON and modes[3] & termios.ECHO)
            before = door.local.raw()
            # Taken back: raw again and every cell drawn anew.
            door.local.wait_for(lambda s: not door.local_modes()[3] & termios.ECHO)
            door.local.wait_for(lambda s: b"Glyphs:" in door.local.raw()[len(before):])
            self.assertIn(b"\x1b[?1049h", door.local.raw()[len(before):])
            self.assertIn("▲▼■─·▒", door.local.rows()[0])
            door.send_local(b"x")
            self.assertEqual(door.wait_exit(), 0)

    def test_run_time_error_report(self):
        with present("error", console=False) as door:
            self.assertEqual(door.wait_exit(), 106)
            self.assertEqual(door.stderr(), b"Runtime error 106 at 1234:5678.\n")
            self.assertEqual(door.stdout(), b"exit procedure\n")

    def test_console_output_scrolls_on_the_terminal(self):
        with present("write", "300") as door:
            door.local.wait_for("line 299")
            rows = door.local.rows()
            self.assertEqual(rows[23].rstrip(), "line 299")
            self.assertEqual(rows[0].rstrip(), "line 276")
            door.send_local(b"x")
            self.assertEqual(door.wait_exit(), 0)


class Idle(unittest.TestCase):
    def test_waiting_for_a_key_uses_no_cpu(self):
        # A terminal console, a headless one and a headless one with a
        # caller's line on a socketpair, all at once, so the test costs 10 s
        # once.
        with present() as on_pty, present(console=False) as headless, \
                present(console=False, line=True) as on_line:
            on_pty.local.wait_for("Glyphs:")
            on_line.line.wait_for("line ready")
            doors = (("on a pty", on_pty), ("headless", headless), ("on a line", on_line))
            time.sleep(1)
            start = [door.cpu_seconds() for _, door in doors]
            time.sleep(10)
            for (name, door), before in zip(doors, start):
                self.assertLess(door.cpu_seconds() - before, 0.1, name)


if __name__ == "__main__":
    unittest.main()
