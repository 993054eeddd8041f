"""The real liner started as today's boards start a native door: from a
text drop file (DOOR32.SYS, DOOR.SYS, DORINFO1.DEF), with no Remote Access
file anywhere, the caller on an inherited socket or on standard input and
output under a pty; and the liner's command line.

Each call writes a line signed with the drop file's handle (or name), quits,
and leaves the wall, the writer list and the door's own log (LINER.LOG);
the drop file is left as it was and no EXITINFO.BBS appears.
"""

import fcntl
import os
import pty
import re
import socket
import subprocess
import sys
import termios
import threading
import tempfile
import time
import unittest

import linerfiles
import linerrun
import termharness
from linerrun import BACKDROP, TEST_CONFIG, Keys, LinerRun, binary, faketime_library

LINE_FD = 37  # the descriptor the board hands the caller's socket over at


def door32(comm=2, handle=LINE_FD, name="Probe Caller", alias="probeuser", minutes=240,
           emulation=1, node=1):
    return "\r\n".join([str(comm), str(handle), "38400", "Magicka 0.9", "1", name, alias,
                        "10", str(minutes), str(emulation), str(node)]) + "\r\n"


def door_sys(port="COM1:", speed="38400", name="Ann Smith", alias="annie", minutes=240, node=2):
    lines = [""] * 52
    for n, v in {1: port, 2: speed, 3: "8", 4: str(node), 5: speed, 10: name, 11: "Leeds",
                 15: "10", 18: str(minutes * 60), 19: str(minutes), 20: "GR", 21: "25",
                 36: alias}.items():
        lines[n - 1] = v
    return "\r\n".join(lines) + "\r\n"


def dorinfo(port="COM1", speed="38400 BAUD,N,8,1", first="Probe", last="Caller", minutes=240,
            graphics="1"):
    return "\r\n".join(["Magicka BBS", "Sysop", "", port, speed, "0", first, last, "Nowhere",
                        graphics, "10", str(minutes), "-1"]) + "\r\n"


class Board:
    """A board's layout: a door directory with the liner and its files, a
    node directory for the drop files, no Remote Access file anywhere."""

    def __init__(self, root):
        self.root = root
        self.door_dir = os.path.join(root, "doors", "liner")
        self.node_dir = os.path.join(root, "node1")
        os.makedirs(self.door_dir)
        os.makedirs(self.node_dir)
        os.symlink(os.path.abspath(binary()), os.path.join(self.door_dir, "liner"))
        self.put("TESKORN.CFG", linerfiles.config(**TEST_CONFIG))
        self.put("LINER.ANS", BACKDROP)

    def put(self, name, data, where=None):
        with open(os.path.join(where or self.door_dir, name), "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode("cp437"))

    def drop(self, name, text):
        self.put(name, text, self.node_dir)
        return os.path.join(self.node_dir, name)

    def get(self, name, where=None):
        path = os.path.join(where or self.door_dir, name)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def log(self):
        data = self.get("LINER.LOG")
        return data.decode("cp437") if data else ""

    def start(self, args=(), cwd=None, line=True, line_fd=None, speed=1, env=None, **kw):
        full = {"RA": None}
        lib = faketime_library()
        if speed > 1 and lib:
            full.update(LD_PRELOAD=lib, FAKETIME="+0 x%d" % speed)
        full.update(env or {})
        return LinerRun([os.path.join(self.door_dir, "liner")] + list(args),
                        cwd=cwd or self.node_dir, env=full, line=line, line_fd=line_fd,
                        name_line=False, **dict(dict(console=False), **kw))


class DropFileCalls(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.board = Board(self.tmp.name)

    def tearDown(self):
        self.tmp.cleanup()

    def write_and_quit(self, run, sign):
        run.wait_menu()
        run.write_line((b"h", b"i"), sign)
        return run.quit()

    def assert_call_saved(self, author, node, drop_path, drop_before):
        wall = linerfiles.wall_lines(self.board.get("TESKORN.DAT"))
        self.assertEqual(wall[0][:2], (author, b"hi"))
        self.assertEqual(linerfiles.writer_entries(self.board.get("TESKORN.USR")), [(author, 1)])
        self.assertRegex(self.board.log(),
                         r"^> \d\d-\w\w\w \d\d:\d\d:\d\d RA%02d LINER: Liner succesfully "
                         r"terminated\.\r\n$" % node)
        with open(drop_path, "rb") as f:
            self.assertEqual(f.read(), drop_before)
        for d in (self.board.node_dir, self.board.door_dir):
            self.assertNotIn("EXITINFO.BBS", [n.upper() for n in os.listdir(d)])

    def test_door32_telnet_socket_at_the_descriptor_it_names(self):
        text = door32()
        path = self.board.drop("door32.sys", text)
        with self.board.start(["-D", path], line_fd=LINE_FD) as run:
            # The line speaks telnet: a request to enable an option is refused.
            run.send_line(b"\xff\xfb\x1f")  # IAC WILL NAWS
            run.wait_bytes(b"\xff\xfe\x1f")  # IAC DONT NAWS
            self.assertEqual(self.write_and_quit(run, b"h"), 0)
        self.assert_call_saved(b"probeuser", 1, path, text.encode())

    def test_own_telnet_asks_for_character_mode(self):
        # A client that nobody negotiated with: the door offers ECHO and
        # SUPPRESS-GO-AHEAD first; the client agrees as telnet does and
        # sends Enter as CR NUL. Behind a board (no option) the door's
        # first bytes are today's, with no negotiation.
        text = door32()
        path = self.board.drop("door32.sys", text)
        with self.board.start(["--own-telnet"], line_fd=LINE_FD) as run:
            run.wait_bytes(b"\xff\xfb\x01\xff\xfb\x03")
            self.assertTrue(run.line.raw().startswith(b"\xff\xfb\x01\xff\xfb\x03"))
            run.send_line(b"\xff\xfd\x01\xff\xfd\x03")
            run.wait_menu()
            run.send_line(b"\r\x00")
            run.wait_bytes(b"CURRENT COLOR")
            run.send_line(b"hi\r\x00")
            run.wait_bytes(b"bort")
            run.keys(b"s")
            run.wait_bytes(b"nonymous")
            run.keys(b"n")
            run.wait_menu()
            self.assertEqual(run.quit(), 0)
            owned = run.line.raw()
        # Agreement costs no answer: the offer was the only negotiation.
        self.assertEqual(owned.count(b"\xff"), 2)
        self.assert_call_saved(b"Probe Caller", 1, path, text.encode())
        for name in ("LINER.LOG", "TESKORN.DAT", "TESKORN.USR"):
            os.unlink(os.path.join(self.board.door_dir, name))
        with self.board.start(line_fd=LINE_FD) as run:
            run.wait_menu()
            self.assertEqual(run.quit(), 0)
            behind = run.line.raw()
        self.assertNotIn(b"\xff", behind)
        self.assertEqual(owned[6:6 + 200], behind[:200])

    def test_connect_makes_the_callers_line(self):
        # ENiGMA's io: socket: the board listens on a local port, the door
        # connects; the bytes pass as they are (no telnet), and auto's
        # probe is answered through the connection.
        text = door32(handle=-1)
        path = self.board.drop("door32.sys", text)
        for host in ("127.0.0.1", "localhost"):
            with self.subTest(host):
                listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                listener.bind(("127.0.0.1", 0))
                listener.listen(1)
                address = "%s:%d" % (host, listener.getsockname()[1])
                with self.board.start(["--connect", address, "--charset", "auto"], line="listen",
                                      line_listener=listener, line_answers=True,
                                      line_decode=termharness.utf8_decoder()) as run:
                    self.assertEqual(self.write_and_quit(run, b"h"), 0)
                    raw = run.line.raw()
                self.assertTrue(raw.startswith(b"\r\xc3\xa9\x1b[6n"))
                self.assertIn("▲".encode(), raw)  # the key prompt's arrow in UTF-8
                self.assertNotIn(b"\xff", raw)
                self.assert_call_saved(b"probeuser", 1, path, text.encode())
                for name in ("LINER.LOG", "TESKORN.DAT", "TESKORN.USR"):
                    os.unlink(os.path.join(self.board.door_dir, name))

    def test_a_bare_telnet_client_on_the_doors_own_socket(self):
        # A telnet client in a terminal of its own connects to a listener
        # that hands the socket to the door unnegotiated: Debian's telnet
        # where it is installed (make test installs it), else
        # tests/tools/telnetclient.py, which behaves as it does. With
        # --own-telnet the client is in character mode with its echo off
        # once the menu is up, and Enter opens the editor.
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        master, slave = pty.openpty()
        port = str(listener.getsockname()[1])
        if os.path.exists("/usr/bin/telnet"):
            argv = ["/usr/bin/telnet", "127.0.0.1", port]
        else:
            argv = [sys.executable, os.path.join(os.path.dirname(termharness.__file__),
                                                 "telnetclient.py"), port]
        client = subprocess.Popen(
            argv, stdin=slave, stdout=slave, stderr=subprocess.DEVNULL, start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(slave)
        screen = termharness.Screen(80, 25, linerrun.CALLER_DECODE, 10,
                                    screen=linerrun.CALLER_SCREEN)

        def read_client():
            while True:
                try:
                    data = os.read(master, 65536)
                except OSError:
                    data = b""
                if not data:
                    screen._close()
                    return
                screen._feed(data)

        try:
            listener.settimeout(10)
            conn, _ = listener.accept()
            listener.close()
            os.dup2(conn.fileno(), LINE_FD, inheritable=True)
            conn.close()
            threading.Thread(target=read_client, daemon=True).start()
            text = door32()
            self.board.drop("door32.sys", text)
            with self.board.start(["--own-telnet"], line=False, pass_fds=[LINE_FD]) as run:
                os.close(LINE_FD)
                screen.wait_for("Write Line")
                modes = termios.tcgetattr(master)
                self.assertFalse(modes[3] & termios.ECHO)
                self.assertFalse(modes[3] & termios.ICANON)
                os.write(master, b"\r")
                screen.wait_for("CURRENT COLOR")
                os.write(master, b"\x1b")  # Esc leaves the editor
                time.sleep(0.3)
                run.signal(15)
                self.assertEqual(run.wait_exit(15), 0)
        finally:
            client.kill()
            client.wait()
            os.close(master)

    def test_door32_found_in_the_current_directory_without_options(self):
        text = door32(node=4)
        path = self.board.drop("door32.sys", text)
        with self.board.start(line_fd=LINE_FD) as run:
            self.assertEqual(self.write_and_quit(run, b"n"), 0)
        self.assert_call_saved(b"Probe Caller", 4, path, text.encode())

    def test_door_sys_caller_on_a_pty_relayed_by_the_board(self):
        text = door_sys()
        path = self.board.drop("door.sys", text)
        with self.board.start(line="pty") as run:
            self.assertEqual(self.write_and_quit(run, b"h"), 0)
            # Raw mode: the door's CR LF reached the relay unchanged.
            self.assertNotIn(b"\r\r\n", run.line.raw())
        self.assert_call_saved(b"annie", 2, path, text.encode())

    def test_door32_under_a_pty_the_board_relays(self):
        # ENiGMA writes -1 as the handle; Magicka's stdio mode names its own
        # socket, which stays open at that descriptor: the relayed pty on
        # standard input and output is the line either way, the socket is
        # left alone.
        for handle in (-1, LINE_FD):
            with self.subTest(handle=handle):
                path = self.board.drop("door32.sys", door32(handle=handle))
                board_end, door_end = socket.socketpair()
                os.dup2(door_end.fileno(), LINE_FD, inheritable=True)
                door_end.close()
                try:
                    with self.board.start(line="pty", pass_fds=[LINE_FD]) as run:
                        self.assertEqual(self.write_and_quit(run, b"h"), 0)
                finally:
                    os.close(LINE_FD)
                # The door has ended: its copy is closed, and nothing came
                # before the end.
                board_end.settimeout(5)
                self.assertEqual(board_end.recv(100), b"")
                board_end.close()
                os.unlink(os.path.join(self.board.door_dir, "LINER.LOG"))
                os.unlink(os.path.join(self.board.door_dir, "TESKORN.DAT"))
                os.unlink(os.path.join(self.board.door_dir, "TESKORN.USR"))
                os.unlink(path)

    def test_dorinfo1_def_alone(self):
        text = dorinfo()
        path = self.board.drop("DORINFO1.DEF", text)
        with self.board.start(line="pty") as run:
            self.assertEqual(self.write_and_quit(run, b"h"), 0)
        # DORINFO1.DEF has no handle: the name signs for it.
        self.assert_call_saved(b"Probe Caller", 1, path, text.encode())

    def test_dorinfo1_def_graphics_2_is_ansi(self):
        # ENiGMA writes 2 for its ANSI callers: no AVATAR code reaches them.
        text = dorinfo(graphics="2")
        path = self.board.drop("DORINFO1.DEF", text)
        with self.board.start(line="pty") as run:
            self.assertEqual(self.write_and_quit(run, b"h"), 0)
            raw = run.line.raw()
        self.assertNotIn(b"\x16", raw)
        self.assertIn(b"\x1b[2J", raw)
        self.assert_call_saved(b"Probe Caller", 1, path, text.encode())

    def test_dropfile_in_another_directory_with_node_and_socket_options(self):
        text = door32(comm=2, handle=99, node=3)
        path = self.board.drop("DOOR32.SYS", text)
        elsewhere = os.path.join(self.tmp.name, "elsewhere")
        os.makedirs(elsewhere)
        with self.board.start(["--dropfile", path, "-n", "9", "--socket", str(LINE_FD)],
                              cwd=elsewhere, line_fd=LINE_FD) as run:
            self.assertEqual(self.write_and_quit(run, b"h"), 0)
        self.assert_call_saved(b"probeuser", 9, path, text.encode())
        self.assertEqual(os.listdir(elsewhere), [])

    def test_minutes_count_down_from_the_drop_file(self):
        if not faketime_library():
            self.skipTest("faketime is not installed")
        self.board.drop("door32.sys", door32(minutes=4))
        with self.board.start(line_fd=LINE_FD, speed=60) as run:
            run.wait_menu()
            for left in (3, 2, 1):
                run.wait_bytes(b"WARNING -- Time remaining: %d minutes!" % left, timeout=20)
            run.wait_bytes(b"Sorry, daily time limit exceeded", timeout=20)
            self.assertEqual(run.wait_exit(20), 0)
        self.assertIsNone(self.board.get("TESKORN.DAT"))

    def test_carrier_loss_ends_the_door(self):
        for kind in ("socket", "pty"):
            with self.subTest(kind):
                if kind == "socket":
                    self.board.drop("door32.sys", door32())
                    run = self.board.start(line_fd=LINE_FD)
                else:
                    os.unlink(os.path.join(self.board.node_dir, "door32.sys"))
                    self.board.drop("door.sys", door_sys(node=1))
                    run = self.board.start(line="pty")
                with run:
                    run.wait_menu()
                    run.close_line()
                    self.assertEqual(run.wait_exit(15), 0)
                self.assertTrue(self.board.log().endswith("RA01 Carrier lost.\r\n"),
                                self.board.log())
                os.unlink(os.path.join(self.board.door_dir, "LINER.LOG"))

    def test_local_call(self):
        # -L over a remote drop file, and DOOR32.SYS comm type 0: the door
        # runs on the console alone.
        for args, text in ((["-L"], door32()), ([], door32(comm=0, handle=0))):
            with self.subTest(args=args):
                path = self.board.drop("door32.sys", text)
                with self.board.start(args, line=False, console=True) as run:
                    run.local.wait_for("Write Line")
                    run.signal(15)
                    self.assertEqual(run.wait_exit(15), 0)
                self.assertEqual(self.board.get("TESKORN.DAT"), None)
                os.unlink(path)

    def test_comm_type_0_on_a_boards_pty_is_a_call(self):
        # Synchronet's stdio door: DOOR32.SYS comm type 0, handle -1, the
        # caller on the pty the board relays, a terminal type terminfo does
        # not know. The sysop's console is a terminal of its own.
        text = door32(comm=0, handle=-1)
        path = self.board.drop("DOOR32.SYS", text)
        with self.board.start(line="pty", console=True, env={"TERM": "pc3"}) as run:
            self.assertEqual(self.write_and_quit(run, b"h"), 0)
        self.assert_call_saved(b"probeuser", 1, path, text.encode())
        os.unlink(os.path.join(self.board.door_dir, "LINER.LOG"))
        for name in ("TESKORN.DAT", "TESKORN.USR"):
            os.unlink(os.path.join(self.board.door_dir, name))
        # A hang-up on that call ends it within a second.
        with self.board.start(line="pty", console=True, env={"TERM": "pc3"}) as run:
            run.wait_menu()
            sent = time.monotonic()
            run.signal(1)
            self.assertEqual(run.wait_exit(15), 0)
            self.assertLess(time.monotonic() - sent, 1.0)
        self.assertTrue(self.board.log().endswith("RA01 Carrier lost.\r\n"), self.board.log())

    def test_comm_type_0_with_L_is_local_and_an_unknown_term_draws(self):
        path = self.board.drop("DOOR32.SYS", door32(comm=0, handle=-1))
        with self.board.start(["-L"], line="pty", console=True, env={"TERM": "pc3"}) as run:
            run.local.wait_for("Write Line")
            self.assertNotIn(b"Write Line", run.line.raw())
            run.signal(15)
            self.assertEqual(run.wait_exit(15), 0)
            self.assertIn(b"terminal type pc3 is unknown", run.stderr())
        os.unlink(path)

    def test_hangup_ends_a_local_call(self):
        path = self.board.drop("door32.sys", door32(comm=0, handle=0))
        with self.board.start([], line=False, console=True) as run:
            run.local.wait_for("Write Line")
            sent = time.monotonic()
            run.signal(1)
            self.assertEqual(run.wait_exit(15), 0)
            self.assertLess(time.monotonic() - sent, 1.0)
        self.assertTrue(self.board.log().endswith("Hang-up signal.\r\n"), self.board.log())
        os.unlink(path)


class BadStarts(unittest.TestCase):
    """Bad drop files and descriptors: one line on standard error and in the
    log naming the file and the line, exit code 1, nothing else changed."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.board = Board(self.tmp.name)

    def tearDown(self):
        self.tmp.cleanup()

    def run_bad(self, name, data, line_fd=None, args=(), line=False):
        if isinstance(data, str):
            data = data.encode("latin-1")
        path = os.path.join(self.board.node_dir, name)
        if data is not None:
            with open(path, "wb") as f:
                f.write(data)
        files = {n: self.board.get(n) for n in os.listdir(self.board.door_dir)}
        with self.board.start(list(args), line=line, line_fd=line_fd) as run:
            code = run.wait_exit(10)
            err = run.stderr().decode("utf-8")
        self.assertEqual(code, 1, err)
        self.assertEqual(err.count("\n"), 1, err)
        log = self.board.log()
        self.assertEqual(log.count("\r\n"), 1, log)
        os.unlink(os.path.join(self.board.door_dir, "LINER.LOG"))
        after = {n: self.board.get(n) for n in os.listdir(self.board.door_dir)}
        self.assertEqual(after, files)
        return err, log

    def test_bad_drop_files(self):
        ok = door32().split("\r\n")

        def with_line(n, v):
            lines = list(ok)
            lines[n - 1] = v
            return "\r\n".join(lines)

        cases = [
            ("door32.sys", "\r\n".join(ok[:5]), "line 6: missing"),
            ("door32.sys", with_line(9, "lots"), "line 9: the minutes left is not a number"),
            ("door32.sys", with_line(6, "A" * 10000), "line 6: longer than 255 characters"),
            ("door32.sys", with_line(7, "x\x01\x02\x1b[2J"), "line 7: holds control characters"),
            ("door.sys", door_sys().replace("COM1:", "LPT1:"), "line 1: is not a COM port"),
            ("dorinfo1.def", "\x00\xff\xfe" * 50, "line 2: missing"),
        ]
        for name, data, what in cases:
            with self.subTest(what):
                err, log = self.run_bad(name, data, line_fd=LINE_FD, line=True)
                self.assertIn(name + " " + what, err)
                self.assertIn("LINER: ", log)
                self.assertIn(name + " " + what, log)
                os.unlink(os.path.join(self.board.node_dir, name))

    def test_unreadable_drop_files(self):
        path = os.path.join(self.board.node_dir, "door32.sys")
        os.makedirs(path)  # a directory in its place
        err, log = self.run_bad("x", None, args=["-D", path])
        self.assertIn("door32.sys: cannot read the drop file", err)

    def test_descriptors_that_are_no_line(self):
        cases = [
            # comm type 2 with a descriptor that is not open, stdin not a tty
            (door32(handle=250), [], "line 2: descriptor 250 is not an open socket"),
            # a plain file at the named descriptor is no socket
            (door32(handle=0), [], "line 2: descriptor 0 is not an open socket"),
            (door32(), ["-S", "251"], "descriptor 251 (--socket) is not an open socket"),
        ]
        # A local port nobody listens on.
        closed = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        closed.bind(("127.0.0.1", 0))
        port = closed.getsockname()[1]
        closed.close()
        cases.append((door32(), ["--connect", "127.0.0.1:%d" % port],
                      "--connect 127.0.0.1:%d: cannot connect (Connection refused)" % port))
        for text, args, what in cases:
            with self.subTest(what):
                err, log = self.run_bad("door32.sys", text, args=args)
                self.assertIn(what, err)
                self.assertIn(what, log)


class CommandLine(unittest.TestCase):
    def run_liner(self, *args, cwd=None):
        proc = subprocess.run([binary()] + list(args), capture_output=True, timeout=10,
                              cwd=cwd, env=dict(os.environ, DOOR_CONSOLE="none"))
        return proc.returncode, proc.stdout.decode(), proc.stderr.decode()

    def test_help_and_version(self):
        for args in (["-h"], ["--help"], ["-D", "x", "--help"]):
            with self.subTest(args):
                code, out, err = self.run_liner(*args)
                self.assertEqual((code, err), (0, ""))
                self.assertTrue(out.startswith("Usage: liner "))
                for opt in ("--dropfile", "--node", "--socket", "--local", "--version"):
                    self.assertIn(opt, out)
                # It fits an 80-column terminal without wrapping.
                self.assertEqual([l for l in out.splitlines() if len(l) > 79], [])
        for args in (["-V"], ["--version"]):
            code, out, err = self.run_liner(*args)
            self.assertEqual((code, err), (0, ""))
            self.assertRegex(out, r"^liner \d+\.\d+\.\d+\n$")

    def test_bad_uses(self):
        cases = [
            (["-x"], "unknown option '-x'"),
            (["--frobnicate"], "unknown option '--frobnicate'"),
            (["-D"], "option '-D' needs a value"),
            (["--dropfile="], "option '--dropfile' needs a drop file"),
            (["-N", "0"], "bad node number '0' for '-N' (1-255)"),
            (["--node", "256"], "bad node number '256' for '--node' (1-255)"),
            (["-n", "two"], "bad node number 'two' for '-n' (1-255)"),
            (["-S", "-1"], "bad descriptor '-1' for '-S'"),
            (["--socket=x9"], "bad descriptor 'x9' for '--socket'"),
            (["--local=yes"], "option '--local' takes no value"),
            (["-Lx"], "unknown option '-Lx'"),
            (["door32.sys"], "unexpected argument 'door32.sys'"),
            (["--connect", "10.0.0.1:23"], "bad address '10.0.0.1:23' for '--connect' "
             "(HOST:PORT on this machine: localhost, 127.0.0.1 or ::1)"),
            (["--connect=localhost"], "bad address 'localhost' for '--connect' "
             "(HOST:PORT on this machine: localhost, 127.0.0.1 or ::1)"),
            (["--own-telnet=1"], "option '--own-telnet' takes no value"),
        ]
        with tempfile.TemporaryDirectory() as empty:
            for args, message in cases:
                with self.subTest(args):
                    code, out, err = self.run_liner(*args, cwd=empty)
                    self.assertEqual(code, 2)
                    self.assertEqual(out, "")
                    # The message, then the usage as --help starts with it.
                    usage = self.run_liner("--help")[1].split("\n\n")[0]
                    self.assertEqual(err, "liner: %s\n%s\n" % (message, usage))
                    self.assertTrue(usage.startswith("Usage: liner "))
                    # Nothing else ran: no log, no files.
                    self.assertEqual(os.listdir(empty), [])

    def test_letters_in_either_case(self):
        # The drop file is bad on purpose: its log line shows which node the
        # options chose, and the door stops before it needs a line.
        with tempfile.TemporaryDirectory() as tmp:
            board = Board(tmp)
            path = board.drop("door32.sys", door32(comm=0, handle=0, node=2, minutes="x"))
            for args in (["-d", path, "-n", "5", "-l"], ["-D" + path, "-N5", "-L"],
                         ["--dropfile=" + path, "--node=5"]):
                with self.subTest(args), board.start(args, line=False) as run:
                    self.assertEqual(run.wait_exit(15), 1)
                self.assertRegex(board.log(), r"^> .* RA05 LINER: .*line 9")
                os.unlink(os.path.join(board.door_dir, "LINER.LOG"))


if __name__ == "__main__":
    unittest.main()
