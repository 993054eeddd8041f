"""The sysop's hand on the wall with the real programs: lines taken off the
wall and put back by id (local lines of real calls and network lines of a
crashmail-tossed base), and TWIT.LST's entries for remote writers."""

import os
import subprocess
import tempfile
import time
import unittest

import ftn
import linerfiles
from linerrun import Keys, LinerBbs, binary, faketime_library, tool
from test_liner_ibol import NAMES, OTHERS, ibol, ini_text, net_import_run, set_store_place
from waits import slack

os.environ["TZ"] = "UTC"
time.tzset()


def liner(door_dir, *args):
    return subprocess.run([binary(), *args, "--dir", door_dir], capture_output=True,
                          timeout=slack(60), env=dict(os.environ, TZ="UTC"))


def history(door_dir):
    import json
    result = liner(door_dir, "--history", "--format", "json")
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout)


def shown(bbs):
    """(author, text) of the wall's lines in use, top to bottom."""
    return [(a, t) for a, t, _ in linerfiles.wall_lines(bbs.dat()) if t]


def id_of(door_dir, text):
    return next(l["id"] for l in history(door_dir) if l["text"] == text)


class Moderation(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.cm = ftn.Crashmail(os.path.join(self.tmp.name, "cm"), dupes=False)

    def bbs(self, ini=None):
        bbs = LinerBbs(os.path.join(self.tmp.name, "bbs"), exitinfo=NAMES,
                       config=dict(max_lines=21))
        if ini is not None:
            bbs.put("LINER.INI", ini.encode("cp437"))
        return bbs

    def call(self, bbs, text=None):
        with bbs.start(env={"TZ": "UTC"}) as run:
            run.wait_menu(timeout=30)
            if text is not None:
                run.write_line([bytes([c]) for c in text.encode("cp437")])
            rows = run.line.rows()
            self.assertEqual(run.quit(timeout=60), 0, bbs.log())
        return rows

    def ok(self, bbs, *args):
        result = liner(bbs.door_dir, *args)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.decode()

    def test_a_local_line_removed_and_restored(self):
        bbs = self.bbs()
        for text in ("first line", "spam spam spam", "third line"):
            self.call(bbs, text)
        before = bbs.dat(), bbs.get("TESKORN.TIM"), bbs.usr()
        spam = id_of(bbs.door_dir, "spam spam spam")

        self.assertEqual(self.ok(bbs, "--remove", str(spam), "--reason", "an advert"),
                         "line %d removed from the wall\n" % spam)
        self.assertEqual([t for _, t in shown(bbs)], [b"first line", b"third line"])
        times = linerfiles.wall_times(bbs.get("TESKORN.TIM"))
        old = linerfiles.wall_times(before[1])
        self.assertEqual(times[:3], [old[0], old[2], 0])
        # The writer list still counts it: the top ten counts lines written.
        self.assertEqual(bbs.usr(), before[2])
        self.assertNotIn("spam", self.ok(bbs, "--export", "text"))
        marked = {l["text"]: l["state"] for l in history(bbs.door_dir)}
        self.assertEqual(marked, {"first line": "shown", "spam spam spam": "removed",
                                  "third line": "shown"})
        self.assertRegex(self.ok(bbs, "--history"), r"spam spam spam +\[removed\]")
        # The door shows the wall as it now stands.
        rows = self.call(bbs)
        self.assertFalse(any("spam" in r for r in rows))

        # Refusals change nothing.
        after = bbs.dat()
        for args, code, message in (
                (("--remove", str(spam)), 1, "line %d is removed already" % spam),
                (("--restore", str(spam + 10)), 1, "no line %d" % (spam + 10)),
                (("--remove", "x1"), 2, "bad line id 'x1'"),
                (("--restore", str(spam - 1)), 1, "line %d is not removed" % (spam - 1))):
            with self.subTest(args=args):
                result = liner(bbs.door_dir, *args)
                self.assertEqual(result.returncode, code)
                self.assertIn(message, result.stderr.decode())
                self.assertEqual(bbs.dat(), after)

        self.ok(bbs, "--restore", str(spam))
        self.assertEqual((bbs.dat(), bbs.get("TESKORN.TIM"), bbs.usr()), before)
        self.assertIn("spam spam spam", self.ok(bbs, "--export", "text"))

    def test_a_network_line_removed_is_not_taken_again_and_comes_back(self):
        bbs = self.bbs(ini_text(self.cm, toss=False))
        ftn.write_packet(os.path.join(self.cm.inbound, "00000001.pkt"), "21:1/100", "21:1/210",
                         OTHERS)
        self.cm.toss()
        self.assertEqual(net_import_run(bbs.door_dir).returncode, 0)
        wall = shown(bbs)
        ann = id_of(bbs.door_dir, "Hello World!")
        self.ok(bbs, "--remove", str(ann))
        self.assertEqual(shown(bbs), wall[1:])
        # The next start and the next import leave it off.
        self.call(bbs)
        self.assertEqual(net_import_run(bbs.door_dir).returncode, 0)
        self.assertEqual(shown(bbs), wall[1:])
        # With the place lost the whole echo is read again: the store's
        # taken messages still keep the removed one off.
        set_store_place(bbs.door_dir, None)
        self.assertEqual(net_import_run(bbs.door_dir).returncode, 0)
        self.assertEqual(shown(bbs), wall[1:])
        self.ok(bbs, "--restore", str(ann))
        self.assertEqual(shown(bbs), wall)

    def test_review_before_the_network(self):
        bbs = self.bbs(ini_text(self.cm, review="on"))

        def sent():
            return [m["subject"] for m in self.cm.jam()["messages"] if not m["deleted"]] \
                if os.path.exists(self.cm.jam_base + ".jhr") else []

        self.call(bbs, "wait for me")
        self.call(bbs, "never out")
        # On our wall at once, in no packet.
        self.assertEqual([t for _, t in shown(bbs)], [b"wait for me", b"never out"])
        self.assertEqual(sent(), [])
        self.assertIn("LINER: IBOL: the line waits for the sysop's review", bbs.log())
        self.assertEqual([f for f in os.listdir(self.cm.inbound) if not f.startswith(".")], [])
        pending = liner(bbs.door_dir, "--history", "--pending", "--format", "json")
        import json
        self.assertEqual([l["text"] for l in json.loads(pending.stdout)],
                         ["never out", "wait for me"])
        first, second = id_of(bbs.door_dir, "wait for me"), id_of(bbs.door_dir, "never out")

        out = self.ok(bbs, "--reject", str(second))
        self.assertIn("is rejected", out)
        self.assertEqual(sent(), [])
        out = self.ok(bbs, "--approve", str(first))
        self.assertRegex(out, r"liner: IBOL: line sent to FSX_DAT in .*\.pkt")
        # crashmail tossed it: one message, the approved line.
        msgs = [m for m in self.cm.jam()["messages"] if not m["deleted"]]
        self.assertEqual(len(msgs), 1)
        self.assertIn(b"Oneliner: |03wait for me\r", msgs[0]["text"])
        self.assertEqual(liner(bbs.door_dir, "--history", "--pending").stdout, b"")
        # Answered once only; a rejected line stays unsent.
        for args in (("--approve", str(first)), ("--approve", str(second))):
            result = liner(bbs.door_dir, *args)
            self.assertEqual(result.returncode, 1)
            self.assertIn(b"is not waiting for review", result.stderr)
        self.assertEqual(len([m for m in self.cm.jam()["messages"] if not m["deleted"]]), 1)

    def test_per_board_daily(self):
        bbs = self.bbs(ini_text(self.cm, toss=False, per_board_daily="1"))
        ftn.write_packet(os.path.join(self.cm.inbound, "00000001.pkt"), "21:1/100", "21:1/210",
                         OTHERS + [ibol(b"Bo", b"|12Red |04Board", b"again from red",
                                        "21:1/100 00000009", 1893456000 + 400)])
        self.cm.toss()
        result = net_import_run(bbs.door_dir)
        self.assertEqual(result.returncode, 0)
        # One line of each board; Red Board's second is left out and counted.
        self.assertEqual([a for a, _ in shown(bbs)],
                         [b"Ann@Red Board", b"J\x94rg@Umlaut BBS", b"Evil@Hack BBS"])
        self.assertIn(b"liner: IBOL: 1 post left out over per_board_daily (1 a board in 24 hours)",
                      result.stdout)

    def test_remote_writers_and_boards_in_the_twit_list(self):
        bbs = self.bbs(ini_text(self.cm, toss=False))
        ftn.write_packet(os.path.join(self.cm.inbound, "00000001.pkt"), "21:1/100", "21:1/210",
                         OTHERS[:2])
        self.cm.toss()
        self.assertEqual(net_import_run(bbs.door_dir).returncode, 0)
        self.assertEqual([a for a, _ in shown(bbs)], [b"Ann@Red Board", b"J\x94rg@Umlaut BBS"])
        # Ann's board blocked whole, one writer of another board by name;
        # a local caller of that name is no twit for it.
        bbs.put("TWIT.LST", b"; remote writers\r\n@red board\r\nEVIL@Hack BBS\r\nJohn Doe@x\r\n")
        ftn.write_packet(os.path.join(self.cm.inbound, "00000002.pkt"), "21:1/100", "21:1/210",
                         OTHERS[2:])
        self.cm.toss()
        self.call(bbs, "still here")
        self.assertEqual(shown(bbs), [(b"J\x94rg@Umlaut BBS", b"K\x84se \xc4\xc4"),
                                      (b"John Doe", b"still here")])
        self.assertIn("LINER: IBOL: 1 post of blocked writers left out, 1 line taken off the wall",
                      bbs.log())
        removed = [l for l in history(bbs.door_dir) if l["state"] == "removed"]
        self.assertEqual([l["author"] for l in removed], ["Ann@Red Board"])


if __name__ == "__main__":
    unittest.main()


def typed(text):
    return [bytes([c]) for c in text.encode("cp437")]


class Limits(unittest.TestCase):
    """Each limit alone at its edge; the same writer on two nodes at once."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def nodes(self, ini, count=2, words=None, root=""):
        bbss, first = [], None
        for n in range(1, count + 1):
            bbs = LinerBbs(os.path.join(self.tmp.name, root), node=n, exitinfo=dict(user_name="Ann Able", handle="Zed"),
                           door_dir=first.door_dir if first else None)
            first = first or bbs
            bbss.append(bbs)
        first.put("LINER.INI", ini.encode())
        if words is not None:
            first.put("WORDS.TXT", words)
        return bbss

    def enter(self, run, text, sign=b"n", refused=None):
        """Types and signs a line; a refused one shows why until a key."""
        run.keys(Keys.ENTER)
        run.wait_bytes(b"CURRENT COLOR")
        run.keys(b"".join(typed(text)) + b"\rs" + sign)
        if refused is None:
            run.wait_menu(timeout=30)
            return
        run.wait_bytes(b"Press a key", timeout=30)
        rows = run.line.rows()
        y = next(i for i, r in enumerate(rows) if "Not saved" in r)
        x = rows[y].index("Not saved")
        want = "Not saved: %s. Press a key" % refused
        self.assertEqual(rows[y][x:x + len(want)], want)
        # Red, then the reason in white, then light grey: the door's prompt colours.
        colours = [a & 15 for _, a in run.line.cells()[y][x:x + len(want)]]
        self.assertEqual(colours, [12] * 11 + [15] * len(refused) + [7] * 13)
        run.keys(b" ")
        run.wait_menu(timeout=30)

    def call(self, bbs, text, refused=None, offset=None, sign=b"n"):
        env = {"TZ": "UTC"}
        if offset is not None:
            env["FAKETIME"] = "+%d" % offset
        with bbs.start(env=env) as run:
            run.wait_menu(timeout=30)
            self.enter(run, text, sign=sign, refused=refused)
            self.assertEqual(run.quit(timeout=60), 0, bbs.log())

    def texts(self, bbs):
        return sorted(l["text"] for l in history(bbs.door_dir))

    @unittest.skipUnless(faketime_library(), "needs libfaketime")
    def test_min_interval_a_minute_before_and_after(self):
        bbs, = self.nodes("[wall]\nmin_interval = 30\n", count=1)
        self.call(bbs, "first", offset=0)
        # Another signature is the same writer.
        self.call(bbs, "too soon", offset=29 * 60, sign=b"h", refused="one line per 30 minutes")
        self.assertEqual(self.texts(bbs), ["first"])
        self.call(bbs, "in time", offset=31 * 60)
        self.assertEqual(self.texts(bbs), ["first", "in time"])

    def test_each_limit_on_two_nodes_at_once(self):
        cases = [
            # (LINER.INI, lines written before, what each node types, saved after)
            ("min_interval = 30", [], ["one", "two"], 1),
            ("daily = 2", ["before"], ["one", "two"], 2),
            ("no_repeat = on", [], ["one", "two"], 1),
        ]
        for n, (ini, before, lines, saved) in enumerate(cases):
            with self.subTest(ini=ini):
                bbss = self.nodes("[wall]\n%s\n" % ini, root=str(n))
                for text in before:
                    self.call(bbss[0], text)
                runs = [bbs.start(speed=1, env={"TZ": "UTC"}) for bbs in bbss]
                try:
                    for run in runs:
                        run.wait_menu(timeout=60)
                    # Both entries pass: nothing of the other is saved yet.
                    for run, text in zip(runs, lines):
                        self.enter(run, text)
                    for run in runs:
                        run.keys(Keys.UP)
                    for run in runs:
                        run.wait_menu(timeout=60)
                    for run in runs:
                        run.keys(Keys.ENTER)
                    for run in runs:
                        self.assertEqual(run.wait_exit(60), 0)
                finally:
                    for run in runs:
                        run.close()
                self.assertEqual(len(self.texts(bbss[0])), saved)
                wall = [t for _, t in shown(bbss[0])]
                self.assertEqual(len(wall), saved)
                self.assertIn("LINER: the line of this call was not saved: ", bbss[0].log())
                # The next call of the same writer is told at once.
                refusal = {"min_interval = 30": "one line per 30 minutes",
                           "daily = 2": "2 lines a day at most",
                           "no_repeat = on": "the newest line is yours"}[ini]
                self.call(bbss[0], "again", refused=refusal)
                self.assertEqual(len(self.texts(bbss[0])), saved)

    def test_words_in_any_case(self):
        bbs, other = self.nodes("[wall]\nwords = WORDS.TXT\n",
                                words=b"; not these\r\nbuy now\r\nSPAM\r\n")
        with bbs.start(env={"TZ": "UTC"}) as run, other.start(env={"TZ": "UTC"}) as run2:
            run.wait_menu(timeout=30)
            run2.wait_menu(timeout=30)
            self.enter(run, "cheap sPaM here", refused="a word this wall does not take")
            self.enter(run2, "BUY NOW!", refused="a word this wall does not take")
            self.enter(run2, "a fine line")
            self.assertEqual(run.quit(timeout=60), 0)
            self.assertEqual(run2.quit(timeout=60), 0)
        self.assertEqual(self.texts(bbs), ["a fine line"])
        self.assertEqual([t for _, t in shown(bbs)], [b"a fine line"])


class ModeratorKey(unittest.TestCase):
    """Ctrl-D in the lines view, for a caller at the moderator's level."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def bbs(self, security, root):
        old = [linerfiles.line("first", 7, "Ann"), linerfiles.line("an advert", 4, "Bob"),
               linerfiles.line("last", 7, "Cy")]
        bbs = LinerBbs(os.path.join(self.tmp.name, root), wall=old,
                       exitinfo=dict(user_name="Mo Derator", security=security))
        bbs.put("LINER.INI", b"[wall]\nmoderator = 100\n")
        # The first start and Quit take the wall into the store.
        with bbs.start(env={"TZ": "UTC"}) as run:
            run.wait_menu(timeout=30)
            self.assertEqual(run.quit(timeout=60), 0)
        return bbs

    def test_below_the_level_the_key_does_nothing(self):
        bbs = self.bbs(99, "below")
        before = bbs.dat()
        with bbs.start(env={"TZ": "UTC"}) as run:
            run.wait_menu(timeout=30)
            run.send_line(b"\x04")
            run.send_line(Keys.UP)
            run.wait_menu(timeout=30)
            run.keys(Keys.ENTER)
            self.assertEqual(run.wait_exit(60), 0)
            self.assertNotIn(b"Remove this line", run.line.raw())
        self.assertEqual(bbs.dat(), before)
        self.assertNotIn("removed line", bbs.log())

    def test_at_the_level_the_line_picked_is_removed_and_logged(self):
        for who, security, ask, console in (("caller", 100, b"\x04", False),
                                            ("local sysop", 10, b"\x1bd", True)):
            with self.subTest(who=who):
                self.remove_second(self.bbs(security, who), ask, console)

    def remove_second(self, bbs, ask, console):
        with bbs.start(env={"TZ": "UTC"}, console=console) as run:
            run.wait_menu(timeout=30)
            run.mark()
            # The newest line is picked first; Up picks the one before it.
            if console:
                run.send_local(ask)
            else:
                run.send_line(ask)
            run.line.wait_for(lambda s: s.cells()[3][0] == ("l", 0x70), 30)
            run.send_line(Keys.UP)
            run.line.wait_for(lambda s: "an advert" in s.rows()[2], 30)
            run.send_line(Keys.ENTER)
            run.wait_bytes(b"Remove this line?", timeout=30)
            run.mark()
            run.send_line(b"y")
            run.wait_menu(timeout=30)
            rows = run.line.rows()
            # Redrawn over the backdrop: the wall as it now stands.
            self.assertEqual([r[:5] for r in rows[1:3]], ["first", "last "])
            self.assertFalse(any("an advert" in r or "Remove" in r for r in rows))
            self.assertEqual(run.quit(timeout=60), 0)
        self.assertEqual([t for _, t in shown(bbs)], [b"first", b"last"])
        marked = {l["text"]: l["state"] for l in history(bbs.door_dir)}
        self.assertEqual(marked["an advert"], "removed")
        self.assertRegex(bbs.log(), r"LINER: Mo Derator removed line \d+ \(Bob\) from the wall")


class Paging(unittest.TestCase):
    """The archive paged through in the lines view."""

    PGUP, PGDN, HOME = b"\x00\x49", b"\x00\x51", b"\x00\x47"
    VT_PGUP, VT_PGDN = b"\x1b[5~", b"\x1b[6~"

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.bbs = LinerBbs(cls.tmp.name, config=dict(max_lines=21))
        # 100 lines through the door's own Quit merge, each with its time.
        subprocess.run([tool("liner_save_loop"), cls.bbs.door_dir, "1", "100"], check=True,
                       timeout=slack(120), env=dict(os.environ, TZ="UTC"))
        cls.archive = history(cls.bbs.door_dir)  # newest first
        assert len(cls.archive) == 100

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def page(self, run, back):
        """The wall rows show the 21 lines that many back, oldest at the top,
        in their colours; the row below tells which and when."""
        want = list(reversed(self.archive[back:back + 21]))
        rows, cells = run.line.rows(), run.line.cells()
        for i, l in enumerate(want):
            text = l["text"]
            x = (60 // 2) - (len(text) // 2) if self.centred else 0
            self.assertEqual(rows[1 + i][x:x + len(text)], text, i)
            self.assertEqual([a & 15 for _, a in cells[1 + i][x:x + len(text)]], l["colors"])
        first, last = want[0]["time"][:10], want[-1]["time"][:10]
        self.assertEqual(rows[22][:60].rstrip(),
                         "Lines %d to %d back, %s to %s" % (back + 21, back + 1, first, last))

    def keys(self, run, key, marker):
        run.mark()
        run.send_line(key)
        run.wait_bytes(marker, timeout=30)
        time.sleep(0.3)

    def test_pages_back_and_forth_on_an_ansi_and_a_utf8_caller(self):
        import termharness
        for name, kw in (("ansi", {}),
                         ("utf8", dict(args=["--charset", "utf8"],
                                       line_decode=termharness.utf8_decoder()))):
            with self.subTest(caller=name):
                with self.bbs.start(env={"TZ": "UTC"}, **kw) as run:
                    run.wait_menu(timeout=30)
                    newest = run.line.rows()
                    self.centred = "node 01 round 0099" not in newest[21][:18]
                    for key, back in ((self.PGUP, 21), (b"\x12", 42), (self.PGUP, 63),
                                      (self.PGUP, 79), (b"\x03", 58), (self.PGDN, 37),
                                      (self.VT_PGDN, 16), (self.VT_PGUP, 37)):
                        # The oldest page ends at the first line.
                        self.keys(run, key, b"%d to %d back" % (back + 21, back + 1))
                        self.page(run, back)
                    # Home: the newest wall as it was drawn first.
                    run.mark()
                    run.send_line(self.HOME)
                    run.wait_bytes(b"]", timeout=30)
                    run.line.wait_for(lambda s: s.rows()[:24] == newest[:24], 30)
                    self.assertEqual(run.quit(timeout=60), 0)
