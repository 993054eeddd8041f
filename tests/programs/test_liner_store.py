"""The wall's store (LINER.DB) with the real programs: the archive built
through real calls and read with --history, the first run on a wall that
was there before, a wall replaced by hand, a store that cannot be had, and
saves killed at random instants (the save-loop tool runs the door's own
Quit merge) and many nodes at once."""

import json
import os
import random
import signal
import sqlite3
import stat
import subprocess
import tempfile
import time
import unittest

import linerfiles
from linerfiles import line
from linerrun import NOBODY, LinerBbs, binary, open_to_nobody, tool
from waits import env_for_a_killed_run, slack


def liner(door_dir, *args, prefix=()):
    return subprocess.run(list(prefix) + [binary(), *args, "--dir", door_dir],
                          capture_output=True, timeout=slack(60), env=dict(os.environ, TZ="UTC"))


def history(door_dir, *args, prefix=()):
    result = liner(door_dir, "--history", "--format", "json", *args, prefix=prefix)
    if result.returncode != 0:
        raise AssertionError(result.stderr.decode())
    return json.loads(result.stdout)


def store_lines(door_dir):
    """(text, author, time) of every line in the store, in id order."""
    db = sqlite3.connect("file:%s?mode=ro" % os.path.join(door_dir, "LINER.DB"), uri=True)
    try:
        rows = db.execute("SELECT cells, author, time FROM lines ORDER BY id").fetchall()
        images = dict(db.execute("SELECT key, value FROM meta WHERE key LIKE 'wall.%'"))
    finally:
        db.close()
    return [(bytes(c[0::2]).decode("cp437"), bytes(a).decode("cp437"), t)
            for c, a, t in rows], images


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Calls(unittest.TestCase):
    """Lines written through real calls."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def call(self, bbs, text=None, sign=b"n", env=None, prefix=()):
        with bbs.start(env=env, prefix=prefix) as run:
            run.wait_menu()
            if text is not None:
                run.write_line([bytes([c]) for c in text.encode("cp437")], sign=sign)
            code = run.quit()
        self.assertEqual(code, 0, bbs.log())

    def test_history_of_real_calls_with_each_filter(self):
        bbs = LinerBbs(self.tmp.name, exitinfo=dict(user_name="Ann Able", handle="Zed"))
        self.call(bbs, "first by name")
        self.call(bbs, "then a handle", sign=b"h")
        self.call(bbs, "and anonymous", sign=b"a")
        lines = history(bbs.door_dir)
        self.assertEqual([l["text"] for l in lines],
                         ["and anonymous", "then a handle", "first by name"])
        self.assertEqual([l["kind"] for l in lines], ["anonymous", "handle", "name"])
        self.assertEqual([l["author"] for l in lines],
                         ["A Lame Anonymous Coward", "Zed", "Ann Able"])
        ids = [l["id"] for l in lines]
        self.assertEqual(ids, sorted(ids, reverse=True))
        for l in lines:
            self.assertIsNone(l["board"])
            self.assertIsNone(l["msgid"])
            self.assertEqual(l["state"], "shown")
            self.assertEqual(l["colors"], [3] * len(l["text"]))
            self.assertRegex(l["time"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        day = lines[0]["time"][:10]
        cases = [
            (["--author", "zed"], ["then a handle"]),
            (["--author", "Ann"], []),
            (["--grep", "HANDLE"], ["then a handle"]),
            (["--grep", "an"], ["and anonymous", "then a handle"]),
            (["--limit", "2"], ["and anonymous", "then a handle"]),
            (["--board", "Other Board"], []),
            (["--since", day], ["and anonymous", "then a handle", "first by name"]),
            (["--until", day], ["and anonymous", "then a handle", "first by name"]),
            (["--since", "2099-01-01"], []),
            (["--until", "1999-12-31T23:59"], []),
            (["--author", "ann able", "--grep", "first"], ["first by name"]),
        ]
        for args, texts in cases:
            with self.subTest(args=args):
                self.assertEqual([l["text"] for l in history(bbs.door_dir, *args)], texts)
        # The text form: one line per line, newest first, with id and author.
        out = liner(bbs.door_dir, "--history", "--author", "Zed")
        self.assertEqual(out.returncode, 0, out.stderr)
        rows = out.stdout.decode().splitlines()
        self.assertEqual(len(rows), 1)
        self.assertTrue(rows[0].startswith(str(ids[1])), rows)
        self.assertIn("Zed", rows[0])
        self.assertIn("then a handle", rows[0])
        # The export shows the archive too; its wall is unchanged by it.
        plain = liner(bbs.door_dir, "--export", "json")
        both = liner(bbs.door_dir, "--export", "json", "--history", "--limit", "1")
        doc = json.loads(both.stdout)
        self.assertEqual(both.stdout.count(b"\n"), 1)
        self.assertEqual({k: v for k, v in doc.items() if k != "history"},
                         json.loads(plain.stdout))
        self.assertEqual([l["text"] for l in doc["history"]], ["and anonymous"])
        text = liner(bbs.door_dir, "--export", "text", "--history").stdout.decode()
        self.assertIn("\nHistory\n", text)
        self.assertIn("first by name", text.split("History")[1])
        html = liner(bbs.door_dir, "--export", "html", "--history").stdout.decode()
        self.assertIn('<ol class="liner-history">', html)
        self.assertEqual(html.count('data-id="'), 3)
        # Bad values are refused as the command line is read.
        for args in (["--since", "2024-02-30"], ["--limit", "x"], ["--format", "xml"]):
            with self.subTest(args=args):
                self.assertEqual(liner(bbs.door_dir, "--history", *args).returncode, 2)
        self.assertEqual(liner(bbs.door_dir, "--export", "json", "--grep", "x").returncode, 1)
        # The store is in step with the files.
        check = liner(bbs.door_dir, "--store-check")
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)

    def test_history_where_the_door_directory_is_read_only(self):
        if os.geteuid() == 0 and not os.path.exists("/usr/bin/setpriv"):
            self.skipTest("running as root without setpriv")
        bbs = LinerBbs(self.tmp.name)
        self.call(bbs, "kept safe")
        for name in os.listdir(bbs.door_dir):
            path = os.path.join(bbs.door_dir, name)
            if not os.path.islink(path):
                os.chmod(path, 0o444)
        os.chmod(self.tmp.name, 0o755)
        for top, dirs, files in os.walk(self.tmp.name):
            os.chmod(top, 0o755)
        os.chmod(bbs.door_dir, 0o555)
        self.addCleanup(os.chmod, bbs.door_dir, 0o755)
        prefix = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups"] \
            if os.geteuid() == 0 else []
        self.assertEqual([l["text"] for l in history(bbs.door_dir, prefix=prefix)], ["kept safe"])

    def test_first_run_takes_the_wall_and_its_times_in(self):
        old = [line("old %d" % i, 5, "Old %d" % i) for i in range(1, 4)]
        bbs = LinerBbs(self.tmp.name, wall=old, writers=[("Old 1", 7)])
        bbs.put("TESKORN.TIM", linerfiles.times([1500000000, 0, 1600000000]))
        before = liner(bbs.door_dir, "--export", "json").stdout
        self.call(bbs)
        self.assertEqual(liner(bbs.door_dir, "--export", "json").stdout, before)
        lines = history(bbs.door_dir)
        self.assertEqual([(l["text"], l["author"], l["time"]) for l in reversed(lines)],
                         [("old 1", "Old 1", "2017-07-14T02:40:00Z"), ("old 2", "Old 2", None),
                          ("old 3", "Old 3", "2020-09-13T12:26:40Z")])
        db = sqlite3.connect(os.path.join(bbs.door_dir, "LINER.DB"))
        self.assertEqual(db.execute("SELECT name, lines FROM writers WHERE slot = 0").fetchone(),
                         (b"Old 1", 7))
        db.close()

    def test_a_wall_replaced_by_hand_is_the_wall_and_enters_the_archive(self):
        bbs = LinerBbs(self.tmp.name, wall=[line("before", 7, "Ann")])
        self.call(bbs, "mine")
        bbs.put("TESKORN.DAT", linerfiles.wall([line("by hand", 4, "Sysop"),
                                                line("mine", 3, "John Doe")]))
        self.call(bbs, "after")
        texts = [t.decode() for _, t, _ in linerfiles.wall_lines(bbs.dat())]
        self.assertEqual(texts[:4], ["by hand", "mine", "after", ""])
        self.assertEqual([l["text"] for l in history(bbs.door_dir)],
                         ["after", "by hand", "mine", "before"])
        # Unknown time for the adopted line, its own for the one kept.
        times = linerfiles.wall_times(bbs.get("TESKORN.TIM"))
        self.assertEqual(times[0], 0)
        self.assertNotEqual(times[1], 0)

    def test_without_a_store_the_wall_is_as_today_with_one_log_line(self):
        def fifo(path):
            os.mkfifo(path)

        def directory(path):
            os.mkdir(path)

        def link(path):
            os.symlink("/tmp/elsewhere-%d.db" % os.getpid(), path)

        def damaged(path):
            with open(path, "wb") as f:
                f.write(b"not a database at all" * 200)

        for what, make in (("a FIFO", fifo), ("a directory", directory), ("a link", link),
                           ("a damaged file", damaged)):
            with self.subTest(store=what), tempfile.TemporaryDirectory() as tmp:
                bbs = LinerBbs(tmp, wall=[line("old", 7, "Ann")], writers=[("Ann", 1)])
                make(os.path.join(bbs.door_dir, "LINER.DB"))
                self.call(bbs, "new")
                self.call(bbs, "newer")
                texts = [t.decode() for _, t, _ in linerfiles.wall_lines(bbs.dat())]
                self.assertEqual(texts[:4], ["old", "new", "newer", ""])
                self.assertEqual(dict(linerfiles.writer_entries(bbs.usr())),
                                 {b"Ann": 1, b"John Doe": 2})
                store_lines = [l for l in bbs.log().splitlines() if "store" in l]
                self.assertEqual(len(store_lines), 2, bbs.log())  # one per call
                self.assertIn("LINER.DB", store_lines[0])
                self.assertFalse(os.path.exists("/tmp/elsewhere-%d.db" % os.getpid()))

    def test_the_store_where_liner_ini_names_it(self):
        bbs = LinerBbs(self.tmp.name)
        bbs.put("LINER.INI", b"[wall]\nstore = ARCHIVE.DB\nmoderator = 100\n")
        self.call(bbs, "kept elsewhere")
        self.assertTrue(os.path.exists(os.path.join(bbs.door_dir, "ARCHIVE.DB")))
        self.assertFalse(os.path.exists(os.path.join(bbs.door_dir, "LINER.DB")))
        self.assertEqual([l["text"] for l in history(bbs.door_dir)], ["kept elsewhere"])
        self.assertNotIn("store", bbs.log())
        # A key the section does not know: no store this call, one line.
        bbs.put("LINER.INI", b"[wall]\nstore = ARCHIVE.DB\nshred = yes\n")
        self.call(bbs, "on the files alone")
        logged = [l for l in bbs.log().splitlines() if "store" in l]
        self.assertEqual(len(logged), 1, bbs.log())
        self.assertIn("unknown key 'shred'", logged[0])
        texts = [t.decode() for _, t, _ in linerfiles.wall_lines(bbs.dat())]
        self.assertEqual(texts[:2], ["kept elsewhere", "on the files alone"])

    def test_a_damaged_store_is_checked_and_rebuilt_from_the_files(self):
        bbs = LinerBbs(self.tmp.name, wall=[line("old", 7, "Ann")], writers=[("Ann", 1)])
        self.call(bbs, "new")
        db = os.path.join(bbs.door_dir, "LINER.DB")
        with open(db, "r+b") as f:
            f.seek(0)
            f.write(b"garbage" * 100)
        check = liner(bbs.door_dir, "--store-check")
        self.assertEqual(check.returncode, 1)
        self.assertIn(b"LINER.DB", check.stdout + check.stderr)
        self.call(bbs, "still saved")
        rebuilt = liner(bbs.door_dir, "--store-rebuild")
        self.assertEqual(rebuilt.returncode, 0, rebuilt.stderr)
        aside = [n for n in os.listdir(bbs.door_dir) if n.startswith("LINER.DB.bad-")]
        self.assertEqual(len(aside), 1, os.listdir(bbs.door_dir))
        self.assertRegex(aside[0], r"^LINER\.DB\.bad-\d{8}T\d{6}Z$")
        self.assertIn(aside[0].encode(), rebuilt.stdout)
        self.assertEqual([l["text"] for l in history(bbs.door_dir)],
                         ["still saved", "new", "old"])
        self.assertEqual(liner(bbs.door_dir, "--store-check").returncode, 0)

    def test_a_door_directory_that_is_not_writable(self):
        if os.geteuid() == 0 and not os.path.exists("/usr/bin/setpriv"):
            self.skipTest("running as root without setpriv")
        bbs = LinerBbs(self.tmp.name, wall=[line("old", 7, "Ann")], writers=[("Ann", 1)])
        prefix = open_to_nobody(self.tmp.name)
        os.chmod(bbs.door_dir, 0o555)
        self.addCleanup(os.chmod, bbs.door_dir, 0o777)
        self.call(bbs, "new", prefix=prefix)
        texts = [t.decode() for _, t, _ in linerfiles.wall_lines(bbs.dat())]
        self.assertEqual(texts[:3], ["old", "new", ""])
        store_lines = [l for l in bbs.log().splitlines() if "store" in l]
        self.assertEqual(len(store_lines), 1, bbs.log())
        self.assertIn("LINER.DB", store_lines[0])
        self.assertFalse(os.path.exists(os.path.join(bbs.door_dir, "LINER.DB")))


WALL = 21
BASE_TIME = 1700000000
SECONDS_PER_LINE = 100000


class Kills(unittest.TestCase):
    """Saves killed at any instant: every reader sees a state that existed,
    and the next save leaves the store and the files in step."""

    def expected(self, k):
        """The wall (text, author, time // SECONDS_PER_LINE or the old time)
        and Node 01's count after k whole saves."""
        old = [("old %02d" % i, "Old %02d" % (i % 3), BASE_TIME + i) for i in range(WALL)]
        new = [("node 01 round %04d" % r, "Node 01", 1000 + r) for r in range(k)]
        return (old + new)[-WALL:]

    def state(self, d):
        doc = json.loads(liner(d, "--export", "json").stdout)
        counts = {w["name"]: w["lines"] for w in doc["top"]}
        k = counts.get("Node 01", 0)
        wall = []
        for l in doc["lines"]:
            t = l["written"]
            seconds = int(time.mktime(time.strptime(t, "%Y-%m-%dT%H:%M:%SZ"))) - time.timezone \
                if t else 0
            wall.append((l["text"], l["author"],
                         seconds // SECONDS_PER_LINE if l["author"] == "Node 01" else seconds))
        return k, wall, counts

    def setup_dir(self, d):
        with open(os.path.join(d, "TESKORN.CFG"), "wb") as f:
            f.write(linerfiles.config(max_lines=WALL, line_length=60))
        old = [line("old %02d" % i, 7, "Old %02d" % (i % 3)) for i in range(WALL)]
        for name, data in (("TESKORN.DAT", linerfiles.wall(old)),
                           ("TESKORN.TIM", linerfiles.times([BASE_TIME + i for i in range(WALL)])),
                           ("TESKORN.USR", linerfiles.writers([("Old 00", 9), ("Old 01", 8),
                                                               ("Old 02", 7)]))):
            with open(os.path.join(d, name), "wb") as f:
                f.write(data)

    def test_saves_killed_at_random_instants(self):
        kills = int(os.environ.get("LINER_KILLS", "300"))
        rng = random.Random(21)
        loop = tool("liner_save_loop")
        with tempfile.TemporaryDirectory() as d:
            self.setup_dir(d)
            k = 0
            for n in range(kills):
                p = subprocess.Popen([loop, d, "1", "3", str(k)], env=env_for_a_killed_run())
                time.sleep(rng.uniform(0, 0.03))
                p.send_signal(signal.SIGKILL)
                p.wait()
                # A reader sees the state of some whole save.
                k, wall, counts = self.state(d)
                self.assertEqual(wall, self.expected(k), "kill %d" % n)
                self.assertEqual({c: counts[c] for c in ("Old 00", "Old 01", "Old 02")},
                                 {"Old 00": 9, "Old 01": 8, "Old 02": 7})
                # The next save catches up first, and then all agree.
                done = subprocess.run([loop, d, "1", "1", str(k)], timeout=slack(30))
                self.assertEqual(done.returncode, 0)
                k += 1
                k2, wall, counts = self.state(d)
                self.assertEqual((k2, wall), (k, self.expected(k)), "after kill %d" % n)
                lines, images = store_lines(d)
                texts = [t for t, _, _ in lines]
                self.assertEqual(len(texts), len(set(texts)), "a line twice")
                self.assertEqual(texts[-WALL:], [t for t, _, _ in self.expected(k)])
                for name, key in (("TESKORN.DAT", "wall.dat"), ("TESKORN.TIM", "wall.tim"),
                                  ("TESKORN.USR", "wall.usr")):
                    self.assertEqual(read(os.path.join(d, name)), bytes(images[key]), name)

    def test_a_hundred_nodes_at_once(self):
        nodes, rounds = 100, 5
        loop = tool("liner_save_loop")
        with tempfile.TemporaryDirectory() as d:
            self.setup_dir(d)
            savers = [subprocess.Popen([loop, d, str(n), str(rounds)], stderr=subprocess.PIPE)
                      for n in range(1, nodes + 1)]
            codes = [p.wait(slack(120)) for p in savers]
            for p in savers:
                p.stderr.close()
            self.assertEqual(codes, [0] * nodes)
            lines, images = store_lines(d)
            new = [t for t, _, _ in lines if t.startswith("node")]
            self.assertEqual(sorted(new), sorted("node %02d round %04d" % (n, r)
                                                 for n in range(1, nodes + 1)
                                                 for r in range(rounds)))
            wall = [t.decode() for _, t, _ in linerfiles.wall_lines(read(
                os.path.join(d, "TESKORN.DAT")))]
            self.assertEqual(wall, [t for t, _, _ in lines][-WALL:])
            counts = dict(linerfiles.writer_entries(read(os.path.join(d, "TESKORN.USR"))))
            for n in range(1, nodes + 1):
                self.assertEqual(counts[b"Node %02d" % n], rounds)
            for name, key in (("TESKORN.DAT", "wall.dat"), ("TESKORN.TIM", "wall.tim"),
                              ("TESKORN.USR", "wall.usr")):
                self.assertEqual(read(os.path.join(d, name)), bytes(images[key]), name)


if __name__ == "__main__":
    unittest.main()
