"""The real liner started as today's boards start a native door: from a
text drop file (DOOR32.SYS, DOOR.SYS, DORINFO1.DEF), with no Remote Access
file anywhere, the caller on an inherited socket or on standard input and
output under a pty; and the liner's command line.

Each call writes a line signed with the drop file's handle (or name), quits,
and leaves the wall, the writer list and the door's own log (LINER.LOG);
the drop file is left as it was and no EXITINFO.BBS appears.
"""

import os
import re
import socket
import subprocess
import tempfile
import unittest

import linerfiles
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


def dorinfo(port="COM1", speed="38400 BAUD,N,8,1", first="Probe", last="Caller", minutes=240):
    return "\r\n".join(["Magicka BBS", "Sysop", "", port, speed, "0", first, last, "Nowhere",
                        "1", "10", str(minutes), "-1"]) + "\r\n"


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
