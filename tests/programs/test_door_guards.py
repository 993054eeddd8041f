"""The door's guards against its own machine, with the real liner: a caller's
name through the command keys' macros reaches the sysop's program as one
argument per macro; the termination signals a BBS or an operator may send
(SIGQUIT, SIGUSR1, SIGUSR2, like SIGTERM) give both terminals back and hand
the call back; a file-size limit during the Quit save is a run-time error
with the call handed back and no file left behind; a telnet caller who
floods negotiations and never reads costs the door no memory."""

import os
import pty
import select
import signal
import socket
import threading
import tempfile
import termios
import time
import unittest

import linerfiles
from linerrun import LinerBbs
from waits import memory_bound, read_text, wait_until

ALT_F1 = b"\x1b[1;3P"
ALT_F2 = b"\x1b[1;3Q"

# Quotes, a command substitution and options: all of it the last name.
HOSTILE_NAME = "Eve \"$(touch PWNED)\" 'x' -rf --all"


def argv_printer(path, out):
    """A program that writes its name and each argument in brackets, one a
    line, to out."""
    with open(path, "w") as f:
        f.write("#!/bin/sh\n"
                "{ printf '%s\\n' \"$0\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } "
                "> '" + out + "'\n")
    os.chmod(path, 0o755)


def fresh_pty_modes():
    """The modes a pty starts with: what a terminal given back must show."""
    master, slave = pty.openpty()
    try:
        return termios.tcgetattr(slave)
    finally:
        os.close(slave)
        os.close(master)


class CommandKeyArguments(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        root = self.tmp.name
        self.out = os.path.join(root, "argv.out")
        tools = os.path.join(root, "sysop tools")
        os.makedirs(tools)
        self.printer = os.path.join(tools, "show args")
        argv_printer(self.printer, self.out)
        # ALT-F1 names the program by its path (no blank in it: the words of
        # a definition are split at blanks); ALT-F2 names it through *C.
        plain = os.path.join(root, "showargs")
        os.symlink(self.printer, plain)
        self.plain = plain
        self.bbs = LinerBbs(root, exitinfo=dict(user_name=HOSTILE_NAME),
                            bbs_config=dict(alt_f=[plain + " *F *L *N --name=*F/*L",
                                                   "*C *L"]))

    def tearDown(self):
        self.tmp.cleanup()

    def test_each_macro_is_one_argument(self):
        node = self.bbs.bbs.node_dir
        with self.bbs.start(speed=1, console=True, env=dict(COMSPEC=self.printer)) as run:
            run.wait_menu()
            run.send_local(ALT_F1)
            wait_until(lambda: read_text(self.out).endswith("\n") and "--name" in
                       read_text(self.out), what="the program's output")
            self.assertEqual(read_text(self.out).splitlines(), [
                self.plain, "[Eve]", "[\"$(touch PWNED)\" 'x' -rf --all]", "[1]",
                "[--name=Eve/\"$(touch PWNED)\" 'x' -rf --all]"])
            os.unlink(self.out)
            # The command processor's path holds blanks: still one program.
            run.send_local(ALT_F2)
            wait_until(lambda: read_text(self.out).count("\n") == 2, what="the second run")
            self.assertEqual(read_text(self.out).splitlines(), [
                self.printer, "[\"$(touch PWNED)\" 'x' -rf --all]"])
            run.mark()
            code = run.quit()
        self.assertEqual(code, 0)
        for d in (node, self.tmp.name, self.bbs.door_dir):
            self.assertNotIn("PWNED", os.listdir(d))


class TerminationSignals(unittest.TestCase):
    """The console on a pty, the caller on a pty that is the door's standard
    input and output: both are raw while the door runs, and as they were
    after each of the signals; the call goes back to the BBS."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.tmp.cleanup()

    def test_signals_end_like_sigterm(self):
        cooked = fresh_pty_modes()
        for sig in (signal.SIGTERM, signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2):
            with self.subTest(signal.Signals(sig).name):
                bbs = LinerBbs(os.path.join(self.tmp.name, str(sig)))
                with bbs.start(speed=1, console=True, line="pty",
                               env=dict(FOSSIL_COM1="stdio")) as run:
                    run.wait_menu()
                    line_modes = lambda: termios.tcgetattr(run._line_master)
                    self.assertFalse(run.local_modes()[3] & termios.ECHO, "console raw")
                    self.assertFalse(line_modes()[3] & termios.ECHO, "line raw")
                    self.assertIsNotNone(bbs.bbs.find("USERDOES.1"))
                    # What the door writes back at the end is what is here.
                    os.unlink(bbs.bbs.exitinfo_path)
                    run.signal(sig)
                    code = run.wait_exit(15)
                    self.assertEqual(code, 0)
                    self.assertEqual(run.local_modes(), cooked)
                    self.assertEqual(line_modes(), cooked)
                self.assertEqual(len(bbs.bbs.read_exitinfo()), 2363)
                self.assertIsNone(bbs.bbs.find("USERDOES.1"))
                self.assertNotIn("Runtime error", bbs.log())
                self.assertIsNone(bbs.dat())


class FileSizeLimit(unittest.TestCase):
    """A file-size limit below the writer list's 64600 bytes and above
    EXITINFO.BBS's 2363: the Quit save fails with a disk write error, the
    old files stay whole and no new file is left in the door directory."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.tmp.cleanup()

    def test_quit_save_past_the_limit(self):
        # 3000 bytes stops the wall (3276 bytes), 10000 the writer list.
        for limit in (3000, 10000):
            with self.subTest(limit=limit):
                bbs = LinerBbs(os.path.join(self.tmp.name, str(limit)),
                               wall=[linerfiles.line("An old line", 3, "Jane Roe")],
                               writers=[("Jane Roe", 4)])
                dat, usr = bbs.dat(), bbs.usr()
                files = sorted(os.listdir(bbs.door_dir))
                with bbs.start(prefix=("prlimit", "--fsize=%d" % limit, "--")) as run:
                    run.wait_menu()
                    os.unlink(bbs.bbs.exitinfo_path)
                    code = run.quit()
                    err = run.stderr().decode()
                self.assertEqual(code, 101, err)
                self.assertRegex(bbs.log(), r"RA01 Runtime error 101 at [0-9A-F]{4}:[0-9A-F]{4} "
                                 r"within door, back to the BBS\.\r\n$")
                self.assertIn("Runtime error 101 at ", err)
                self.assertNotIn("LINER: Liner succesfully terminated.", bbs.log())
                self.assertEqual(len(bbs.bbs.read_exitinfo()), 2363)
                self.assertIsNone(bbs.bbs.find("USERDOES.1"))
                # No temporary file is left; the wall's times are saved with
                # the wall when the limit lets the wall through.
                after = sorted(os.listdir(bbs.door_dir))
                self.assertEqual([n for n in after if n != "TESKORN.TIM"], files)
                self.assertEqual(bbs.dat(), dat)
                self.assertEqual(bbs.usr(), usr)


def peak_memory_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


class TelnetFlood(unittest.TestCase):
    """A caller who sends 10 MB of DO ECHO / DONT ECHO pairs (each one
    answered) and never reads: the door stops reading while its answers
    cannot go, stays small, and ends as a stalled caller does."""

    PAIRS = b"\xff\xfd\x01\xff\xfe\x01" * (10 * 1024 * 1024 // 6)

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.tmp.cleanup()

    @staticmethod
    def read_until(run, marker, timeout=20):
        got = b""
        end = time.time() + timeout
        fd = run.caller_fd()
        while marker not in got:
            if time.time() > end:
                raise AssertionError("no %r from the door" % marker)
            if select.select([fd], [], [], 0.5)[0]:
                data = os.read(fd, 65536)
                if not data:
                    raise AssertionError("the door hung up before %r" % marker)
                got += data

    def flood(self, run):
        sock = run._sock
        sock.settimeout(0.5)
        stop = threading.Event()
        sent = [0]

        def send():
            view = memoryview(self.PAIRS)
            while sent[0] < len(view) and not stop.is_set():
                try:
                    sent[0] += sock.send(view[sent[0]:sent[0] + 65536])
                except socket.timeout:
                    continue
                except OSError:
                    return
        t = threading.Thread(target=send, daemon=True)
        t.start()
        return stop, t, sent

    def run_flood(self, quit_first):
        bbs = LinerBbs(os.path.join(self.tmp.name, str(quit_first)))
        with bbs.start(speed=30, telnet=True, read_line=False, line_buffer=65536) as run:
            # The caller reads up to the menu (and through Quit's save),
            # and from then on reads nothing.
            self.read_until(run, b"[ENTER]")
            if quit_first:
                run.send_line(b"\x1b[A")
                self.read_until(run, b"[ENTER]")
                run.send_line(b"\r")
                self.read_until(run, b"Thanks for writing")
            stop, sender, sent = self.flood(run)
            peak = 0
            end = time.time() + 60
            while run.running() and time.time() < end:
                try:
                    peak = max(peak, peak_memory_kib(run.proc.pid))
                except OSError:
                    break
                time.sleep(0.05)
            code = run.wait_exit(10)
            stop.set()
            sender.join(2)
        self.assertEqual(code, 0)
        self.assertLess(peak, memory_bound(16 * 1024), "peak memory %d KiB" % peak)
        self.assertIn("Carrier lost.", bbs.log())
        return bbs, sent[0]

    def test_at_the_menu(self):
        self.run_flood(quit_first=False)

    def test_at_quit(self):
        bbs, _ = self.run_flood(quit_first=True)
        self.assertIn("LINER: Liner succesfully terminated.", bbs.log())


if __name__ == "__main__":
    unittest.main()
