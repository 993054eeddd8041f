"""The sysop's keys typed on the local terminal while the real liner serves a
caller: the DOS shell with the door carrying on afterwards, the lock-out, the
hang-up and the quit. The local console is a pty
(DOOR_CONSOLE), the caller's line a socketpair."""

import os
import tempfile
import unittest

import bbsfiles
from linerrun import Keys, LinerBbs
from waits import read_text, wait_until

ALT_J, ALT_L, ALT_H, ALT_Q = Keys.ALT_J, Keys.ALT_L, Keys.ALT_H, Keys.ALT_Q

LOCKOUT_TEXT = b"Sorry, but your access to this system has been suspended by the sysop."


class SysopKeysFromTheConsole(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.bbs = LinerBbs(self.tmp.name)

    def tearDown(self):
        self.tmp.cleanup()

    def start(self, **env):
        return self.bbs.start(speed=1, console=True, env=env)

    def exitinfo(self):
        return self.bbs.bbs.read_exitinfo()

    def test_dos_shell_and_the_door_carries_on(self):
        node = self.bbs.bbs.node_dir
        out = os.path.join(node, "shell.out")
        # The command processor notes where it runs and whether the call was
        # handed over in EXITINFO.BBS, and takes a moment.
        shell = os.path.join(self.tmp.name, "shell.sh")
        with open(shell, "w") as f:
            f.write("#!/bin/sh\n"
                    "pwd > shell.out\n"
                    "[ -s EXITINFO.BBS ] && echo handed >> shell.out\n"
                    "[ -t 0 ] && [ -t 1 ] && echo terminal >> shell.out\n"
                    "sleep 1\n"
                    "echo done >> shell.out\n")
        os.chmod(shell, 0o755)
        with self.start(COMSPEC=shell) as run:
            run.wait_menu()
            run.local.wait_for("Write Line")
            run.local.take_raw()
            run.send_local(ALT_J)
            wait_until(lambda: "done" in read_text(out), what="the shell's output file")
            self.assertEqual(read_text(out).split(), [node, "handed", "terminal", "done"])
            # Back in the door: the local terminal is taken again and the
            # door's screen drawn on it anew.
            redrawn = bytearray()
            def drawn_again(screen):
                redrawn.extend(screen.take_raw())
                return b"Write Line" in redrawn and b"Quit" in redrawn
            run.local.wait_for(drawn_again, timeout=10)
            run.local.wait_for(lambda s: "Write Line" in s.text() and "[ENTER]" in s.text())
            self.assertTrue(run.running())
            # The caller is still served: the menu answers, then Quit.
            code = run.quit()
        self.assertEqual(code, 0)
        self.assertEqual(len(self.exitinfo()), 2363)
        self.assertIn("LINER: Liner succesfully terminated.", self.bbs.log())

    def test_lock_out(self):
        with self.start() as run:
            run.wait_menu()
            run.send_local(ALT_L)
            code = run.wait_exit(15)
            got = run.line.raw()
        self.assertEqual(code, 0)
        self.assertIn(LOCKOUT_TEXT + b"\r\n", got)
        ei = self.exitinfo()
        self.assertEqual(bbsfiles.get_word(ei, 691), 0)    # security level
        self.assertEqual(bbsfiles.get_word(ei, 1293), 0)   # time left
        self.assertIn("User disconnected after lockout message.\r\n", self.bbs.log())

    def test_hang_up_in_a_remote_call(self):
        with self.start() as run:
            run.wait_menu()
            run.send_local(ALT_H)
            code = run.wait_exit(15)
        self.assertEqual(code, 0)
        self.assertIn("Carrier lost.\r\n", self.bbs.log())
        self.assertEqual(len(self.exitinfo()), 2363)

    def test_quit_to_the_bbs(self):
        with self.start() as run:
            run.wait_menu()
            run.send_local(ALT_Q)
            code = run.wait_exit(15)
        self.assertEqual(code, 0)
        self.assertEqual(bbsfiles.get_word(self.exitinfo(), 691), 100)
        self.assertNotIn("LINER: Liner succesfully terminated.", self.bbs.log())


if __name__ == "__main__":
    unittest.main()
