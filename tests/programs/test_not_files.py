"""Names that are no files: each file the door and linercfg open, replaced by
a FIFO, a directory or a link to /dev/zero. The real binaries must treat it
as the missing or unreadable file of their rules, at once (a FIFO never
waits for its other end), without reading /dev/zero, without writing
through the FIFO and without growing: the door ends or carries on exactly
as it does when that file is missing. (The links point at a zero device of
the test's own where it can make one.)"""

import os
import resource
import shutil
import stat
import tempfile
import unittest

from linerrun import LinerBbs
from termharness import Door
from waits import memory_bound

KINDS = ("fifo", "directory", "zero link")

# Generous: the point is that nothing waits on the name for ever.
HANG = 15
# The door's peak resident size; /dev/zero read whole grew it to gigabytes.
MAX_RSS_KB = 64 * 1024
# A backdrop from /dev/zero sent hundreds of megabytes to the caller.
MAX_CALLER_BYTES = 64 * 1024

# The file, where it lies, and what the door then does:
#   menu        carries on to the menu; Quit ends it with exit code 0
#   save fails  carries on; Quit cannot write the file: run-time error 5
#   code N      ends at start-up with exit code N
CASES = [
    ("TESKORN.CFG", "door", ("code", 10)),
    ("TESKORN.DAT", "door", ("save fails",)),
    ("TESKORN.USR", "door", ("save fails",)),
    ("TWIT.LST", "door", ("menu",)),
    ("LINER.ANS", "door", ("code", 8)),
    ("EXITINFO.BBS", "node", ("code", 0)),
    ("CONFIG.RA", "ra", ("code", 0)),
    ("MODEM.RA", "ra", ("menu",)),
    ("RA.LOG", "ra", ("menu",)),
]

LOG_LINES = {10: "LINER: Cannot open config file.", 8: "LINER: Cannot find the ANSi screens"}


def children_peak_kb():
    return resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss


def zero_device(folder):
    """A zero device for the links to point at: a node of the test's own
    where it may make one (as root), else /dev/zero. A program that wrongly
    saved through the link would replace what it points to, and the
    system's /dev/zero must never be at stake."""
    own = os.path.join(folder, "zero")
    if not os.path.exists(own):
        try:
            os.mknod(own, 0o666 | stat.S_IFCHR, os.makedev(1, 5))
        except OSError:
            if os.geteuid() == 0:
                raise unittest.SkipTest("root without the right to make a device node")
            return "/dev/zero"
    return own


def make_non_file(path, kind, tmp):
    if os.path.lexists(path):
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        else:
            os.unlink(path)
    if kind == "fifo":
        os.mkfifo(path)
    elif kind == "directory":
        os.mkdir(path)
    else:
        os.symlink(zero_device(tmp), path)


class FifoWatch:
    """Holds the read end of a FIFO open (without blocking), so that bytes a
    program wrote into it would stay there to be seen."""

    def __init__(self, path, kind):
        self.fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK) if kind == "fifo" else None

    def written(self):
        if self.fd is None:
            return b""
        try:
            return os.read(self.fd, 65536)
        except BlockingIOError:
            return b""

    def close(self):
        if self.fd is not None:
            os.close(self.fd)


class NonFileChecks:
    def assert_still_there(self, path, kind, watch):
        st = os.lstat(path)
        if kind == "fifo":
            self.assertTrue(stat.S_ISFIFO(st.st_mode), "the FIFO was replaced")
        elif kind == "directory":
            self.assertTrue(stat.S_ISDIR(st.st_mode))
            self.assertEqual(os.listdir(path), [])
        else:
            self.assertTrue(stat.S_ISCHR(os.stat(path).st_mode), "the device was replaced")
        self.assertEqual(watch.written(), b"", "bytes were written through the FIFO")
        base = os.path.basename(path)
        left = [n for n in os.listdir(os.path.dirname(path)) if n.startswith("." + base + ".")]
        self.assertEqual(left, [], "temporary files left beside it")

    def assert_bounded_memory(self, peak_before):
        """The largest child so far is only known as a running maximum: a
        case is to blame when it raised that maximum past the bound."""
        peak = children_peak_kb()
        if peak > peak_before:
            self.assertLess(peak, memory_bound(MAX_RSS_KB), "the program grew to %d KB" % peak)


class DoorFiles(NonFileChecks, unittest.TestCase):
    def run_case(self, name, where, outcome, kind):
        with tempfile.TemporaryDirectory() as tmp:
            bbs = LinerBbs(tmp)
            folder = {"door": bbs.door_dir, "node": bbs.bbs.node_dir, "ra": bbs.bbs.ra_dir}[where]
            path = os.path.join(folder, name)
            make_non_file(path, kind, tmp)
            exitinfo = None if name == "EXITINFO.BBS" else bbs.bbs.read_exitinfo()
            watch = FifoWatch(path, kind)
            peak = children_peak_kb()
            try:
                with bbs.start(timeout=HANG) as run:
                    if outcome[0] == "code":
                        code = run.wait_exit(HANG)
                        self.assertEqual(code, outcome[1])
                    else:
                        run.wait_menu(timeout=HANG)
                        code = run.quit(timeout=HANG)
                        self.assertEqual(code, 5 if outcome[0] == "save fails" else 0)
                    caller_bytes = len(run.line.raw())
                self.assertLess(caller_bytes, MAX_CALLER_BYTES)
                self.assert_still_there(path, kind, watch)
            finally:
                watch.close()
            self.assert_bounded_memory(peak)

            log = "" if name == "RA.LOG" else bbs.log()
            if outcome[0] == "menu":
                if name != "RA.LOG":
                    self.assertIn("LINER: Liner succesfully terminated.", log)
            elif outcome[0] == "save fails":
                self.assertRegex(log, r"Runtime error 5 at [0-9A-F]{4}:[0-9A-F]{4} within door")
                self.assertNotIn("LINER: Liner succesfully terminated.", log)
                why = "is a link" if kind == "zero link" else "is not a plain file"
                self.assertIn("%s %s: not saved" % (path, why), log)
            elif outcome[1] in LOG_LINES:
                self.assertIn(LOG_LINES[outcome[1]], log)
            else:
                # The door never opened: nothing logged, nothing handed back.
                self.assertNotIn("LINER:", log)
            if name == "EXITINFO.BBS" or name == "CONFIG.RA":
                if exitinfo is not None:
                    self.assertEqual(bbs.bbs.read_exitinfo(), exitinfo)
            else:
                # The call went back to the BBS.
                self.assertEqual(len(bbs.bbs.read_exitinfo()), 2363)
            # The data files the run did not save are as they were: none.
            if outcome[0] != "menu" and name not in ("TESKORN.DAT", "TESKORN.USR"):
                self.assertIsNone(bbs.dat())
                self.assertIsNone(bbs.usr())

    def test_each_file_as_each_kind_of_non_file(self):
        for name, where, outcome in CASES:
            for kind in KINDS:
                with self.subTest(file=name, kind=kind):
                    self.run_case(name, where, outcome, kind)


class LinercfgFile(NonFileChecks, unittest.TestCase):
    """linercfg's TESKORN.CFG: the program neither waits on it nor writes
    through it, whatever it then tells the sysop."""

    def test_config_file_as_each_kind_of_non_file(self):
        binary = os.path.join(os.environ.get("LINER_BIN", "build/bin"), "linercfg")
        for kind in KINDS:
            with self.subTest(kind=kind), tempfile.TemporaryDirectory() as tmp:
                path = os.path.join(tmp, "TESKORN.CFG")
                make_non_file(path, kind, tmp)
                watch = FifoWatch(path, kind)
                peak = children_peak_kb()
                try:
                    with Door([binary], cwd=tmp, timeout=HANG) as cfg:
                        # The form, or whatever linercfg says before it ends.
                        cfg.local.wait_for(lambda s: not cfg.running() or
                                           "Dravnik Liner" in s.rows()[0], HANG)
                        if cfg.running():
                            cfg.local.wait_quiet(0.2)
                            cfg.send_local(b"\x1b")
                        cfg.wait_exit(HANG)
                    self.assert_still_there(path, kind, watch)
                finally:
                    watch.close()
                self.assert_bounded_memory(peak)


if __name__ == "__main__":
    unittest.main()
