"""The liner at the sysop's console: a local call on a pty, the sysop's keys
during a remote call, and `make demo`'s script run twice in a terminal."""

import os
import shutil
import tempfile
import termios
import time
import unittest

import bbsfiles
import linerfiles
from linerrun import Keys, LinerBbs, binary

HERE = os.path.dirname(os.path.abspath(__file__))
DEMO = os.path.join(HERE, "..", "..", "tools", "demo.sh")
CTRL_PGUP, CTRL_PGDN = b"\x1b[5;5~", b"\x1b[6;5~"


def bar_on(screen, row, x1=61, x2=80):
    return all(screen.attr(x, row) == 0x1F for x in range(x1, x2))


def terminal_restored(run):
    lflag = termios.tcgetattr(run._slave)[3]
    return bool(lflag & termios.ECHO) and bool(lflag & termios.ICANON)


class LocalConsole(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.tmp.cleanup()

    def test_local_call(self):
        bbs = LinerBbs(self.tmp.name, remote=False, writers=[("Jane Roe", 4)],
                       wall=[linerfiles.line("Hello World", list(range(1, 12)), "Jane Roe")])
        with bbs.start(console=True) as run:
            s = run.local
            s.wait_for(lambda s: "[▲],[▼],[ENTER]" in s.rows()[7])
            s.wait_for(lambda s: s.rows()[11].startswith("Jane Roe [4]"))
            self.assertEqual(s.rows()[1][:12], "Hello World ")
            self.assertEqual([s.attr(x, 2) for x in range(1, 12)], list(range(1, 12)))
            self.assertEqual(s.rows()[0], "." * 79 + " ")
            self.assertTrue(bar_on(s, 2))
            run.send_local(Keys.DOWN)
            s.wait_for(lambda s: bar_on(s, 3))
            run.send_local(Keys.UP)
            s.wait_for(lambda s: bar_on(s, 2))
            run.send_local(Keys.UP)
            s.wait_for(lambda s: bar_on(s, 6))
            run.send_local(Keys.ENTER)
            self.assertEqual(run.wait_exit(10), 0)
            self.assertTrue(terminal_restored(run))
        self.assertIn("LINER: Liner succesfully terminated.", bbs.log())
        self.assertEqual(len(bbs.dat()), 3276)

    def test_sysop_keys_during_a_remote_call(self):
        bbs = LinerBbs(self.tmp.name, exitinfo=dict(time_left=60),
                       wall=[linerfiles.line("Hello", 7, "Ann")])
        with bbs.start(speed=1, console=True) as run:
            run.wait_menu()
            # Both terminals show the same main screen, without a status line.
            run.local.wait_for(lambda s: s.rows()[:24] == run.line.rows()[:24])
            self.assertEqual(run.local.rows()[24].strip(), "")
            # The local arrows move the menu; Ctrl-PgUp and Ctrl-PgDn are
            # the sysop's minute more and minute less.
            for key in (CTRL_PGUP, CTRL_PGUP, CTRL_PGDN):
                run.send_local(key)
                time.sleep(0.2)
            run.mark()
            run.send_local(Keys.DOWN)
            run.wait_menu()
            self.assertTrue(bar_on(run.line, 3))
            self.assertEqual(run.local.rows()[24].strip(), "")
            self.assertEqual(run.quit(here=2), 0)
        ei = bbs.bbs.read_exitinfo()
        self.assertEqual(bbsfiles.get_word(ei, 1293), 61)


class Demo(unittest.TestCase):
    def test_demo_twice_keeps_the_wall(self):
        with tempfile.TemporaryDirectory() as tmp:
            build = os.path.join(tmp, "build")
            os.makedirs(os.path.join(build, "bin"))
            os.symlink(os.path.abspath(binary()), os.path.join(build, "bin", "liner"))
            from termharness import Door

            with Door(["sh", DEMO, build], console=True, timeout=15) as run:
                s = run.local
                s.wait_for(lambda s: "[▲],[▼],[ENTER]" in s.text())
                s.wait_for("Max Power [1]")
                self.assertIn("Welcome to the wall, leave a line!", s.rows()[6])
                run.send_local(Keys.ENTER)
                s.wait_for("CURRENT COLOR")
                run.send_local(b"made in the demo\r")
                s.wait_for("bort")
                run.send_local(b"s")
                s.wait_for("nonymous")
                run.send_local(b"n")
                s.wait_for("Demo Caller [1]")
                run.send_local(Keys.UP)
                time.sleep(0.5)
                run.send_local(Keys.ENTER)
                self.assertEqual(run.wait_exit(15), 0)
                self.assertTrue(terminal_restored(run))
                self.assertIn(b"liner ended with exit code 0", run.stdout())

            with Door(["sh", DEMO, build], console=True, timeout=15) as run:
                s = run.local
                s.wait_for("made in the demo")
                s.wait_for("Demo Caller [1]")
                run.send_local(Keys.UP)
                time.sleep(0.5)
                run.send_local(Keys.ENTER)
                self.assertEqual(run.wait_exit(15), 0)
            demo = os.path.join(build, "demo")
            for name in ("CONFIG.RA", "MODEM.RA", "USERON.BBS", "LIMITS.RA", "LANGUAGE.RA",
                         "ENGLISH.RAL", "RA.LOG"):
                self.assertTrue(os.path.exists(os.path.join(demo, "RA", name)), name)
            for name in ("EXITINFO.BBS", "DORINFO1.DEF"):
                self.assertTrue(os.path.exists(os.path.join(demo, "NODE1", name)), name)
            with open(os.path.join(demo, "RA", "RA.LOG")) as f:
                self.assertEqual(f.read().count("LINER: Liner succesfully terminated."), 2)


if __name__ == "__main__":
    unittest.main()
