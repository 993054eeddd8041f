"""When each wall line was saved, with the real door: two nodes write a line
each and quit one after the other or at the same moment, on a wall that
scrolls. Each node's clock starts on a day of its own (libfaketime), so the
time beside every line in TESKORN.TIM, and in the export, tells which node
saved it. A wall from before TESKORN.TIM existed keeps unknown times for
the lines it already held."""

import json
import os
import subprocess
import tempfile
import time
import unittest

import linerfiles
from linerfiles import line
from linerrun import Keys, LinerBbs, binary, faketime_library

# 2030-01-01 and 2031-01-01, 00:00 UTC; a node's run takes well under an
# hour of its sped-up clock.
STARTS = {1: 1893456000, 2: 1924992000}
HOUR = 3600


def faketime_at(seconds):
    """libfaketime's setting for a clock that starts at seconds (UTC) and
    runs ten times as fast, so the door's pauses pass quickly."""
    return "@%s x10" % time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(seconds))


@unittest.skipUnless(faketime_library(), "libfaketime is not installed")
class TwoNodes(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.tmp.cleanup()

    def door(self, times):
        """Both nodes' BBSes on one door directory: MaxLines 4, three old
        lines, their times as given (None: no TESKORN.TIM)."""
        old = [line("old %d" % i, 7, "Old") for i in (1, 2, 3)]
        first = LinerBbs(self.tmp.name, node=1, config=dict(max_lines=4), wall=old,
                         writers=[("Old", 3)], exitinfo=dict(user_name="Ann One"))
        second = LinerBbs(self.tmp.name, node=2, door_dir=first.door_dir,
                          exitinfo=dict(user_name="Bob Two"))
        if times is not None:
            first.put("TESKORN.TIM", linerfiles.times(times))
        return first, second

    def start(self, bbs, node):
        run = bbs.start(env={"FAKETIME": faketime_at(STARTS[node]), "TZ": "UTC"})
        run.wait_menu(timeout=30)
        run.keys(Keys.ENTER)
        run.wait_bytes(b"CURRENT COLOR", timeout=30)
        run.keys(b"from node %d\rsn" % node)
        run.wait_menu(timeout=30)
        run.keys(Keys.UP)
        run.wait_menu(timeout=30)
        return run

    def export(self, door_dir):
        result = subprocess.run([binary(), "--export", "json", "--dir", door_dir],
                                capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        return json.loads(result.stdout)["lines"]

    def check_new_line(self, text, seconds, written=None):
        """The line "from node N" was saved by node N: its time lies in the
        first hour of that node's clock, in TESKORN.TIM and the export."""
        node = int(text.split()[-1])
        self.assertTrue(STARTS[node] <= seconds < STARTS[node] + HOUR, (text, seconds))
        if written is not None:
            self.assertEqual(written, time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(seconds)))

    def test_one_after_the_other_on_a_wall_without_times(self):
        first, second = self.door(None)
        self.assertEqual([l["written"] for l in self.export(first.door_dir)], [None] * 3)
        runs = [self.start(first, 1), self.start(second, 2)]
        try:
            # Node 1 saves onto the wall as both loaded it (the fourth line);
            # node 2 then finds it changed and adds its line to what node 1
            # saved, scrolling the oldest line out.
            runs[0].send_line(Keys.ENTER)
            self.assertEqual(runs[0].wait_exit(30), 0)
            times = linerfiles.wall_times(first.get("TESKORN.TIM"))
            self.assertEqual(times[:3], [0, 0, 0])
            self.check_new_line("from node 1", times[3])
            runs[1].send_line(Keys.ENTER)
            self.assertEqual(runs[1].wait_exit(30), 0)
        finally:
            for run in runs:
                run.close()
        texts = [t.decode() for _, t, _ in linerfiles.wall_lines(first.dat())[:4]]
        self.assertEqual(texts, ["old 2", "old 3", "from node 1", "from node 2"])
        times = linerfiles.wall_times(first.get("TESKORN.TIM"))
        lines = self.export(first.door_dir)
        self.assertEqual([l["text"] for l in lines], texts)
        self.assertEqual(times[:2], [0, 0])
        self.assertEqual([l["written"] for l in lines[:2]], [None, None])
        for text, seconds, entry in zip(texts[2:], times[2:4], lines[2:]):
            self.check_new_line(text, seconds, entry["written"])

    def test_at_once_the_times_scroll_with_their_lines(self):
        first, second = self.door([1000, 2000, 3000])
        runs = [self.start(first, 1), self.start(second, 2)]
        try:
            for run in runs:
                run.send_line(Keys.ENTER)
            self.assertEqual([run.wait_exit(30) for run in runs], [0, 0])
        finally:
            for run in runs:
                run.close()
        texts = [t.decode() for _, t, _ in linerfiles.wall_lines(first.dat())[:4]]
        self.assertEqual(texts[:2], ["old 2", "old 3"])
        self.assertEqual(sorted(texts[2:]), ["from node 1", "from node 2"])
        times = linerfiles.wall_times(first.get("TESKORN.TIM"))
        self.assertEqual(times[:2], [2000, 3000])
        self.assertEqual(times[4:], [0] * 17)
        lines = self.export(first.door_dir)
        self.assertEqual([l["written"] for l in lines[:2]],
                         ["1970-01-01T00:33:20Z", "1970-01-01T00:50:00Z"])
        for text, seconds, entry in zip(texts[2:], times[2:4], lines[2:]):
            self.check_new_line(text, seconds, entry["written"])


if __name__ == "__main__":
    unittest.main()
