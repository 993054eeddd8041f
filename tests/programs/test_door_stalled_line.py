"""A caller who never reads never holds the node: with the real liner
blocked on a socketpair, a pty (the door's standard input and output) and a
loopback TCP connection that take no more bytes, a termination signal, a
hang-up signal, the sysop's hang-up and quit keys, the end of the caller's
time and the line's own silence each end the door, with EXITINFO.BBS handed
back, USERDOES removed and "Carrier lost." in the log.

The backdrop is bigger than the buffers of every line (socket buffers are
set small), so the door is inside a wait for the transmitter when the end
comes. Time bounds are hang detectors: the door gives a stalled line up
after a minute without progress, which the cases without libfaketime would
never reach in the bound; the time cases run the clock sixty times fast."""

import os
import signal
import tempfile
import time
import unittest

from linerrun import BIG_BACKDROP, LINE_BUFFER, Keys, LinerBbs, faketime_library
from waits import slack

ALT_H = Keys.ALT_H
ALT_Q = Keys.ALT_Q
LINES = ("socketpair", "pty", "tcp")
# Real seconds from the end's cause to the exit: far below the minute the
# door gives a line that takes nothing, far above what it takes.
BOUND = 10


def harness_line(kind):
    return {"socketpair": True, "pty": "pty", "tcp": "tcp"}[kind]


class CallerWhoNeverReads(unittest.TestCase):
    def start(self, bbs, kind, speed=1, console=False):
        return bbs.start(speed=speed, console=console, line=harness_line(kind), read_line=False,
                         line_buffer=LINE_BUFFER)

    def wait_blocked(self, run):
        """Until the caller's side holds bytes and no more come: the door
        waits for the transmitter."""
        last, since = -1, time.monotonic()
        end = time.monotonic() + slack(BOUND)
        while time.monotonic() < end:
            queued = run.line_queued()
            if queued != last:
                last, since = queued, time.monotonic()
            elif queued > 0 and time.monotonic() - since > 0.4:
                return
            time.sleep(0.05)
        self.fail("the door never filled the line")

    def check_end(self, bbs, run, before, started, code):
        elapsed = time.monotonic() - started
        self.assertEqual(code, 0)
        self.assertLess(elapsed, slack(BOUND))
        st = os.stat(bbs.bbs.exitinfo_path)
        self.assertNotEqual((st.st_ino, st.st_mtime_ns), before, "EXITINFO.BBS handed back")
        self.assertIsNone(bbs.bbs.find("USERDOES.1"))
        self.assertIn("Carrier lost.\r\n", bbs.log())

    def end_by(self, kind, action, speed=1, console=False, exitinfo=None):
        with tempfile.TemporaryDirectory() as tmp:
            bbs = LinerBbs(tmp, backdrop=BIG_BACKDROP, exitinfo=exitinfo)
            st = os.stat(bbs.bbs.exitinfo_path)
            before = (st.st_ino, st.st_mtime_ns)
            with self.start(bbs, kind, speed=speed, console=console) as run:
                self.wait_blocked(run)
                self.assertIsNotNone(bbs.bbs.find("USERDOES.1"))
                started = time.monotonic()
                action(run)
                code = run.wait_exit(BOUND * 2)
                self.check_end(bbs, run, before, started, code)
            return bbs

    def for_each_line(self, action, **kw):
        for kind in LINES:
            with self.subTest(line=kind):
                self.end_by(kind, action, **kw)

    def test_sigterm(self):
        self.for_each_line(lambda run: run.signal(signal.SIGTERM))

    def test_sighup(self):
        self.for_each_line(lambda run: run.signal(signal.SIGHUP))

    def test_sysop_hangs_up(self):
        self.for_each_line(lambda run: run.send_local(ALT_H), console=True)

    def test_sysop_quits(self):
        self.for_each_line(lambda run: run.send_local(ALT_Q), console=True)

    @unittest.skipUnless(faketime_library(), "needs libfaketime")
    def test_time_up(self):
        # One minute left; the door is blocked from the start, so the end of
        # the time and the minute's patience with the line come together:
        # either way the call ends and the line is logged as lost.
        self.for_each_line(lambda run: None, speed=60, exitinfo=dict(time_left=1))

    @unittest.skipUnless(faketime_library(), "needs libfaketime")
    def test_silence_alone(self):
        # Time enough and no one doing anything: after a minute of the
        # door's clock without a byte taken, the line is lost.
        self.for_each_line(lambda run: None, speed=60, exitinfo=dict(time_left=60))


if __name__ == "__main__":
    unittest.main()
