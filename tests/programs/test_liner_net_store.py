"""The import through the wall's store, with the real door and a real
crashmail-tossed JAM base: the posts taken, what tells them apart and the
place in the base are one unit in the store, so an import killed at any
instant takes nothing twice and loses nothing; without a store the import
is refused; an older door's LINERNET.CUR is taken over once; a post of
several parts is several wall lines and one entry in the archive."""

import json
import os
import random
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import linerfiles
import test_liner_ibol as ib
from linerrun import LinerBbs, binary, open_to_nobody
from waits import env_for_a_killed_run, slack


def liner(door_dir, *args, prefix=()):
    return subprocess.run(list(prefix) + [binary(), *args, "--dir", door_dir],
                          capture_output=True, timeout=slack(60), env=dict(os.environ, TZ="UTC"))


def history(door_dir, *args):
    result = liner(door_dir, "--history", "--format", "json", *args)
    if result.returncode != 0:
        raise AssertionError(result.stderr.decode())
    return json.loads(result.stdout)


def net(n, text=None, board=b"Far"):
    return ib.ibol(b"Net", board, text or b"line %d" % n, "21:4/1 %08x" % n, ib.T0 + n)


def fnv_seen(author, text, msgid):
    """An older cursor file's `seen` line for a post."""
    h = 2166136261
    for b in author + b"\0" + text:
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return b"seen %08x %s\n" % (h, msgid.encode())


class Base(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.cm = ib.ftn.Crashmail(os.path.join(self.tmp.name, "cm"), dupes=False)

    def bbs(self, name="bbs", **kw):
        kw.setdefault("exitinfo", ib.NAMES)
        kw.setdefault("config", dict(max_lines=21))
        bbs = LinerBbs(os.path.join(self.tmp.name, name), **kw)
        bbs.put("LINER.INI", ib.ini_text(self.cm, toss=False).encode())
        return bbs

    def env(self):
        return {"TZ": "UTC"}

    def toss(self, messages, serial=[0]):
        serial[0] += 1
        ib.ftn.write_packet(os.path.join(self.cm.inbound, "%08x.pkt" % serial[0]), ib.HUB,
                            ib.BOARD, messages)
        self.cm.toss()

    def texts(self, door_dir):
        return [t for _, t, _ in linerfiles.wall_lines(read(door_dir, "TESKORN.DAT")) if t]


def read(door_dir, name):
    path = os.path.join(door_dir, name)
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


class Imports(Base):
    def test_without_a_store_an_import_is_refused(self):
        bbs = self.bbs(wall=[linerfiles.line("old", 7, "Ann")])
        self.toss([net(n) for n in range(3)])
        db = os.path.join(bbs.door_dir, "LINER.DB")
        makes = [("a FIFO", os.mkfifo), ("a directory", os.mkdir),
                 ("a link", lambda p: os.symlink(os.path.join(self.tmp.name, "elsewhere"), p))]
        before = bbs.dat(), bbs.get("TESKORN.TIM")
        for what, make in makes:
            with self.subTest(store=what):
                make(db)
                result = ib.net_import_run(bbs.door_dir)
                self.assertEqual((result.returncode, result.stdout), (1, b""))
                lines = result.stderr.decode().splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertIn(db, lines[0])
                self.assertEqual((bbs.dat(), bbs.get("TESKORN.TIM")), before)
                if what == "a FIFO":
                    # A call: the start-up's import is skipped with one log
                    # line, and the call goes on.
                    code, _ = ib.Network.call(self, bbs, [b"x"])
                    self.assertEqual(code, 0)
                    self.assertEqual(self.texts(bbs.door_dir), [b"old", b"x"])
                    logged = [l for l in bbs.log().splitlines() if "store" in l]
                    self.assertEqual(len(logged), 1, bbs.log())
                    self.assertIn("LINER: IBOL: the wall's store " + db, logged[0])
                    self.assertIn("no lines taken", logged[0])
                    before = bbs.dat(), bbs.get("TESKORN.TIM")
                if os.path.isdir(db) and not os.path.islink(db):
                    os.rmdir(db)
                else:
                    os.unlink(db)
        self.assertFalse(os.path.exists(os.path.join(self.tmp.name, "elsewhere")))
        # With the store back, every message is taken, once.
        self.assertEqual(ib.net_import_run(bbs.door_dir).stdout,
                         b"liner: IBOL: 3 lines taken from FSX_DAT\n")
        self.assertEqual(self.texts(bbs.door_dir), [b"old", b"x", b"line 0", b"line 1",
                                                    b"line 2"])

    def test_a_door_directory_that_is_not_writable(self):
        if os.geteuid() == 0 and not os.path.exists("/usr/bin/setpriv"):
            self.skipTest("running as root without setpriv")
        bbs = self.bbs()
        self.toss([net(0)])
        self.assertEqual(ib.net_import_run(bbs.door_dir).returncode, 0)
        self.toss([net(1), net(2)])
        prefix = open_to_nobody(self.tmp.name)
        os.chmod(bbs.door_dir, 0o555)
        self.addCleanup(os.chmod, bbs.door_dir, 0o777)
        before = bbs.dat(), bbs.get("TESKORN.TIM")
        result = liner(bbs.door_dir, "--net-import", prefix=prefix)
        self.assertEqual((result.returncode, result.stdout), (1, b""), result.stderr)
        lines = result.stderr.decode().splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertIn("LINER.DB", lines[0])
        self.assertEqual((bbs.dat(), bbs.get("TESKORN.TIM")), before)
        os.chmod(bbs.door_dir, 0o777)
        self.assertEqual(ib.net_import_run(bbs.door_dir).stdout,
                         b"liner: IBOL: 2 lines taken from FSX_DAT\n")

    def test_imports_of_an_unchanged_base_change_nothing(self):
        bbs = self.bbs()
        self.toss([net(n) for n in range(30)])
        self.assertEqual(ib.net_import_run(bbs.door_dir).stdout,
                         b"liner: IBOL: 30 lines taken from FSX_DAT\n")
        # A local caller's line is not pushed off by the imports that follow.
        code, _ = ib.Network.call(self, bbs, [b"m", b"i", b"n", b"e"])
        self.assertEqual(code, 0)
        files = [bbs.get(n) for n in ("TESKORN.DAT", "TESKORN.TIM", "TESKORN.USR")]
        archived = history(bbs.door_dir)
        self.assertEqual(len(archived), 31)
        for n in range(3):
            result = ib.net_import_run(bbs.door_dir)
            self.assertEqual((result.returncode, result.stdout),
                             (0, b"liner: IBOL: 0 lines taken from FSX_DAT\n"), n)
        self.assertEqual([bbs.get(n) for n in ("TESKORN.DAT", "TESKORN.TIM", "TESKORN.USR")],
                         files)
        self.assertEqual(self.texts(bbs.door_dir)[-1], b"mine")
        self.assertEqual(history(bbs.door_dir), archived)

    def test_an_older_cursor_file_is_taken_over_once(self):
        bbs = self.bbs()
        messages = [net(n) for n in range(10)]
        self.toss(messages)
        # An older door took messages 0-5 (and they scrolled off its wall):
        # its cursor names them, the first five as `taken`, the sixth as
        # `seen`, with no place to go on from.
        old = b"LINERNET 1\n" + b"".join(b"taken 21:4/1 %08x\n" % n for n in range(5))
        old += fnv_seen(b"Net", b"line 5", "21:4/1 00000005")
        bbs.put("LINERNET.CUR", old)
        self.assertEqual(ib.net_import_run(bbs.door_dir).stdout,
                         b"liner: IBOL: 4 lines taken from FSX_DAT\n")
        self.assertEqual(self.texts(bbs.door_dir), [b"line %d" % n for n in range(6, 10)])
        listing = os.listdir(bbs.door_dir)
        self.assertNotIn("LINERNET.CUR", listing)
        self.assertEqual(bbs.get("LINERNET.OLD"), old)
        self.assertIn(b"\ntaken 21:4/1 00000000\n", ib.store_place(bbs.door_dir))
        # Never read again: a cursor file put back, or one that is no file,
        # changes nothing.
        for what in ("put back", "emptied", "a FIFO", "a directory"):
            with self.subTest(cursor=what):
                path = os.path.join(bbs.door_dir, "LINERNET.CUR")
                if what == "put back":
                    bbs.put("LINERNET.CUR", old)
                elif what == "emptied":
                    bbs.put("LINERNET.CUR", b"")
                elif what == "a FIFO":
                    os.unlink(path)
                    os.mkfifo(path)
                else:
                    os.unlink(path)
                    os.mkdir(path)
                result = ib.net_import_run(bbs.door_dir)
                self.assertEqual((result.returncode, result.stdout),
                                 (0, b"liner: IBOL: 0 lines taken from FSX_DAT\n"))
                self.assertEqual(self.texts(bbs.door_dir), [b"line %d" % n for n in range(6, 10)])
        self.toss([net(10)])
        self.assertEqual(ib.net_import_run(bbs.door_dir).stdout,
                         b"liner: IBOL: 1 line taken from FSX_DAT\n")

    def test_a_cursor_file_that_is_no_file_is_passed_over(self):
        bbs = self.bbs()
        self.toss([net(n) for n in range(3)])
        os.mkfifo(os.path.join(bbs.door_dir, "LINERNET.CUR"))
        self.assertEqual(ib.net_import_run(bbs.door_dir).stdout,
                         b"liner: IBOL: 3 lines taken from FSX_DAT\n")
        self.assertEqual(ib.net_import_run(bbs.door_dir).stdout,
                         b"liner: IBOL: 0 lines taken from FSX_DAT\n")
        self.assertEqual(self.texts(bbs.door_dir), [b"line 0", b"line 1", b"line 2"])

    def test_a_post_of_three_parts_and_the_history_by_board(self):
        bbs = self.bbs(config=dict(max_lines=21, line_length=40))
        whole = (b"the first part of a long post, the second part of it, "
                 b"and the third part at the end")
        long = ib.ibol(b"Ann", b"Red Board", b"|14the first part of a long post,", "21:4/7 00000007",
                       ib.T0 + 70, extra_lines=[b"Oneliner: the second part of it,",
                                                b"Oneliner: and the third part at the end"])
        self.toss([net(1, board=b"Blue"), long, net(2, board=b"Blue")])
        self.assertEqual(ib.net_import_run(bbs.door_dir).stdout,
                         b"liner: IBOL: 3 lines taken from FSX_DAT\n")
        wall = [(a, t) for a, t, _ in linerfiles.wall_lines(bbs.dat()) if t]
        self.assertEqual(wall, [
            (b"Net@Blue", b"line 1"),
            (b"Ann@Red Board", b"the first part of a long post, the"),
            (b"Ann@Red Board", b"  second part of it, and the third part"),
            (b"Ann@Red Board", b"  at the end"),
            (b"Net@Blue", b"line 2"),
        ])
        red = history(bbs.door_dir, "--board", "red board")
        self.assertEqual(len(red), 1, red)
        self.assertEqual((red[0]["text"], red[0]["author"], red[0]["kind"], red[0]["board"],
                          red[0]["msgid"], red[0]["time"]),
                         (whole.decode(), "Ann@Red Board", "network", "Red Board",
                          "21:4/7 00000007", "2030-01-01T00:01:10Z"))
        self.assertEqual(red[0]["colors"], [14] * len(whole))
        blue = history(bbs.door_dir, "--board", "BLUE")
        self.assertEqual([l["text"] for l in blue], ["line 2", "line 1"])
        text = liner(bbs.door_dir, "--history", "--board", "Red Board")
        self.assertEqual(text.returncode, 0, text.stderr)
        shown = text.stdout.decode().splitlines()
        self.assertEqual(len(shown), 1, shown)
        self.assertIn(whole.decode(), shown[0])
        self.assertEqual(len(history(bbs.door_dir)), 3)


class Kills(Base):
    """`--net-import` killed at random instants while it takes 5 new
    messages: every reader then sees a state that existed, and a clean
    import afterwards takes each message exactly once."""

    def test_imports_killed_at_random_instants(self):
        kills = int(os.environ.get("LINER_NET_KILLS", "100"))
        rng = random.Random(2122)
        bbs = self.bbs(wall=[linerfiles.line("old %d" % n, 7, "Ann") for n in range(3)],
                       writers=[("Ann", 3)])
        self.toss([net(n) for n in range(2)])
        self.assertEqual(ib.net_import_run(bbs.door_dir).returncode, 0)
        self.toss([net(n) for n in range(2, 7)])
        before = [b"old 0", b"old 1", b"old 2", b"line 0", b"line 1"]
        after = before + [b"line %d" % n for n in range(2, 7)]
        self.assertEqual(self.texts(bbs.door_dir), before)
        d = os.path.join(self.tmp.name, "killed")
        states = set()
        for n in range(kills):
            shutil.rmtree(d, ignore_errors=True)
            shutil.copytree(bbs.door_dir, d, symlinks=True)
            p = subprocess.Popen([binary(), "--net-import", "--dir", d],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 env=env_for_a_killed_run())
            time.sleep(rng.uniform(0, 0.04))
            p.send_signal(signal.SIGKILL)
            p.wait()
            # A reader sees the wall before or after the import, whole.
            doc = json.loads(liner(d, "--export", "json").stdout)
            shown = [l["text"].encode() for l in doc["lines"]]
            self.assertIn(shown, (before, after), "kill %d" % n)
            states.add(len(shown))
            # The next import catches up and takes what is left, once.
            result = ib.net_import_run(d)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(self.texts(d), after, "after kill %d" % n)
            msgids = [l["msgid"] for l in history(d) if l["msgid"]]
            self.assertEqual(sorted(msgids), ["21:4/1 %08x" % m for m in range(7)],
                             "after kill %d" % n)
            check = liner(d, "--store-check")
            self.assertEqual(check.returncode, 0, (n, check.stdout, check.stderr))
            self.assertEqual(ib.net_import_run(d).stdout,
                             b"liner: IBOL: 0 lines taken from FSX_DAT\n")
        if kills >= 20:
            self.assertEqual(states, {len(before), len(after)})


if __name__ == "__main__":
    unittest.main()
