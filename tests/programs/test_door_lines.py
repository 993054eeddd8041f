"""The caller's line with the real liner: screens that reach a caller behind
a pty relay whole, a caller who stops reading who never holds the node, and
keys that arrive split across reads.

A pty line is the door's standard input and output (FOSSIL_COM1=stdio), as
BBSes run native doors; the caller's terminal reads the pty's master like a
relay would. A caller who never reads is modelled on a socketpair, a pty
and a loopback TCP connection with small buffers, and a backdrop bigger
than all of them, so the door is blocked on the line when the sysop, a
signal or the clock wants it to end."""

import os
import tempfile
import threading
import time
import unittest

import bbsfiles
from linerrun import BIG_BACKDROP, LINE_BUFFER, Keys, LinerBbs, faketime_library

PROMPT_X, PROMPT_Y = 63, 8
ALT_H = Keys.ALT_H
ALT_Q = Keys.ALT_Q
HELLO_LINE = b"hello from a pty\r"
USERDOES = "USERDOES.1"


def screens_differ(local, line):
    """Cells (x, y) where the sysop's screen and the caller's differ, in
    character or colour; the animated key prompt is left out."""
    out = []
    local_rows, line_rows = local.rows(), line.rows()
    for y in range(1, 26):
        for x in range(1, 81):
            if y == PROMPT_Y and x >= PROMPT_X:
                continue
            if (local_rows[y - 1][x - 1] != line_rows[y - 1][x - 1]
                    or local.attr(x, y) != line.attr(x, y)):
                out.append((x, y))
    return out


class PtyRelay(unittest.TestCase):
    """20 returns from the full screens to the wall, each with the key that
    ends the pause still waiting when the backdrop is drawn: the caller's
    screen behind the pty equals the sysop's video memory every time."""

    def run_returns(self, telnet):
        with tempfile.TemporaryDirectory() as tmp:
            bbs = LinerBbs(tmp)
            with bbs.start(console=True, line="pty", telnet=telnet) as run:
                run.wait_menu()
                # A line of one's own first, so that Write Line shows the
                # notice.
                run.keys(Keys.ENTER)
                run.wait_bytes(b"CURRENT COLOR")
                run.keys(HELLO_LINE)
                run.wait_bytes(b"bort")
                run.keys(b"s")
                run.wait_bytes(b"nonymous")
                run.keys(b"h")
                run.wait_menu()
                here = 1
                screens = [(3, b"INFO ABOUT LINER"), (4, b"QUIT"),
                           (1, b"YOU HAVE ALREADY WRITTEN A LINE!")]
                for n in range(20):
                    item, title = screens[n % 3]
                    run.choose(item, here)
                    here = item
                    run.wait_bytes(title)
                    run.wait_bytes(b"any key")
                    run.keys(Keys.DOWN)  # left waiting for the backdrop's end
                    run.wait_menu()
                    try:
                        run.local.wait_for(lambda s: not screens_differ(s, run.line), timeout=5)
                    except AssertionError:
                        self.fail("return %d from %r: the screens differ at %r\ncaller:\n%s\n"
                                  "sysop:\n%s" % (n + 1, title, screens_differ(run.local, run.line)[:8],
                                                  run.line.dump(), run.local.dump()))
                self.assertEqual(run.quit(here=here), 0)

    def test_stdio(self):
        self.run_returns(telnet=False)

    def test_telnet_stdio(self):
        self.run_returns(telnet=True)


class SplitKeys(unittest.TestCase):
    """Arrow keys whose bytes come in reads of their own, 80 ms apart (an
    ESC sequence) and 20 ms apart (a NUL and its scan code), move the menu
    bar as whole ones do."""

    def test_split_arrows_move_the_bar(self):
        with tempfile.TemporaryDirectory() as tmp:
            bbs = LinerBbs(tmp)
            with bbs.start(speed=1) as run:
                run.wait_menu()
                for key, gap, row in ((Keys.DOWN, 0.08, 3), (b"\x00\x50", 0.02, 4),
                                      (b"\x00\x48", 0.02, 3)):
                    run.mark()
                    for i in range(len(key)):
                        if i:
                            time.sleep(gap)
                        run.send_line(key[i:i + 1])
                    run.wait_menu()
                    run.line.wait_for(lambda s: all(s.attr(x, row) == 0x1F for x in range(61, 80)))
                self.assertEqual(run.quit(here=2), 0)


class CallerWhoReadsSlowly(unittest.TestCase):
    """A caller who reads at a slow modem's pace in the door's time (10 KB a
    second with the clock thirty times fast) keeps the line moving, so the
    door's patience with a stalled line never runs out, while the big
    backdrop keeps the door in its waits for the transmitter. There it
    still counts the caller's time and idle time and ends the call on
    either. (A socket or pty shows the reading only a driver write at a
    time; TCP's window even less often, so it is left to the stalled-line
    tests.)"""

    def run_slowly(self, kind, exitinfo, check):
        with tempfile.TemporaryDirectory() as tmp:
            bbs = LinerBbs(tmp, backdrop=BIG_BACKDROP, exitinfo=exitinfo)
            with bbs.start(speed=30, line=kind, read_line=False, line_buffer=LINE_BUFFER) as run:
                stop = threading.Event()

                def trickle():
                    while not stop.wait(0.1):
                        try:
                            if not os.read(run.caller_fd(), 1024):
                                return
                        except OSError:
                            return
                reader = threading.Thread(target=trickle, daemon=True)
                reader.start()
                try:
                    code = run.wait_exit(30)
                finally:
                    stop.set()
                    reader.join(1)
            self.assertEqual(code, 0)
            self.assertIsNone(bbs.bbs.find(USERDOES))
            check(bbs)

    @unittest.skipUnless(faketime_library(), "needs libfaketime")
    def test_time_up(self):
        for kind in (True, "pty"):
            with self.subTest(line=kind):
                def check(bbs):
                    self.assertEqual(bbsfiles.get_word(bbs.bbs.read_exitinfo(), 1293), 0)
                self.run_slowly(kind, dict(time_left=1), check)

    @unittest.skipUnless(faketime_library(), "needs libfaketime")
    def test_inactivity(self):
        def check(bbs):
            self.assertIn("Keyboard inactivity timeout. User disconnected.\r\n", bbs.log())
        self.run_slowly("pty", dict(time_left=60), check)


if __name__ == "__main__":
    unittest.main()
