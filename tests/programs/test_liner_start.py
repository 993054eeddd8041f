"""The liner's start-up as the BBS and the caller see it: the three start-up
failures, twits and callers without ANSI. Each test runs the real door with
a remote caller on a socketpair."""

import os
import tempfile
import unittest

from linerrun import LinerBbs


def row_text(screen, y):
    return screen.rows()[y - 1].rstrip()


class StartupFailures(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.tmp.cleanup()

    def fail_run(self, expected_code, **files):
        env = files.pop("env", None)
        bbs = LinerBbs(self.tmp.name, **files)
        with bbs.start(env=env) as run:
            code = run.wait_exit(10)
            screen = run.line
        return bbs, code, screen

    def test_missing_config(self):
        bbs, code, screen = self.fail_run(10, config=False)
        self.assertEqual(code, 10)
        text = "ERROR: Cannot open config file, returning to Sample BBS"
        self.assertEqual(row_text(screen, 1), text)
        self.assertEqual(screen.attr(1, 1), 15)
        self.assertEqual(screen.attr(8, 1), 7)
        self.assertEqual(screen.attr(text.index("Sample") + 1, 1), 15)
        # No line end after the BBS name.
        self.assertEqual(screen.cursor(), (len(text) + 1, 1))
        self.assertRegex(bbs.log(), r"> \d\d-\w\w\w \d\d:\d\d:\d\d RA01 "
                                    r"LINER: Cannot open config file\.\r\n")
        self.assertIsNone(bbs.dat())
        self.assertIsNone(bbs.usr())

    def test_no_memory_for_the_writer_list(self):
        # The seam makes the heap's largest free block one byte too small.
        bbs, code, screen = self.fail_run(9, env={"LINER_TEST_FREE_HEAP": "64599"})
        self.assertEqual(code, 9)
        self.assertEqual(row_text(screen, 1),
                         "ERROR: There is not enough memory present for userlist.")
        self.assertEqual(row_text(screen, 2), "Returning to Sample BBS")
        self.assertEqual(screen.attr(14, 2), 15)
        self.assertEqual(screen.cursor(), (24, 2))
        self.assertIn("LINER: Not nuff memory present. Need about 64 k's of free memory.\r\n",
                      bbs.log())

    def test_memory_is_checked_after_the_wall_was_loaded(self):
        # A short wall file is a read error, so it ends the run first.
        bbs, code, _ = self.fail_run(100, wall=b"\0" * 100, env={"LINER_TEST_FREE_HEAP": "0"})
        self.assertEqual(code, 100)
        self.assertIn("Runtime error 100", bbs.log())
        self.assertNotIn("LINER:", bbs.log())

    def test_missing_backdrop(self):
        bbs, code, screen = self.fail_run(8, backdrop=False)
        self.assertEqual(code, 8)
        self.assertEqual(row_text(screen, 1),
                         "ERROR: Cannot find ANSi screens. Returning to Sample BBS")
        self.assertEqual(screen.cursor(), (1, 2))
        self.assertIn("LINER: Cannot find the ANSi screens\r\n", bbs.log())
        # The door still handed the call back.
        self.assertEqual(len(bbs.bbs.read_exitinfo()), 2363)


class CallersTurnedAway(unittest.TestCase):
    def run_caller(self, twit=None, **exitinfo):
        with tempfile.TemporaryDirectory() as tmp:
            bbs = LinerBbs(tmp, twit=twit, exitinfo=exitinfo)
            with bbs.start() as run:
                try:
                    run.wait_menu(timeout=3)
                except AssertionError:
                    return "gone", run.wait_exit(5), bbs.log()
                return "let in", run.quit(), bbs.log()

    def test_twit_list(self):
        cases = [
            ("lower-case line", "someone else\r\njohn doe\r\n", "gone"),
            ("leading blank", " john doe\r\n", "let in"),
            ("only comments", "; no twits here\r\n;john doe\r\n", "let in"),
        ]
        for what, twit, outcome in cases:
            with self.subTest(what):
                seen, code, log = self.run_caller(twit=twit)
                self.assertEqual(seen, outcome)
                self.assertEqual(code, 0)
                if outcome == "gone":
                    self.assertNotIn("LINER:", log)
                else:
                    self.assertIn("LINER: Liner succesfully terminated.", log)

    def test_caller_without_ansi(self):
        seen, code, log = self.run_caller(ansi=False)
        self.assertEqual((seen, code), ("gone", 0))
        self.assertNotIn("LINER:", log)


if __name__ == "__main__":
    unittest.main()
