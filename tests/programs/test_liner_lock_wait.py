"""A node waiting at Quit for another node's lock on its data files, with the
real liner: the test holds the lock (flock, as the door's nodes do) on
TESKORN.DAT, or on TESKORN.USR once the door holds TESKORN.DAT's. The door
waits up to half a minute for it; the caller hanging up, SIGTERM, or the
sysop's hang-up key must end that wait at once, with the call handed back,
both data files as they were and no temporary file left. The door runs at the clock's own speed, so its wait lasts the real
half minute and only an ended wait lets it finish within the bound."""

import fcntl
import os
import signal
import tempfile
import time
import unittest

from linerfiles import line
from linerrun import Keys, LinerBbs
from waits import wait_until

ALT_H = Keys.ALT_H
# Far less than the door's own wait for the lock (15 tries of 2 s), far more
# than ending takes.
ENDS_WITHIN = 15


def has_open(pid, path):
    """True when the process has path open (the door waits with the file
    open, trying its lock)."""
    folder = "/proc/%d/fd" % pid
    try:
        names = os.listdir(folder)
    except OSError:
        return False
    for fd in names:
        try:
            if os.readlink(os.path.join(folder, fd)) == path:
                return True
        except OSError:
            pass
    return False


class LockWaitEnds(unittest.TestCase):
    def run_case(self, held, end):
        with tempfile.TemporaryDirectory() as tmp:
            bbs = LinerBbs(tmp, wall=[line("kept", 7, "Ann")], writers=[("Ann", 1)])
            held_path = os.path.join(bbs.door_dir, held)
            before = bbs.dat(), bbs.usr()
            holder = os.open(held_path, os.O_RDONLY)
            try:
                fcntl.flock(holder, fcntl.LOCK_EX)
                with bbs.start(speed=1, console=(end == "sysop key")) as run:
                    run.wait_menu()
                    run.keys(b"\x1b[A")  # up to Quit
                    run.wait_menu()
                    run.keys(b"\r")
                    wait_until(lambda: has_open(run.proc.pid, held_path), 10,
                               "the door to wait for the lock of " + held)
                    time.sleep(0.3)
                    self.assertTrue(run.running(), "the door did not wait for the lock")
                    if end == "hang-up":
                        run.close_line()
                    elif end == "SIGTERM":
                        run.signal(signal.SIGTERM)
                    else:
                        run.send_local(ALT_H)
                    code = run.wait_exit(ENDS_WITHIN)
            finally:
                os.close(holder)
            self.assertEqual(code, 0)
            self.assertEqual((bbs.dat(), bbs.usr()), before)
            left = [n for n in os.listdir(bbs.door_dir) if n.startswith(".TESKORN.")]
            self.assertEqual(left, [], "temporary files left")
            log = bbs.log()
            self.assertNotIn("Runtime error", log)
            self.assertNotIn("LINER: Liner succesfully terminated.", log)
            if end != "SIGTERM":
                self.assertIn("Carrier lost.\r\n", log)
            # The call went back to the BBS, and USERDOES.1 was cleared.
            self.assertEqual(len(bbs.bbs.read_exitinfo()), 2363)
            self.assertIsNone(bbs.bbs.find("USERDOES.1"))

    def test_the_wait_ends_as_the_caller_signals_and_sysop_say(self):
        cases = [("TESKORN.DAT", "hang-up"), ("TESKORN.DAT", "SIGTERM"),
                 ("TESKORN.DAT", "sysop key"), ("TESKORN.USR", "hang-up"),
                 ("TESKORN.USR", "SIGTERM")]
        for held, end in cases:
            with self.subTest(held=held, end=end):
                self.run_case(held, end)


if __name__ == "__main__":
    unittest.main()
