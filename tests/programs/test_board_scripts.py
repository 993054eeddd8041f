"""The Magicka scripts of the sysop guide, taken from the guide and started
the way Magicka starts a door: the socket one through the shell with the
node and the caller's socket after it, no terminal and the board's log as
standard output and error; the stdio one without a shell, on a pty the
board relays, with the board's own socket still open beside it."""

import os
import re
import socket
import stat
import tempfile
import unittest

import linerfiles
from linerrun import BACKDROP, TEST_CONFIG, LinerRun, binary
from test_liner_dropfiles import door32, door_sys

HERE = os.path.dirname(os.path.abspath(__file__))
GUIDE = os.path.join(HERE, "..", "..", "docs", "sysop-guide.md")
BOARD_FD = 38  # where the board leaves the caller's socket


def guide_script(name):
    """The shell script the guide gives as /srv/magicka/doors/<name>."""
    with open(GUIDE, encoding="utf-8") as f:
        text = f.read()
    m = re.search(r"```sh\n(#!/bin/sh\n# /srv/magicka/doors/%s .*?)```" % re.escape(name),
                  text, re.S)
    assert m, name
    return m.group(1)


class MagickaScripts(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        root = self.tmp.name
        self.door_dir = os.path.join(root, "doors", "liner")
        self.bbs = os.path.join(root, "magicka")
        os.makedirs(self.door_dir)
        os.makedirs(os.path.join(self.bbs, "node1"))
        os.symlink(os.path.abspath(binary()), os.path.join(self.door_dir, "liner"))
        for name, data in (("TESKORN.CFG", linerfiles.config(**TEST_CONFIG)),
                           ("LINER.ANS", BACKDROP)):
            with open(os.path.join(self.door_dir, name), "wb") as f:
                f.write(data)

    def tearDown(self):
        self.tmp.cleanup()

    def script(self, name):
        text = guide_script(name).replace("/srv/bbs/doors/liner", self.door_dir)
        text = text.replace("/srv/magicka", self.bbs)
        path = os.path.join(self.bbs, name)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, stat.S_IRWXU)
        return path

    def drop(self, name, text):
        with open(os.path.join(self.bbs, "node1", name), "w", newline="") as f:
            f.write(text)

    def call(self, run):
        run.line.wait_for("Write Line")
        run.wait_menu()
        run.keys(b"\x1b[A")
        run.wait_menu()
        run.keys(b"\r")
        self.assertEqual(run.wait_exit(15), 0)
        with open(os.path.join(self.door_dir, "LINER.LOG"), "rb") as f:
            self.assertIn(b"LINER: Liner succesfully terminated.", f.read())

    def test_socket_script_through_the_shell(self):
        script = self.script("liner-socket.sh")
        self.drop("door32.sys", door32(handle=BOARD_FD))
        with LinerRun(["/bin/sh", "-c", "%s 1 %d" % (script, BOARD_FD)], cwd=self.bbs,
                      env={"RA": None}, console=None, line=True,
                      line_fd=BOARD_FD) as run:
            self.call(run)

    def test_stdio_script_on_the_boards_pty(self):
        script = self.script("liner-stdio.sh")
        self.drop("door.sys", door_sys(node=1))
        board, door_end = socket.socketpair()
        board.sendall(b"x")  # a key the board's own relay is still to read
        os.dup2(door_end.fileno(), BOARD_FD, inheritable=True)
        try:
            with LinerRun([script, "1", str(BOARD_FD)], cwd=self.bbs, env={"RA": None},
                          console=None, line="pty", name_line=False,
                          pass_fds=[BOARD_FD]) as run:
                self.call(run)
                # Nothing but the caller's screen on the pty: no console.
                self.assertNotIn(b"\x1b[?1049h", run.line.raw())
                self.assertEqual(run.stderr(), b"")
            # The board's socket untouched: its key still there, nothing sent.
            door_end.setblocking(False)
            self.assertEqual(door_end.recv(16), b"x")
            board.setblocking(False)
            with self.assertRaises(BlockingIOError):
                board.recv(16)
        finally:
            os.close(BOARD_FD)
            board.close()
            door_end.close()


if __name__ == "__main__":
    unittest.main()
