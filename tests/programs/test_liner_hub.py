"""The wall shared with the Synchronet boards' hub, with the real door
against a hub of the tests' own (tests/tools/jsonhub.py): a caller's line
pushed and read back by a second client; other clients' lines at the next
start and by --net-import, in their colours and times, each once;
--hub-follow putting a pushed line on the wall while it runs, through a
restart of the hub, and ending on SIGTERM; a hub that does not answer, or
answers with garbage, endless or huge lines, a million records or half a
packet: the call goes on, with a log line, and stays small."""

import json
import os
import signal
import subprocess
import tempfile
import time
import unittest

import ftn
import linerfiles
from jsonhub import JsonHub, push, record, slice_records
from linerrun import Keys, LinerBbs, binary
from waits import memory_bound, slack, wait_until
from test_liner_ibol import BOARD as FTN_BOARD, HUB as FTN_HUB, ibol as ibol_message
from test_liner_ibol import ini_text as ibol_ini

os.environ["TZ"] = "UTC"
time.tzset()

NAMES = dict(user_name="John Doe", handle="JD")
T0 = 1893456000  # 2030-01-01 00:00 UTC
# A door that is still small after the hub's worst: what it is without one
# and the hub's bounded packet with room to spare.
MAX_RSS_KIB = 8 * 1024
# What the wall's store (SQLite, opened for the take) may add to that.
STORE_KIB = 8 * 1024
# What a hostile hub may add to the memory of a door that took one line
# from a hub that behaves.
MAX_GROWTH_KIB = 4 * 1024


# The hub's wait in the tests: longer than the door's default, so that a hub
# of the tests' own that answers late under load still counts as answering.
def hub_ini(port, **over):
    keys = dict(host="127.0.0.1", port=port, board="Test Board", qwkid="testbbs",
                host_name="bbs.test.example", timeout=6)
    keys.update(over)
    return "[hub]\n" + "".join("%s = %s\n" % (k, v) for k, v in keys.items() if v is not None)


def peak_memory_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


# Other boards' records as their clients push them, oldest first, and what
# the wall shows of them: (signature, text, colours).
OTHERS = [
    record("Ann", "Red Board", "\x01h\x01rHello \x01n\x01yWorld\x01" + "4!", T0 + 60),
    record("Bob", "\x01cBlue\x01n BBS", "caf\u00e9 \x01kdark\x01h\x01k grey", T0 + 120,
           qwkid="BLUE"),
    record("Evil", "Hack BBS", "\x1b[2J\x1b[31mX\x07 `a15:`c: |01 \x01" + "Zz\x01", T0 + 180),
    record("", "No Name BBS", "no author", T0 + 240),
    {"alias": "NoText", "systemName": "X"},
    # This board's own line, come back from the hub: never taken.
    record("John Doe", "Test Board", "mine", T0 + 300, qwkid="testbbs"),
]
WANTED = [
    (b"Ann@Red Board", b"Hello World!", [12] * 6 + [6] * 6),
    (b"Bob@Blue BBS", b"caf dark grey", [7] * 4 + [8] * 9),
    (b"Evil@Hack BBS", b"[2J[31mX `a15:`c: |01 z", [7] * 23),
]
WANTED_TIMES = [T0 + 60, T0 + 120, T0 + 180]


class Hub(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.hubs = []
        self.bbses = 0

    def tearDown(self):
        for hub in self.hubs:
            hub.close()
        self.tmp.cleanup()

    def hub(self, **kw):
        hub = JsonHub(**kw)
        self.hubs.append(hub)
        return hub

    def bbs(self, ini=None, **kw):
        kw.setdefault("exitinfo", NAMES)
        kw.setdefault("config", dict(max_lines=21))
        self.bbses += 1
        bbs = LinerBbs(os.path.join(self.tmp.name, "bbs%d" % self.bbses), **kw)
        if ini is not None:
            bbs.put("LINER.INI", ini.encode("cp437"))
        return bbs

    def call(self, bbs, keys=None, memory=False):
        """One call: the menu, a line when keys are given, Quit; the exit
        code, the seconds to the menu and the peak memory at the menu."""
        started = time.monotonic()
        with bbs.start(speed=1, env={"TZ": "UTC"}) as run:
            run.wait_menu(timeout=slack(30))
            to_menu = time.monotonic() - started
            peak = peak_memory_kib(run.proc.pid)
            if keys is not None:
                run.write_line(keys)
            code = run.quit(timeout=60)
        return code, to_menu, peak

    def wall(self, bbs):
        return [(a, t, c) for a, t, c in linerfiles.wall_lines(bbs.dat()) if t]

    def times(self, bbs):
        return [t for t in linerfiles.wall_times(bbs.get("TESKORN.TIM")) if t]

    # --- Out -------------------------------------------------------------

    def test_a_callers_line_pushed_and_read_back(self):
        # A hub whose wall is not there yet: its answer has no data.
        hub = self.hub(records=None)
        bbs = self.bbs(hub_ini(hub.port))
        # Light cyan, then a key up to the next colours; a CP437 letter.
        code, _, _ = self.call(bbs, [b"H", b"i", Keys.UP, b" ", b"\x82", b"!"])
        self.assertEqual(code, 0)
        log = bbs.log()
        self.assertIn("LINER: HUB: the line went to 127.0.0.1:%d" % hub.port, log)
        self.assertEqual(log.count("HUB:"), 1, log)
        got = slice_records(hub.port, 10)
        self.assertEqual(len(got), 1)
        rec = got[0]
        self.assertEqual(list(rec), ["time", "client", "alias", "systemName", "systemHost",
                                     "qwkid", "oneliner"])
        self.assertEqual((rec["alias"], rec["systemName"], rec["systemHost"], rec["qwkid"]),
                         ("John Doe", "Test Board", "bbs.test.example", "testbbs"))
        # The board's host name, never the caller's address.
        self.assertEqual(rec["client"], "bbs.test.example")
        self.assertLess(abs(rec["time"] - time.time()), 600)
        self.assertRegex(rec["oneliner"], "^\x01n(\x01h)?\x01[a-z]Hi\x01n(\x01h)?\x01[a-z] e!$")
        self.assertTrue(all(ord(c) < 128 for c in rec["oneliner"]))
        # The push as it went: one line, CR LF, no blanks between tokens,
        # a write lock, and an answer asked for.
        pushes = [r for r in hub.raw if b'"oper":"PUSH"' in r]
        self.assertEqual(len(pushes), 1)
        self.assertTrue(pushes[0].startswith(
            b'{"scope":"ONELINERS","func":"QUERY","oper":"PUSH","location":"ONELINERS",'
            b'"data":{"time":'))
        self.assertTrue(pushes[0].endswith(b'},"lock":2,"timeout":0}'))
        self.assertNotIn(b'": ', pushes[0])
        # The hub's keep-alive in front of its answer was answered.
        self.assertGreaterEqual(hub.pongs, 1)

    # --- In --------------------------------------------------------------

    def test_other_clients_lines_at_the_next_start_each_once(self):
        hub = self.hub()
        for rec in OTHERS:
            push(hub.port, rec)
        wait_until(lambda: len(hub.records) == len(OTHERS), what="the pushes")
        bbs = self.bbs(hub_ini(hub.port))
        code, _, _ = self.call(bbs)
        self.assertEqual(code, 0)
        self.assertEqual(self.wall(bbs), WANTED)
        self.assertEqual(self.times(bbs), WANTED_TIMES)
        self.assertIn("LINER: HUB: 3 lines taken from 127.0.0.1:%d, 2 malformed" % hub.port,
                      bbs.log())
        # The asking: a SLICE of the newest lines from the end.
        slices = [r for r in hub.raw if b'"oper":"SLICE"' in r]
        self.assertEqual(slices[0], b'{"scope":"ONELINERS","func":"QUERY","oper":"SLICE",'
                         b'"location":"ONELINERS","data":{"start":-20},"lock":1,"timeout":-1}')
        # The next start takes none of them again, even with the wall gone
        # (the records taken are remembered), and a new one only.
        bbs.put("TESKORN.DAT", linerfiles.wall())
        push(hub.port, record("Cy", "Third BBS", "new one", T0 + 400))
        wait_until(lambda: len(hub.records) == len(OTHERS) + 1, what="the push")
        self.call(bbs)
        self.assertEqual([(a, t) for a, t, _ in self.wall(bbs)], [(b"Cy@Third BBS", b"new one")])

    def test_net_import_takes_the_newest_and_says_so(self):
        # A hub that answers as asked, and one that sends all it has: the
        # newest five are taken either way.
        for mode in (None, "all"):
            with self.subTest(mode=mode):
                hub = self.hub(split=False, mode=mode)
                for n in range(600):
                    hub.push_record(record("W%d" % n, "Far BBS", "line %d" % n, T0 + n))
                bbs = self.bbs(hub_ini(hub.port, newest=5))
                r = subprocess.run([binary(), "--net-import", "--dir", bbs.door_dir],
                                   capture_output=True, timeout=60)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout,
                                 b"liner: HUB: 5 lines taken from 127.0.0.1:%d\n" % hub.port)
                self.assertEqual([t for _, t, _ in self.wall(bbs)],
                                 [b"line %d" % n for n in range(595, 600)])

    def test_twit_lists_remote_writers_kept_off_the_hubs_lines(self):
        hub = self.hub(split=False)
        for n, (name, board) in enumerate((("Ann", "Far BBS"), ("Evil", "Far BBS"),
                                           ("Bob", "Spam BBS"), ("Cy", "Near BBS"))):
            hub.push_record(record(name, board, "line %d" % n, T0 + n))
        bbs = self.bbs(hub_ini(hub.port, newest=10))
        bbs.put("TWIT.LST", b"@spam bbs\r\nEVIL@far bbs\r\n")
        r = subprocess.run([binary(), "--net-import", "--dir", bbs.door_dir],
                           capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual([t for _, t, _ in self.wall(bbs)], [b"line 0", b"line 3"])
        self.assertIn(b"liner: HUB: 2 posts of blocked writers left out, 0 lines taken off the wall",
                      r.stdout)

    def test_bad_hub_settings_leave_the_door_as_it_is(self):
        cases = [
            ("[hub]\nhost = x\nboard = B\n", "key 'qwkid' missing"),
            (hub_ini(1, qwkid="toolongid"), "key 'qwkid' value 'toolongid': not 1 to 8"),
            (hub_ini("99999"), "key 'port' value '99999': not a port"),
            (hub_ini(1, colour="red"), "unknown key 'colour' (value 'red')"),
        ]
        for ini, message in cases:
            with self.subTest(message=message):
                bbs = self.bbs(ini)
                code, _, _ = self.call(bbs)
                self.assertEqual(code, 0)
                log = bbs.log()
                self.assertRegex(log, r"LINER: .*LINER\.INI: " + message.replace("(", r"\(")
                                 .replace(")", r"\)") + r".*; the hub is off")
                self.assertNotIn("HUB:", log)

    def test_lines_never_cross_from_one_network_to_the_other(self):
        hub = self.hub()
        hub.push_record(record("Ann", "Red Board", "from the hub", T0 + 60))
        cm = ftn.Crashmail(os.path.join(self.tmp.name, "cm"), dupes=False)
        ftn.write_packet(os.path.join(cm.inbound, "00000001.pkt"), FTN_HUB, FTN_BOARD,
                         [ibol_message(b"Ian", b"Fido BBS", b"from the echo",
                                       "21:1/100 00000001", T0 + 120)])
        cm.toss()
        bbs = self.bbs(ibol_ini(cm) + hub_ini(hub.port))
        code, _, _ = self.call(bbs, [b"m", b"i", b"n", b"e"])
        self.assertEqual(code, 0)
        self.assertEqual(sorted(t for _, t, _ in self.wall(bbs)),
                         [b"from the echo", b"from the hub", b"mine"])
        # Each network got the caller's line and only that.
        self.assertEqual([r["alias"] for r in hub.records], ["Ann", "John Doe"])
        self.assertTrue(hub.records[1]["oneliner"].endswith("mine"))
        forwarded = [m for p in cm.packets_for(FTN_HUB) for m in p["messages"]]
        self.assertEqual(len(forwarded), 1)
        _, lines = ftn.body_lines(forwarded[0]["body"])
        self.assertEqual([l for l in lines if l.startswith(b"Oneliner:")],
                         [b"Oneliner: |03mine"])
        # A call that writes nothing sends nothing, whatever came in.
        hub.push_record(record("Bob", "Blue BBS", "another", T0 + 180))
        self.call(bbs)
        self.assertIn(b"another", [t for _, t, _ in self.wall(bbs)])
        self.assertEqual(len(hub.records), 3)
        self.assertEqual(len([m for p in cm.packets_for(FTN_HUB) for m in p["messages"]]), 1)

    # --- Live ------------------------------------------------------------

    def test_follow_puts_each_pushed_line_on_the_wall_and_survives_a_restart(self):
        hub = self.hub()
        bbs = self.bbs(hub_ini(hub.port))
        bbs.put("TESKORN.DAT", linerfiles.wall())
        follower = subprocess.Popen([binary(), "--hub-follow", "--dir", bbs.door_dir],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            wait_until(lambda: hub.subscribers() == 1, what="the subscription")
            sub = [r for r in hub.raw if b'"oper":"SUBSCRIBE"' in r][0]
            self.assertEqual(sub, b'{"scope":"ONELINERS","func":"QUERY","oper":"SUBSCRIBE",'
                             b'"nick":"liner","system":"Test Board","location":"LATEST",'
                             b'"timeout":-1}')
            push(hub.port, record("Ann", "Red Board", "\x01h\x01glive one", T0 + 10))
            wait_until(lambda: self.wall(bbs) == [(b"Ann@Red Board", b"live one", [10] * 8)],
                       timeout=10, what="the live line on the wall")
            # Keep-alives are answered.
            before = hub.pongs
            hub.ping_all()
            wait_until(lambda: hub.pongs > before, what="the PONG")
            pong = [r for r in hub.raw if b'"func":"PONG"' in r][0]
            self.assertRegex(pong, rb'^\{"scope":"SOCKET","func":"PONG","data":\d+\}$')
            # The hub goes down and comes back: the follower connects again
            # and takes what was pushed meanwhile and after.
            hub.stop()
            time.sleep(0.5)
            hub.records.append(record("Bob", "Blue BBS", "while away", T0 + 20))
            hub.start()
            wait_until(lambda: hub.subscribers() == 1, timeout=20, what="the new subscription")
            push(hub.port, record("Cy", "Third BBS", "after", T0 + 30))
            wait_until(lambda: [t for _, t, _ in self.wall(bbs)] ==
                       [b"live one", b"while away", b"after"], timeout=10,
                       what="the lines after the restart")
            follower.send_signal(signal.SIGTERM)
            code = follower.wait(timeout=slack(10))
        finally:
            if follower.poll() is None:
                follower.kill()
                follower.wait()
        out = follower.stdout.read().decode()
        follower.stdout.close()
        follower.stderr.close()
        self.assertEqual(code, 0)
        self.assertIn("liner: HUB: following 127.0.0.1:%d" % hub.port, out)
        self.assertIn("the connection was lost", out)
        self.assertTrue(out.endswith("liner: HUB: no longer following\n"), out)

    def test_follow_without_a_hub_and_its_command_line(self):
        bbs = self.bbs("[other]\nx = 1\n")
        r = subprocess.run([binary(), "--hub-follow", "--dir", bbs.door_dir],
                           capture_output=True, timeout=30)
        self.assertEqual((r.returncode, r.stdout), (1, b""))
        self.assertEqual(r.stderr, ("liner: no [hub] section in %s/LINER.INI: no hub to follow\n"
                                    % bbs.door_dir).encode())
        cases = [
            (["--hub-follow", "--export", "text"],
             "liner: options '--export' and '--hub-follow' go alone"),
            (["--net-import", "--hub-follow"],
             "liner: options '--net-import' and '--hub-follow' go alone"),
            (["--hub-follow=now"], "liner: option '--hub-follow' takes no value"),
        ]
        for argv, message in cases:
            with self.subTest(argv=argv):
                r = subprocess.run([binary()] + argv, capture_output=True, timeout=30)
                self.assertEqual(r.returncode, 2)
                lines = r.stderr.decode().splitlines()
                self.assertEqual(lines[0], message)
                self.assertIn("liner --hub-follow [--dir DIR]", r.stderr.decode())
        help_text = subprocess.run([binary(), "--help"], capture_output=True, timeout=30)
        self.assertIn(b"--hub-follow", help_text.stdout)

    # --- Hostile and absent hubs -----------------------------------------

    def test_a_hub_that_does_not_answer_costs_at_most_its_wait(self):
        silent = self.hub(mode="silent")
        closed = self.hub()
        closed.stop()
        for port, why in ((silent.port, "no answer in time"), (closed.port, "refused")):
            with self.subTest(why=why):
                bbs = self.bbs(hub_ini(port, timeout=1))
                code, to_menu, _ = self.call(bbs, [b"x"])
                self.assertEqual(code, 0)
                log = bbs.log()
                self.assertRegex(log, "LINER: HUB: 127.0.0.1:%d: .*%s.*; no lines taken"
                                 % (port, why))
                self.assertIn("the line stays on this wall only", log)
                # A hang detector, not a measure of speed: the door without
                # a hub is at its menu in well under this.
                self.assertLess(to_menu, slack(1 + 8))

    def test_hostile_hubs_cost_a_log_line_and_no_memory(self):
        cases = [
            ("garbage", r"LINER: HUB: 1 line taken from .*, 2 malformed"),
            ("endless", r"LINER: HUB: .*: no answer in time \(1 packet longer than 131072"),
            ("huge", r"LINER: HUB: 1 line taken from .*, 1 malformed"),
            ("million", r"LINER: HUB: .*: no answer in time \(1 packet longer than 131072"),
            ("cut", r"LINER: HUB: .*: the hub closed the connection; no lines taken"),
        ]
        # The same call against a hub that behaves: what a door that takes
        # one line (the wall's store opened and written) costs in this
        # build, so that a sanitizer's or the store's own memory is not
        # counted as the hostile hub's.
        hub = self.hub(split=False)
        hub.records.append(record("Ann", "Red Board", "still here", T0))
        code, _, base = self.call(self.bbs(hub_ini(hub.port)))
        self.assertEqual(code, 0)
        self.assertLess(base, memory_bound(MAX_RSS_KIB + STORE_KIB), "the door grew to %d KiB" % base)
        hub.close()
        for mode, logged in cases:
            with self.subTest(mode=mode):
                hub = self.hub(mode=mode, split=False)
                hub.records.append(record("Ann", "Red Board", "still here", T0))
                bbs = self.bbs(hub_ini(hub.port))
                code, _, peak = self.call(bbs)
                self.assertEqual(code, 0)
                self.assertRegex(bbs.log(), logged)
                self.assertLess(peak, base + MAX_GROWTH_KIB,
                                "the door grew to %d KiB, %d KiB with a hub that behaves"
                                % (peak, base))
                hub.close()


if __name__ == "__main__":
    unittest.main()
