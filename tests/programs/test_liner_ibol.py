"""The wall across boards, with the real door and the real tosser (Debian's
crashmail, tests/tools/ftn.py): a caller's line goes out as an IBOL packet
that crashmail tosses into the JAM area FSX_DAT and forwards to the hub;
other boards' lines tossed into that area come onto the wall at the next
start, or by `liner --net-import`, each once; a network configuration that
is missing or bad, a packet directory the door may not write and a toss
command that fails or hangs leave the door as it is without a network; two
nodes quitting while an import runs lose and double nothing."""

import os
import re
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import ftn
import linerfiles
from linerfiles import line
from linerrun import Keys, LinerBbs, binary

os.environ["TZ"] = "UTC"
time.tzset()

DOOR = "21:1/210.1"
BOARD = "21:1/210"
HUB = "21:1/100"
NAMES = dict(user_name="John Doe", handle="JD")


def net_import_run(door_dir):
    """`liner --net-import --dir door_dir` run to its end."""
    return subprocess.run([binary(), "--net-import", "--dir", door_dir],
                          capture_output=True, timeout=120, env=dict(os.environ, TZ="UTC"))


def store_place(door_dir):
    """The IBOL place the wall's store keeps, as bytes (None when none)."""
    db = sqlite3.connect(os.path.join(door_dir, "LINER.DB"))
    try:
        row = db.execute("SELECT value FROM meta WHERE key = 'ibol.place'").fetchone()
        return None if row is None else bytes(row[0])
    finally:
        db.close()


def set_store_place(door_dir, value):
    """Puts another IBOL place into the store (None takes it out)."""
    db = sqlite3.connect(os.path.join(door_dir, "LINER.DB"))
    try:
        with db:
            db.execute("DELETE FROM meta WHERE key = 'ibol.place'")
            if value is not None:
                db.execute("INSERT INTO meta(key, value) VALUES ('ibol.place', ?)", (value,))
    finally:
        db.close()


def store_taken(door_dir):
    """The MSGIDs the store remembers as taken from IBOL."""
    db = sqlite3.connect(os.path.join(door_dir, "LINER.DB"))
    try:
        return [bytes(m).decode("latin-1") for (m,) in
                db.execute("SELECT msgid FROM taken WHERE network = 'ibol'")]
    finally:
        db.close()


def ini_text(cm, toss=True, **over):
    keys = dict(jam=cm.jam_base, packets=cm.inbound, address=DOOR, uplink=BOARD,
                board="|11Test |03Board")
    if toss is True:
        keys["toss"] = "%s SETTINGS %s TOSS NOSECURITY" % (ftn.CRASHMAIL, cm.prefs)
    elif toss:
        keys["toss"] = toss
    keys.update(over)
    return "[ibol]\n" + "".join("%s = %s\n" % (k, v) for k, v in keys.items() if v is not None)


def pipe_cells(text, colour=7):
    """A pipe-coded text as (byte, colour) pairs, background codes dropped."""
    out, i = [], 0
    while i < len(text):
        code = text[i + 1:i + 3]
        if text[i:i + 1] == b"|" and len(code) == 2 and code.isdigit() and int(code) <= 23:
            if int(code) < 16:
                colour = int(code)
            i += 3
            continue
        out.append((text[i], colour))
        i += 1
    return out


def session_members(sid):
    """Live processes of the session sid."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if fields[0] != "Z" and int(fields[3]) == sid:
            found.append(int(entry))
    return found


def alive(pid):
    """The process is there and has not ended."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def ibol(author, source, oneliner, msgid, date, tzutc="0000", chrs=None, to="IBBS1LINE",
         extra_lines=()):
    lines = []
    if author is not None:
        lines.append(b"Author: " + author)
    lines.append(b"Source: " + source)
    lines.append(b"Oneliner: " + oneliner)
    body = ftn.echo_body(lines + list(extra_lines), msgid=msgid, tzutc=tzutc, chrs=chrs,
                         origin="Far (%s)" % msgid.split()[0])
    return ftn.Message(from_name=author or b"x", to_name=to, subject="InterBBS Oneliner",
                       body=body, area="FSX_DAT", date=ftn.fts_date(date))


# Other boards' messages as the test tosses them, oldest first. The wall
# runs in UTC (TZ=UTC), and fts_date writes the local time of the test
# process, which runs in UTC too.
T0 = 1893456000  # 2030-01-01 00:00 UTC
OTHERS = [
    ibol(b"Ann", b"|12Red |04Board", b"|12Hello |14World|20!", "21:1/100 00000001", T0 + 60,
         tzutc="0000"),
    # A board an hour east of UTC: its 01:02 is 00:02 UTC.
    ibol(b"J\xc3\xb6rg", b"Umlaut BBS", b"|10K\xc3\xa4se \xe2\x94\x80\xe2\x94\x80 \xe2\x82\xac",
         "21:4/2 00000002", T0 + 3600 + 120, tzutc="0100", chrs="UTF-8 4"),
    ibol(None, b"Nameless", b"no author here", "21:4/3 00000003", T0 + 180),
    ibol(b"Evil", b"Hack BBS", b"|15\x1b[2J\x1b[31mX `a15:`c:\x07\x08\x01 |99 |1",
         "21:4/4 00000004", T0 + 240),
    # The first message again, under its own MSGID.
    ibol(b"Ann", b"|12Red |04Board", b"|12Hello |14World|20!", "21:1/100 00000001", T0 + 300),
    # Other data in the echo, not a one-liner.
    ibol(b"Game", b"Game BBS", b"score 100", "21:4/5 00000005", T0 + 360, to="IBBSGAME"),
]
# What the wall shows of them: (author, text, colours).
WANTED = [
    (b"Ann@Red Board", b"Hello World!", [12] * 6 + [14] * 6),
    (b"J\x94rg@Umlaut BBS", b"K\x84se \xc4\xc4", [10] * 7),
    (b"Evil@Hack BBS", b"[2J[31mX `a15:`c: |99 |1", [15] * 24),
]
WANTED_TIMES = [T0 + 60, T0 + 120, T0 + 240]


class Network(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.cm = ftn.Crashmail(os.path.join(self.tmp.name, "cm"), dupes=False)

    def tearDown(self):
        self.tmp.cleanup()

    def bbs(self, ini=None, **kw):
        kw.setdefault("exitinfo", NAMES)
        kw.setdefault("config", dict(max_lines=21))
        bbs = LinerBbs(os.path.join(self.tmp.name, "bbs"), **kw)
        if ini is not None:
            bbs.put("LINER.INI", ini.encode("cp437"))
        return bbs

    def env(self):
        return {"TZ": "UTC"}

    def toss_others(self, messages=OTHERS):
        # Two boards' packets, as the hub forwards them.
        half = len(messages) // 2
        for n, part in enumerate((messages[:half], messages[half:])):
            if not part:
                continue
            ftn.write_packet(os.path.join(self.cm.inbound, "0000000%d.pkt" % n), HUB, BOARD, part)
            self.cm.toss()

    def call(self, bbs, keys=None, **kw):
        """One call: the menu, a line when keys are given, Quit; the exit code."""
        with bbs.start(env=self.env(), **kw) as run:
            run.wait_menu(timeout=30)
            if keys is not None:
                run.write_line(keys)
            code = run.quit(timeout=60)
            screen = run.line.cells()
        return code, screen

    def net_import(self, bbs=None, door_dir=None):
        return net_import_run(door_dir or bbs.door_dir)

    def wall(self, bbs):
        return [(a, t, c) for a, t, c in linerfiles.wall_lines(bbs.dat()) if t]

    # --- Out -------------------------------------------------------------

    def test_a_line_goes_out_through_the_tosser(self):
        bbs = self.bbs(ini_text(self.cm))
        # Every colour of the editor: each key up is the next colour.
        keys = []
        for n in range(15):
            keys += [bytes([ord("A") + n]), Keys.UP]
        keys += [b" ", b"|", b"4", b"2", b"`", b"!"]
        code, _ = self.call(bbs, keys)
        self.assertEqual(code, 0)
        author, text, colours = self.wall(bbs)[0]
        self.assertEqual((author, text), (b"John Doe", b"ABCDEFGHIJKLMNO |42`!"))
        self.assertEqual(sorted(set(colours)), list(range(1, 16)))
        log = bbs.log()
        self.assertRegex(log, r"LINER: IBOL: line sent to FSX_DAT in .*/[0-9a-f]{8}\.pkt")
        # crashmail took the packet from the inbound.
        self.assertEqual([f for f in os.listdir(self.cm.inbound) if not f.startswith(".")], [])

        msgs = [m for m in self.cm.jam()["messages"] if not m["deleted"]]
        self.assertEqual(len(msgs), 1)
        m = msgs[0]
        self.assertEqual((m["to"], m["from"], m["subject"]),
                         (b"IBBS1LINE", b"John Doe", b"InterBBS Oneliner"))
        self.assertRegex(m["msgid"], rb"^21:1/210\.1 [0-9a-f]{8}$")
        forwarded = [msg for p in self.cm.packets_for(HUB) for msg in p["messages"]]
        self.assertEqual(len(forwarded), 1)
        fwd = forwarded[0]
        self.assertEqual((fwd["to"], fwd["from"], fwd["subject"]),
                         (b"IBBS1LINE", b"John Doe", b"InterBBS Oneliner"))
        self.assertTrue(fwd["body"].startswith(b"AREA:FSX_DAT\r"))
        kludges, lines = ftn.body_lines(fwd["body"])
        self.assertIn(b"MSGID: " + m["msgid"], kludges)
        self.assertIn(b"CHRS: CP437 2", kludges)
        self.assertIn(b"TZUTC: 0000", kludges)
        self.assertTrue(any(k.startswith(b"PID: liner ") for k in kludges))
        self.assertNotIn(b"\n", fwd["body"])
        self.assertNotIn(b"\x1b", fwd["body"])
        for body in (fwd["body"], m["text"]):
            _, lines = ftn.body_lines(body)
            self.assertIn(b"Author: John Doe", lines)
            self.assertIn(b"Source: |11Test |03Board", lines)
            self.assertIn(b" * Origin: Test Board (21:1/210.1)", lines)
            oneliner = [x for x in lines if x.startswith(b"Oneliner: ")]
            self.assertEqual(len(oneliner), 1)
            # The pipe codes give back every colour; the caller's "|42"
            # goes as "| 42", which no board reads as a colour, and the
            # message stays ASCII.
            cells = pipe_cells(oneliner[0][len(b"Oneliner: "):])
            self.assertEqual(bytes(c for c, _ in cells), b"ABCDEFGHIJKLMNO | 42`!")
            bar = colours[16]
            self.assertEqual([k for _, k in cells], colours[:17] + [bar] + colours[17:])
            self.assertEqual([b for b in body if b >= 0x80], [])
        self.assertRegex(m["text"].decode("cp437"), r"^(\x01[^\r]*\r)*Author: John Doe\r")

        # The door's own line, back in the base, is not taken again.
        before = bbs.dat()
        self.assertEqual(self.call(bbs)[0], 0)
        self.assertEqual(bbs.dat(), before)

    # --- In --------------------------------------------------------------

    def check_wall(self, bbs):
        self.assertEqual(self.wall(bbs), WANTED)
        self.assertEqual(linerfiles.wall_times(bbs.get("TESKORN.TIM"))[:4], WANTED_TIMES + [0])

    def test_other_boards_lines_at_the_next_start(self):
        old = [line("an old line", 9, "Old Timer")]
        bbs = self.bbs(ini_text(self.cm, toss=False), wall=old, writers=[("Old Timer", 1)])
        self.toss_others()
        self.assertEqual(len(self.cm.jam()["messages"]), len(OTHERS))
        with bbs.start(env=self.env()) as run:
            run.wait_menu(timeout=30)
            rows = run.line.cells()
            # Wall rows 2.. from column 1: the old line, then the network's.
            for n, (author, text, colours) in enumerate(WANTED):
                row = rows[2 + n]
                self.assertEqual(run.line.rows()[2 + n][:len(text)],
                                 text.decode("cp437"))
                self.assertEqual([a for _, a in row[:len(text)]], colours)
            # The writers view shows whose each line is.
            run.choose(2)
            run.wait_menu(timeout=30)
            self.assertIn("ANN@RED BOARD", run.line.text())
            self.assertEqual(run.quit(here=2), 0)
        wall = self.wall(bbs)
        self.assertEqual(wall[0][:2], (b"Old Timer", b"an old line"))
        self.assertEqual(wall[1:], WANTED)
        times = linerfiles.wall_times(bbs.get("TESKORN.TIM"))
        self.assertEqual(times[1:4], WANTED_TIMES)
        # Network lines count for nobody's top ten.
        self.assertEqual(linerfiles.writer_entries(bbs.usr()), [(b"Old Timer", 1)])
        self.assertIn("LINER: IBOL: 3 lines taken from FSX_DAT, 1 malformed message skipped",
                      bbs.log())

        # A second start takes nothing.
        before = bbs.dat(), bbs.get("TESKORN.TIM")
        self.assertEqual(self.call(bbs)[0], 0)
        self.assertEqual((bbs.dat(), bbs.get("TESKORN.TIM")), before)

    def test_net_import_without_a_caller_and_a_packed_base(self):
        bbs = self.bbs(ini_text(self.cm, toss=False))
        self.toss_others()
        result = self.net_import(bbs)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout,
                         b"liner: IBOL: 3 lines taken from FSX_DAT, 1 malformed message skipped\n")
        self.check_wall(bbs)
        cursor = store_place(bbs.door_dir).decode()
        self.assertTrue(cursor.startswith("LINERNET 1\nlast "), cursor)
        self.assertIn("21:4/2 00000002", store_taken(bbs.door_dir))
        self.assertNotIn("LINERNET.CUR", os.listdir(bbs.door_dir))

        before = bbs.dat()
        again = self.net_import(bbs)
        self.assertEqual((again.returncode, again.stdout),
                         (0, b"liner: IBOL: 0 lines taken from FSX_DAT\n"))
        self.assertEqual(bbs.dat(), before)

        # The base packed: the first messages gone, the others numbered
        # anew, so the cursor's number names another message now.
        numbers = [m["number"] for m in self.cm.jam()["messages"]]
        self.cm.delete(numbers[:2])
        moved = self.cm.pack()
        self.assertTrue(any(old != new for old, new in moved.items()))
        again = self.net_import(bbs)
        self.assertEqual((again.returncode, again.stdout),
                         (0, b"liner: IBOL: 0 lines taken from FSX_DAT, 1 malformed message skipped\n"))
        self.assertEqual(bbs.dat(), before)
        # A new line after the pack is taken, once.
        self.toss_others([ibol(b"Newer", b"Late BBS", b"|13after the pack", "21:4/9 00000009",
                               T0 + 900)])
        again = self.net_import(bbs)
        self.assertEqual((again.returncode, again.stdout),
                         (0, b"liner: IBOL: 1 line taken from FSX_DAT\n"))
        self.assertEqual(self.wall(bbs)[3:], [(b"Newer@Late BBS", b"after the pack", [13] * 14)])
        self.assertEqual(self.net_import(bbs).stdout, b"liner: IBOL: 0 lines taken from FSX_DAT\n")

    def test_a_base_numbered_from_zero_gives_its_first_message_too(self):
        bbs = self.bbs(ini_text(self.cm, toss=False))
        self.toss_others()
        moved = self.cm.pack(first=0)
        self.assertEqual(min(moved.values()), 0)
        result = self.net_import(bbs)
        self.assertEqual(result.stdout,
                         b"liner: IBOL: 3 lines taken from FSX_DAT, 1 malformed message skipped\n")
        self.check_wall(bbs)

    def test_a_large_backlog_is_taken_over_several_starts(self):
        # MaxLines 21: the wall shows the newest 21 lines taken so far.
        bbs = self.bbs(ini_text(self.cm, toss=False))
        def burst(first, count):
            messages = [ibol(b"Net", b"Far", b"line %d" % n, "21:4/1 %08x" % n, T0 + n)
                        for n in range(first, first + count)]
            ftn.write_packet(os.path.join(self.cm.inbound, "%08x.pkt" % first), HUB, BOARD, messages)
            self.cm.toss()
        def shown():
            return [t for _, t, _ in self.wall(bbs)]
        burst(0, 10)
        self.assertEqual(self.net_import(bbs).returncode, 0)
        self.assertEqual(shown(), [b"line %d" % n for n in range(10)])
        burst(10, 440)
        # A start takes the next 200 messages only, oldest first.
        self.assertEqual(self.call(bbs)[0], 0)
        self.assertEqual(shown(), [b"line %d" % n for n in range(189, 210)])
        self.assertIn("LINER: IBOL: 200 lines taken from FSX_DAT, more left for the next run", bbs.log())
        # The event takes the rest; the next start finds nothing new.
        result = self.net_import(bbs)
        self.assertEqual(result.stdout, b"liner: IBOL: 240 lines taken from FSX_DAT\n")
        self.assertEqual(shown(), [b"line %d" % n for n in range(429, 450)])
        before = bbs.dat()
        self.assertEqual(self.call(bbs)[0], 0)
        self.assertEqual(bbs.dat(), before)

    def test_a_damaged_or_deleted_cursor_doubles_nothing(self):
        bbs = self.bbs(ini_text(self.cm, toss=False))
        messages = [ibol(b"Net", b"Far", b"line %d" % n, "21:4/1 %08x" % n, T0 + n)
                    for n in range(10)]
        self.toss_others(messages)
        self.assertEqual(self.net_import(bbs).stdout, b"liner: IBOL: 10 lines taken from FSX_DAT\n")
        wall = self.wall(bbs)
        self.assertEqual([t for _, t, _ in wall], [b"line %d" % n for n in range(10)])
        damages = [
            ("a blank after the tag", lambda c: c.replace(b"LINERNET 1\n", b"LINERNET 1 \n", 1)),
            ("an unknown key", lambda c: c.replace(b"\nlast ", b"\nnewer 7\nlast ", 1)),
            ("a damaged place", lambda c: c.replace(b"\nat ", b"\nat x", 1)),
            ("cut short", lambda c: c[:len(c) // 2]),
            ("no tag", lambda c: c.split(b"\n", 1)[1]),
            ("emptied", lambda c: b""),
            ("deleted", None),
        ]
        for what, damage in damages:
            with self.subTest(what):
                cursor = store_place(bbs.door_dir)
                set_store_place(bbs.door_dir, None if damage is None else damage(cursor))
                result = self.net_import(bbs)
                self.assertEqual((result.returncode, result.stdout),
                                 (0, b"liner: IBOL: 0 lines taken from FSX_DAT\n"))
                self.assertEqual(self.wall(bbs), wall)
        # A new line is still taken, once.
        self.toss_others([ibol(b"Net", b"Far", b"line 10", "21:4/1 0000000a", T0 + 10)])
        self.assertEqual(self.net_import(bbs).stdout, b"liner: IBOL: 1 line taken from FSX_DAT\n")
        self.assertEqual(self.wall(bbs)[10:], [(b"Net@Far", b"line 10", [7] * 7)])

    def test_an_import_while_the_tosser_holds_the_base_locked(self):
        bbs = self.bbs(ini_text(self.cm, toss=False))
        self.toss_others()
        # Another program holds the header file under an exclusive lock, as
        # a tosser writing the base may: the import reads it all the same.
        holder = subprocess.Popen(
            [sys.executable, "-c",
             "import fcntl, sys, time\n"
             "f = open(sys.argv[1], 'rb')\n"
             "fcntl.flock(f, fcntl.LOCK_EX)\n"
             "print('held', flush=True)\n"
             "time.sleep(120)\n", self.cm.jam_base + ".jhr"],
            stdout=subprocess.PIPE)
        try:
            self.assertEqual(holder.stdout.readline(), b"held\n")
            result = self.net_import(bbs)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(result.stdout,
                             b"liner: IBOL: 3 lines taken from FSX_DAT, 1 malformed message skipped\n")
            self.check_wall(bbs)
        finally:
            holder.kill()
            holder.wait()
            holder.stdout.close()

    def test_net_import_errors(self):
        bbs = self.bbs(ini_text(self.cm, toss=False))
        cases = [
            # No base yet (nothing tossed): the base is unusable.
            (None, b"liner: cannot open the JAM header file " + self.cm.jam_base.encode()),
            ("", b"liner: no [ibol] section in "),
            ("[ibol]\naddress = nowhere\n", b"key 'address' value 'nowhere'"),
        ]
        for ini, message in cases:
            with self.subTest(ini=ini):
                if ini is not None:
                    bbs.put("LINER.INI", ini.encode())
                result = self.net_import(bbs)
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr)
                self.assertEqual(result.stdout, b"")
        self.assertIsNone(bbs.dat())
        result = self.net_import(door_dir=os.path.join(self.tmp.name, "nowhere"))
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"no usable TESKORN.CFG", result.stderr)

    # --- Without a network ---------------------------------------------

    def test_configurations_that_leave_the_network_off(self):
        bad_dir = os.path.join(self.tmp.name, "missing")
        cases = [
            ("no file", None, None),
            ("empty", "", None),
            ("another section", "[mystic]\nfoo = bar\n", None),
            ("bad address", ini_text(self.cm, address="21:1"),
             "LINER.INI: key 'address' value '21:1': not an FTN address"),
            ("missing key", ini_text(self.cm, board=None), "LINER.INI: key 'board' missing"),
            ("no packet directory", ini_text(self.cm, packets=bad_dir),
             "LINER.INI: key 'packets' value '%s': no such directory" % bad_dir),
        ]
        self.toss_others(OTHERS[:1])
        for name, ini, message in cases:
            with self.subTest(name):
                bbs = LinerBbs(os.path.join(self.tmp.name, name.replace(" ", "-")), exitinfo=NAMES)
                if ini is not None:
                    bbs.put("LINER.INI", ini.encode())
                with bbs.start(env=self.env()) as run:
                    run.wait_menu(timeout=30)
                    run.write_line([b"x"])
                    self.assertEqual(run.quit(timeout=60), 0)
                    stderr = run.stderr()
                self.assertEqual([t for _, t, _ in self.wall(bbs)], [b"x"])
                log = bbs.log()
                self.assertIn("LINER: Liner succesfully terminated.", log)
                if message is None:
                    self.assertNotIn("IBOL", log)
                    self.assertNotIn("LINER.INI", log)
                else:
                    self.assertEqual(len(re.findall("LINER.INI", log)), 1, log)
                    self.assertIn("LINER: " + bbs.door_dir + "/" + message, log)
                    self.assertIn(message.encode(), stderr)
                    self.assertNotIn("IBOL", log)
                self.assertNotIn("LINERNET.CUR", os.listdir(bbs.door_dir))
        self.assertEqual(len(self.cm.jam()["messages"]), 1)

    def test_packets_the_door_cannot_write_or_toss(self):
        pid_file = os.path.join(self.tmp.name, "toss.pid")
        cases = [
            ("toss fails", dict(toss="/bin/sh -c \"echo tossing here; exit 3\""),
             ["LINER: IBOL toss: tossing here",
              "LINER: IBOL: the toss command /bin/sh ended with exit code 3"]),
            ("toss missing", dict(toss="/nonexistent/tosser now"),
             ["LINER: IBOL: the toss command /nonexistent/tosser cannot be run (error 2)"]),
            ("toss hangs", dict(toss="/bin/sh -c \"echo $$ > %s; sleep 600\"" % pid_file),
             ["LINER: IBOL: the toss command /bin/sh did not end within 10 s and was killed"]),
        ]
        for name, keys, wanted in cases:
            with self.subTest(name):
                bbs = LinerBbs(os.path.join(self.tmp.name, name.replace(" ", "-")), exitinfo=NAMES)
                bbs.put("LINER.INI", ini_text(self.cm, **keys).encode())
                code, _ = self.call(bbs, [b"y"])
                self.assertEqual(code, 0)
                self.assertEqual([t for _, t, _ in self.wall(bbs)], [b"y"])
                log = bbs.log()
                for w in wanted:
                    self.assertIn(w, log)
                self.assertIn("LINER: Liner succesfully terminated.", log)
        # The hanging command was killed with what it started.
        with open(pid_file) as f:
            pid = int(f.read())
        # (SIGKILL takes a moment to land.)
        deadline = time.monotonic() + 10
        while session_members(pid) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(session_members(pid), [])
        packets = [f for f in os.listdir(self.cm.inbound) if f.endswith(".pkt")]
        self.assertEqual(len(packets), 3)

        # A packet directory the door may not write: the door runs as an
        # ordinary user (root writes anywhere).
        bbs = LinerBbs(os.path.join(self.tmp.name, "locked"), exitinfo=NAMES)
        locked = os.path.join(self.tmp.name, "locked-out")
        os.mkdir(locked)
        bbs.put("LINER.INI", ini_text(self.cm, packets=locked, toss=None).encode())
        prefix = []
        if os.geteuid() == 0:
            prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
            for top, dirs, files in os.walk(os.path.join(self.tmp.name, "locked")):
                os.chmod(top, 0o777)
                for f in files:
                    if not os.path.islink(os.path.join(top, f)):
                        os.chmod(os.path.join(top, f), 0o666)
            os.chmod(self.tmp.name, 0o755)
        os.chmod(locked, 0o555)
        code, _ = self.call(bbs, [b"z"], prefix=prefix)
        self.assertEqual(code, 0)
        self.assertEqual([t for _, t, _ in self.wall(bbs)], [b"z"])
        self.assertRegex(bbs.log(), r"LINER: IBOL: cannot write the packet %s/[0-9a-f]{8}\.pkt "
                                    r"\(error 5\); the line stays on this wall" % re.escape(locked))
        self.assertEqual(os.listdir(locked), [])

    def test_what_the_toss_leaves_running_ends_with_the_door(self):
        # The toss starts one process in a session and one in a process
        # group of their own, and ends: neither outlives the door.
        script = os.path.join(self.tmp.name, "toss.sh")
        with open(script, "w") as f:
            f.write('d=$(dirname "$0")\n'
                    'setsid sh -c \'echo $$ > "$1"; exec sleep 600\' sh "$d/session.pid" &\n'
                    'python3 -c \'import os, sys, time; os.setpgid(0, 0); '
                    'open(sys.argv[1], "w").write(str(os.getpid())); time.sleep(600)\' '
                    '"$d/group.pid" &\n'
                    'while [ ! -s "$d/session.pid" ] || [ ! -s "$d/group.pid" ]; do sleep 0.05; done\n')
        bbs = self.bbs(ini_text(self.cm, toss="/bin/sh " + script))
        self.assertEqual(self.call(bbs, [b"w"])[0], 0)
        pids = []
        for name in ("session.pid", "group.pid"):
            with open(os.path.join(self.tmp.name, name)) as f:
                pids.append(int(f.read()))
        try:
            self.assertEqual([p for p in pids if alive(p)], [])
        finally:
            for p in pids:
                if alive(p):
                    os.kill(p, 9)
        self.assertNotIn("IBOL: the toss command", bbs.log())

    # --- At once ---------------------------------------------------------

    def test_two_nodes_quitting_in_one_second_both_reach_the_hub(self):
        # Both toss with crashmail, which names the packets it sends on by
        # the second. Each toss takes one packet, as a toss run just after
        # each Quit finds the node's own, and starts crashmail at the next
        # multiple of 4 s of the clock, so that two tosses run at once would
        # run it in one second: the second toss waits for the first to end
        # and for the clock's second to turn.
        root = os.path.join(self.tmp.name, "together")
        script = os.path.join(self.tmp.name, "toss-one.sh")
        with open(script, "w") as f:
            f.write("python3 -c 'import time; time.sleep(4.05 - time.time() %% 4)'\n"
                    'p=$(ls "%s"/*.pkt | head -n 1)\n'
                    'exec %s SETTINGS %s TOSSFILE "$p" NOSECURITY\n'
                    % (self.cm.inbound, ftn.CRASHMAIL, self.cm.prefs))
        first = LinerBbs(root, node=1, config=dict(max_lines=21), exitinfo=dict(user_name="Ann One"))
        second = LinerBbs(root, node=2, door_dir=first.door_dir, exitinfo=dict(user_name="Bob Two"))
        first.put("LINER.INI", ini_text(self.cm, toss="/bin/sh " + script).encode())
        runs = []
        try:
            self.start_with_a_line(runs, first, second)
            for run in runs:
                run.keys(Keys.ENTER)
            codes = [run.wait_exit(60) for run in runs]
        finally:
            for run in runs:
                run.close()
        self.assertEqual(codes, [0, 0])
        forwarded = [m for p in self.cm.packets_for(HUB) for m in p["messages"]]
        self.assertEqual(sorted(m["from"] for m in forwarded), [b"Ann One", b"Bob Two"])
        self.assertEqual(len(re.findall(r"LINER: IBOL: line sent to FSX_DAT", first.log())), 2)
        self.assertNotIn("IBOL: the toss", first.log())
        ended = int(first.get("LINERNET.TOS").decode())
        self.assertLessEqual(abs(ended - time.time()), 120)


    def start_with_a_line(self, runs, first, second):
        """Starts the door on both nodes; each caller writes a line of its
        own and stands on Quit. The runs go into runs as they start, so that
        the caller's finally closes every one."""
        for bbs, who in ((first, b"one"), (second, b"two")):
            run = bbs.start(env=self.env())
            runs.append(run)
            run.wait_menu(timeout=30)
            run.write_line([b"n", b"o", b"d", b"e", who])
            run.keys(Keys.UP)
            run.wait_menu(timeout=30)

    def test_two_nodes_quit_while_an_import_runs(self):
        for round_ in range(3):
            with self.subTest(round=round_):
                self.one_round(round_)

    def one_round(self, round_):
        root = os.path.join(self.tmp.name, "round%d" % round_)
        cm = ftn.Crashmail(os.path.join(root, "cm"), dupes=False)
        first = LinerBbs(root, node=1, config=dict(max_lines=21), exitinfo=dict(user_name="Ann One"))
        second = LinerBbs(root, node=2, door_dir=first.door_dir, exitinfo=dict(user_name="Bob Two"))
        first.put("LINER.INI", ini_text(cm, toss=False).encode())
        runs = []
        try:
            self.start_with_a_line(runs, first, second)
            # Fifteen lines of the network arrive while both are on line.
            messages = [ibol(b"Net", b"Far", b"net line %d" % n, "21:4/%d %08x" % (n, n), T0 + n)
                        for n in range(15)]
            ftn.write_packet(os.path.join(cm.inbound, "00000001.pkt"), HUB, BOARD, messages)
            cm.toss()
            result = {}

            def importer():
                result["import"] = self.net_import(door_dir=first.door_dir)
            thread = threading.Thread(target=importer)
            thread.start()
            for run in runs:
                run.keys(Keys.ENTER)
            codes = [run.wait_exit(60) for run in runs]
            thread.join(120)
        finally:
            for run in runs:
                run.close()
        self.assertEqual(codes, [0, 0])
        self.assertEqual(result["import"].returncode, 0, result["import"].stderr)
        texts = [t for _, t, _ in self.wall(first)]
        self.assertEqual(sorted(texts), sorted([b"nodeone", b"nodetwo"] +
                                               [b"net line %d" % n for n in range(15)]))
        net = [t for t in texts if t.startswith(b"net")]
        self.assertEqual(net, [b"net line %d" % n for n in range(15)])
        self.assertEqual(sorted(linerfiles.writer_entries(first.usr())),
                         [(b"Ann One", 1), (b"Bob Two", 1)])


if __name__ == "__main__":
    unittest.main()
