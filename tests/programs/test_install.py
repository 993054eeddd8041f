"""What a new sysop does first: `make install` from a tree configured
without the tests (GoogleTest and Python not even looked for), the
installed files, the sysop's first local call from the sample DOOR32.SYS in
a terminal, `make uninstall`; and the package lists the Makefile uses and
the docs quote."""

import fcntl
import os
import pty
import re
import shutil
import struct
import subprocess
import tempfile
import termios
import threading
import unittest

import termharness
from waits import slack
from linerrun import Keys, LinerRun, binary
from test_liner_dropfiles import LINE_FD, door32

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.path.join(HERE, "..", ".."))
SAMPLE_DOOR = os.path.join(SOURCE, "sample", "door")
SAMPLES = ("LINER.ANS", "TESKORN.CFG", "TESKORN.DAT", "TESKORN.USR", "DOOR32.SYS")


def make(*args, timeout=240):
    """make in the source tree, apart from any make that runs the tests."""
    env = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
    return subprocess.run(["make", "-s", "-C", SOURCE] + list(args), capture_output=True,
                          timeout=timeout, env=env)


def launcher():
    """The compiler launcher (ccache) of the build the tests run from, so
    that the build with the tests off reuses its objects where it can."""
    cache = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(binary()))),
                         "CMakeCache.txt")
    try:
        with open(cache) as f:
            m = re.search(r"^CMAKE_CXX_COMPILER_LAUNCHER:\w+=(.+)$", f.read(), re.M)
    except OSError:
        return ""
    return m.group(1) if m else ""


def section_names(path):
    """The section names of a 64-bit little-endian ELF file."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"\x7fELF" and data[4] == 2 and data[5] == 1, path
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
    def header(i):
        return struct.unpack_from("<IIQQQQ", data, shoff + i * shentsize)
    strtab = header(shstrndx)[4]
    names = []
    for i in range(shnum):
        at = strtab + header(i)[0]
        names.append(data[at:data.index(b"\0", at)].decode())
    return names


def files_under(root):
    return sorted(os.path.relpath(os.path.join(d, n), root)
                  for d, dirs, names in os.walk(root) for n in dirs + names)


class SysopTerminal:
    """A program run in the sysop's own terminal: a pty that is its
    standard input, output and error and its controlling terminal, with
    DOOR_CONSOLE unset, as a shell starts a command."""

    def __init__(self, argv, cwd):
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        env = {k: v for k, v in os.environ.items()
               if k not in ("DOOR_CONSOLE", "RA", "LINES", "COLUMNS")
               and not k.startswith("FOSSIL_COM")}
        tinfo = termharness._terminfo_dir()
        if tinfo:
            env.update(TERMINFO=tinfo, TERM="pyte-xterm")
        else:
            env["TERM"] = "xterm-256color"
        self.master, self.slave = master, slave
        self.screen = termharness.Screen(80, 25, termharness.utf8_decoder(), 10)
        # The terminal's modes as the program finds them: read before it
        # starts, since it sets its own at once.
        self.modes = termios.tcgetattr(slave)
        self.proc = subprocess.Popen(
            argv, cwd=cwd, env=env, stdin=slave, stdout=slave, stderr=slave,
            start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            try:
                data = os.read(self.master, 65536)
            except OSError:
                data = b""
            if not data:
                self.screen._close()
                return
            self.screen._feed(data)

    def keys(self, *keys):
        for k in keys:
            os.write(self.master, k)

    def wait_exit(self, timeout):
        return self.proc.wait(timeout=slack(timeout))

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        os.close(self.slave)
        os.close(self.master)


def first_call(test, door_dir, cwd, liner):
    """The guide's first call: the door directory's liner with -L and the
    sample DOOR32.SYS, typed in the sysop's terminal. The wall and the menu
    come up there; Quit leaves the terminal as it was."""
    drop = os.path.join(SAMPLE_DOOR, "DOOR32.SYS")
    with open(drop, "rb") as f:
        before = f.read()
    run = SysopTerminal([liner, "-L", "-D", drop], cwd)
    try:
        s = run.screen
        s.wait_for("the one-liner wall")
        s.wait_for(lambda s: "[▲],[▼],[ENTER]" in s.text() and "Write Line" in s.text())
        run.keys(Keys.UP)
        s.wait_for(lambda s: "Quit" in s.text())
        run.keys(Keys.ENTER)
        test.assertEqual(run.wait_exit(15), 0)
        test.assertEqual(termios.tcgetattr(run.slave)[:4], run.modes[:4])
    finally:
        run.close()
    with open(os.path.join(door_dir, "LINER.LOG"), "rb") as f:
        test.assertIn(b"LINER: Liner succesfully terminated.", f.read())
    with open(drop, "rb") as f:
        test.assertEqual(f.read(), before)


class FirstCall(unittest.TestCase):
    def test_sample_drop_file_shows_the_wall_in_the_sysops_terminal(self):
        with tempfile.TemporaryDirectory() as tmp:
            door_dir = os.path.join(tmp, "doors", "liner")
            home = os.path.join(tmp, "home")
            os.makedirs(door_dir)
            os.makedirs(home)
            os.symlink(os.path.abspath(binary()), os.path.join(door_dir, "liner"))
            for name in ("LINER.ANS", "TESKORN.CFG"):
                shutil.copy(os.path.join(SAMPLE_DOOR, name), door_dir)
            first_call(self, door_dir, home, os.path.join(door_dir, "liner"))
            # Nothing written outside the door directory.
            self.assertEqual(os.listdir(home), [])


class Install(unittest.TestCase):
    def test_install_with_the_tests_off_then_uninstall(self):
        with tempfile.TemporaryDirectory() as tmp:
            build = os.path.join(tmp, "build")
            dest = os.path.join(tmp, "dest")
            prefix = os.path.join(dest, "opt", "bbs")
            # A directory that was there before: install uses it, uninstall
            # leaves it.
            os.makedirs(os.path.join(prefix, "bin"))
            with open(os.path.join(prefix, "bin", "other"), "w") as f:
                f.write("not ours\n")
            args = ["CMAKE_ARGS=-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON "
                    "-DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON"
                    + (" -DCMAKE_CXX_COMPILER_LAUNCHER=" + launcher() if launcher() else ""),
                    "BUILD=" + build, "JOBS=4", "PREFIX=/opt/bbs", "DESTDIR=" + dest]
            proc = make("install", *args)
            self.assertEqual(proc.returncode, 0, proc.stderr.decode())
            with open(os.path.join(build, "CMakeCache.txt")) as f:
                self.assertIn("BUILD_TESTING:BOOL=OFF", f.read())
            self.assertFalse(os.path.exists(os.path.join(build, "tests")))

            for name in ("liner", "linercfg"):
                path = os.path.join(prefix, "bin", name)
                self.assertTrue(os.access(path, os.X_OK), path)
                self.assertNotIn(".symtab", section_names(path))
                self.assertNotIn(".debug_info", section_names(path))
                self.assertIn(".debug_info", section_names(os.path.join(build, "bin", name)))
            for page in ("liner.1", "linercfg.1"):
                with open(os.path.join(prefix, "share", "man", "man1", page)) as f:
                    text = f.read()
                self.assertTrue("/opt/bbs/share/doc/liner/sysop-guide.md" in text, page)
                self.assertFalse("/usr/local/share/doc" in text, page)
            for name in ("sysop-guide.md", "performance.md"):
                with open(os.path.join(prefix, "share", "doc", "liner", name), "rb") as a, \
                        open(os.path.join(SOURCE, "docs", name), "rb") as b:
                    self.assertEqual(a.read(), b.read(), name)
            for name in SAMPLES:
                with open(os.path.join(prefix, "share", "liner", "door", name), "rb") as a, \
                        open(os.path.join(SAMPLE_DOOR, name), "rb") as b:
                    self.assertEqual(a.read(), b.read(), name)

            # A door directory made from the sample as the guide says, and
            # a call on an inherited socket from it.
            door_dir = os.path.join(tmp, "door")
            node_dir = os.path.join(tmp, "node1")
            os.makedirs(door_dir)
            os.makedirs(node_dir)
            for name in ("LINER.ANS", "TESKORN.CFG"):
                shutil.copy(os.path.join(prefix, "share", "liner", "door", name), door_dir)
            os.symlink(os.path.join(prefix, "bin", "liner"), os.path.join(door_dir, "liner"))
            with open(os.path.join(node_dir, "door32.sys"), "w") as f:
                f.write(door32())
            with LinerRun([os.path.join(door_dir, "liner")], cwd=node_dir, env={"RA": None},
                          console=False, line=True, line_fd=LINE_FD) as run:
                run.line.wait_for("Write Line")
                run.keys(Keys.UP)
                run.line.wait_for(lambda s: b"Quit" in s.raw()[-400:])
                run.keys(Keys.ENTER)
                self.assertEqual(run.wait_exit(15), 0)
            with open(os.path.join(door_dir, "LINER.LOG"), "rb") as f:
                self.assertIn(b"LINER: Liner succesfully terminated.", f.read())

            # A second install (as an upgrade does) keeps the first one's
            # list of the directories it made.
            proc = make("install", *args)
            self.assertEqual(proc.returncode, 0, proc.stderr.decode())
            proc = make("uninstall", "PREFIX=/opt/bbs", "DESTDIR=" + dest)
            self.assertEqual(proc.returncode, 0, proc.stderr.decode())
            self.assertEqual(files_under(dest), ["opt", "opt/bbs", "opt/bbs/bin",
                                                 "opt/bbs/bin/other"])
            shutil.rmtree(os.path.join(dest, "opt"))

            # Into a tree where nothing was: uninstall leaves nothing. With
            # STRIP empty the symbols stay, for a packager's debug package.
            proc = make("install", *args, "STRIP=")
            self.assertEqual(proc.returncode, 0, proc.stderr.decode())
            self.assertIn(".debug_info", section_names(os.path.join(prefix, "bin", "liner")))
            proc = make("uninstall", "PREFIX=/opt/bbs", "DESTDIR=" + dest)
            self.assertEqual(proc.returncode, 0, proc.stderr.decode())
            self.assertEqual(files_under(dest), [])


class Packages(unittest.TestCase):
    def test_docs_quote_the_makefiles_package_lists(self):
        proc = make("print-packages")
        self.assertEqual(proc.returncode, 0, proc.stderr.decode())
        lists = dict(line.split(":", 1) for line in proc.stdout.decode().splitlines())
        self.assertEqual(sorted(lists), ["demo", "programs", "tests"])
        self.assertIn("libinih-dev", lists["programs"].split())
        for doc in ("README.md", os.path.join("docs", "sysop-guide.md")):
            with open(os.path.join(SOURCE, doc)) as f:
                text = " ".join(f.read().split())
            for purpose in ("programs", "tests"):
                quoted = "`%s`" % " ".join(lists[purpose].split())
                self.assertTrue(quoted in text, (doc, quoted))


if __name__ == "__main__":
    unittest.main()
