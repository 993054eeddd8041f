"""The door's FidoNet pieces against a real tosser (Debian's crashmail):
a packet from the door's own packet writer is tossed into the JAM echo
FSX_DAT and forwarded to the hub, and is read back from the base with the
door's JAM reader and an independent one, and from the forwarded packet;
packets from other boards (written here: several messages, UTF-8, high
CP437 bytes, a duplicate) are tossed and read by the door's reader byte for
byte; a packed, renumbered base and a base crashmaint damaged read without
a crash. Both programs run through liner_ftn_probe."""

import json
import os
import subprocess
import tempfile
import unittest

import ftn
from linerrun import tool

PROBE = tool("liner_ftn_probe")

BOARD = "21:1/210"
DOOR = "21:1/210.1"
HUB = "21:1/100"


def probe(*args):
    p = subprocess.run([PROBE] + [str(a) for a in args], stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=60)
    if p.returncode != 0:
        raise AssertionError("liner_ftn_probe %s failed: %s" % (args[0], p.stderr.decode()))
    return p.stdout


def probe_jam(base, after=0, limit=1000):
    """ReadJamBase's result with every string turned back into its bytes."""
    out = json.loads(probe("jam", base, after, limit))
    for m in out["messages"]:
        for k in ("from", "to", "subject", "msgid", "reply_id", "pid", "orig_address", "text"):
            m[k] = m[k].encode("latin-1")
        m["kludges"] = [k.encode("latin-1") for k in m["kludges"]]
    return out


def ibol_body(author, source, text, msgid, tzutc="0100", chrs="CP437 2", pid="liner 1.0",
              address=DOOR):
    return ftn.echo_body(["Author: " + author, "Source: " + source, b"Oneliner: " + text],
                         msgid=msgid, tzutc=tzutc, chrs=chrs, pid=pid, tear="---",
                         origin=source + " (" + address + ")")


def board_line(author, text, serial):
    """One IBOL message of board B (21:3/100) as the echo carries it."""
    return ftn.Message(from_name=author, to_name="IBBS1LINE", subject="InterBBS Oneliner",
                       area="FSX_DAT",
                       body=ibol_body(author, "B", text, "21:3/100 %08x" % serial,
                                      address="21:3/100"))


class CrashmailCase(unittest.TestCase):
    def setUp(self):
        ftn.require_crashmail()
        self.assertTrue(os.path.exists(PROBE), "build the tools first: " + PROBE)
        self.tmp = tempfile.TemporaryDirectory(prefix="liner-ftn-")
        self.cm = ftn.Crashmail(os.path.join(self.tmp.name, "cm"), board=BOARD,
                                door=DOOR, hub=HUB, extra_nodes=["21:2/5"])

    def tearDown(self):
        self.tmp.cleanup()

    def toss(self):
        self.cm.toss()
        left = os.listdir(self.cm.inbound)
        self.assertEqual(left, [], "crashmail left packets untossed:\n" + self.cm.log())


class DoorPacketThroughCrashmail(CrashmailCase):
    def test_door_packet_is_tossed_forwarded_and_read_back(self):
        lines = [b"|14Hello |12world", b"|03caf\x82 \xb0\xb1\xb2 |15end"]
        bodies = [ibol_body("Ann Writer", "Liner Board", text, "%s %08x" % (DOOR, 0x1000 + i))
                  for i, text in enumerate(lines)]
        written = 1700000000  # 14 Nov 23 22:13:20, as the door's local time
        args = ["pack", os.path.join(self.cm.inbound, "0000beef.pkt"),
                "from=" + DOOR, "to=" + BOARD, "created=%d" % written]
        for body in bodies:
            args += ["msg", "area=FSX_DAT", "from=Ann Writer", "to=IBBS1LINE",
                     "subject=InterBBS Oneliner", "written=%d" % written, "body=" + body.hex()]
        probe(*args)
        sent = ftn.read_packet(os.path.join(self.cm.inbound, "0000beef.pkt"))
        self.assertEqual(sent["orig"], ftn.parse_address(DOOR))
        self.toss()
        self.assertIn("Area FSX_DAT", self.cm.log())

        base = self.cm.jam()
        ours = probe_jam(self.cm.jam_base)
        self.assertEqual(ours["damaged"], 0)
        self.assertEqual(len(base["messages"]), 2)
        self.assertEqual(len(ours["messages"]), 2)
        for i, (theirs, mine) in enumerate(zip(base["messages"], ours["messages"])):
            with self.subTest(message=i):
                self.assertEqual(mine["number"], theirs["number"])
                for m in (theirs, mine):
                    self.assertEqual(m["to"], b"IBBS1LINE")
                    self.assertEqual(m["from"], b"Ann Writer")
                    self.assertEqual(m["subject"], b"InterBBS Oneliner")
                    self.assertEqual(m["msgid"], ("%s %08x" % (DOOR, 0x1000 + i)).encode())
                    self.assertEqual(m["pid"], b"liner 1.0")
                    self.assertIn(b"TZUTC: 0100", m["kludges"])
                    self.assertIn(b"CHRS: CP437 2", m["kludges"])
                    self.assertEqual(m["text"], b"Author: Ann Writer\rSource: Liner Board\r"
                                     b"Oneliner: " + lines[i] + b"\r---\r"
                                     b" * Origin: Liner Board (21:1/210.1)\r")
                self.assertEqual(mine["date_written"], written)
                self.assertEqual(mine["orig_address"], DOOR.encode())

        forwarded = self.cm.packets_for(HUB)
        self.assertEqual(len(forwarded), 1, self.cm.log())
        pkt = forwarded[0]
        self.assertEqual(pkt["dest"], ftn.parse_address(HUB))
        self.assertEqual(pkt["orig"], ftn.parse_address(BOARD))
        self.assertEqual(len(pkt["messages"]), 2)
        for i, m in enumerate(pkt["messages"]):
            with self.subTest(forwarded=i):
                self.assertEqual((m["to"], m["from"], m["subject"]),
                                 (b"IBBS1LINE", b"Ann Writer", b"InterBBS Oneliner"))
                self.assertEqual(m["date"], b"14 Nov 23  22:13:20\0")
                kludges, text = ftn.body_lines(m["body"])
                self.assertEqual(text[0], b"AREA:FSX_DAT")
                self.assertIn(("MSGID: %s %08x" % (DOOR, 0x1000 + i)).encode(), kludges)
                self.assertIn(b"TZUTC: 0100", kludges)
                self.assertIn(b"CHRS: CP437 2", kludges)
                self.assertIn(b"PID: liner 1.0", kludges)
                self.assertEqual(text[1:6], [b"Author: Ann Writer", b"Source: Liner Board",
                                             b"Oneliner: " + lines[i], b"---",
                                             b" * Origin: Liner Board (21:1/210.1)"])
                # Every line ends in CR; no LF anywhere.
                self.assertNotIn(b"\n", m["body"])
                self.assertTrue(m["body"].endswith(b"\r"))
                self.assertIn(b"SEEN-BY:", m["body"])
        # The other subscriber got the echo too; the door's own point did not.
        self.assertEqual(len(self.cm.packets_for("21:2/5")), 1)
        self.assertEqual(self.cm.packet_files_for(DOOR), [])

    def test_packet_password_and_node_origin_are_accepted_with_security(self):
        # A door configured as a node with a packet password: tossed with
        # crashmail's security checks on, the password has to match.
        cm = ftn.Crashmail(os.path.join(self.tmp.name, "secure"), board=BOARD,
                           door="21:1/211", hub=HUB, password="SeCrEt")
        for n, (name, password) in enumerate((("00000001.pkt", "SeCrEt"), ("00000002.pkt", "wrong"))):
            body = ibol_body("Bo", "Node Board", b"hi", "21:1/211 %08x" % n, address="21:1/211")
            probe("pack", os.path.join(cm.inbound, name), "from=21:1/211", "to=" + BOARD,
                  "password=" + password, "created=1700000000", "msg", "area=FSX_DAT",
                  "from=Bo", "to=IBBS1LINE", "subject=InterBBS Oneliner",
                  "written=1700000000", "body=" + body.hex())
            cm.toss(security=True)
            read = probe_jam(cm.jam_base) if os.path.exists(cm.jam_base + ".jhr") else None
            count = len(read["messages"]) if read else 0
            self.assertEqual(count, 1, "%s: %s" % (name, cm.log()))


class OtherBoardsThroughCrashmail(CrashmailCase):
    def test_other_boards_messages_read_byte_for_byte(self):
        utf8 = "|11Grüße aus Köln ☺ ".encode("utf-8")
        high = bytes(range(0x80, 0x100)).replace(b"\x8d", b"")  # no soft CR
        first = [
            ("Mystic Sysop", "Mystic Place", b"|15Hi from |09Mystic", "21:3/100 0000a001",
             "0200", "CP437 2"),
            ("Jörg", "Köln BBS", utf8, "21:3/100 0000a002", "0100", "UTF-8 4"),
            ("Hi Byte", "Mystic Place", high, "21:3/100 0000a003", "-0500", None),
        ]
        second = [
            ("Syn User", "Synchro Land", b"plain text", "21:4/7 00000010", "0000", "CP437 2"),
            # The same MSGID again: crashmail's dupe check keeps one.
            ("Mystic Sysop", "Mystic Place", b"|15Hi from |09Mystic", "21:3/100 0000a001",
             "0200", "CP437 2"),
        ]

        def messages(items, address):
            out = []
            for author, source, text, msgid, tz, chrs in items:
                name = author.encode("utf-8") if chrs and chrs.startswith("UTF-8") else author.encode("cp437")
                out.append(ftn.Message(
                    from_name=name, to_name="IBBS1LINE", subject="InterBBS Oneliner",
                    area="FSX_DAT", date=ftn.fts_date(1700000000),
                    body=ftn.echo_body([b"Author: " + name, b"Source: " + source.encode("cp437"),
                                        b"Oneliner: " + text],
                                       msgid=msgid, tzutc=tz, chrs=chrs, pid="Other 1",
                                       tear="--- Other", origin=source + " (" + address + ")",
                                       seen_by="1/100 210")))
            return out
        # From the hub, as the network delivers them.
        ftn.write_packet(os.path.join(self.cm.inbound, "aaaa0001.pkt"), HUB, BOARD,
                         messages(first, "21:3/100"), password=b"")
        ftn.write_packet(os.path.join(self.cm.inbound, "aaaa0002.pkt"), HUB, BOARD,
                         messages(second, "21:4/7"))
        self.toss()

        want = first + second[:1]
        ours = probe_jam(self.cm.jam_base)
        base = self.cm.jam()
        self.assertEqual(ours["damaged"], 0)
        self.assertEqual([m["msgid"] for m in ours["messages"]],
                         [w[3].encode() for w in want], self.cm.log())
        for w, mine, theirs in zip(want, ours["messages"], base["messages"]):
            author, source, text, msgid, tz, chrs = w
            with self.subTest(msgid=msgid):
                self.assertEqual(mine["number"], theirs["number"])
                self.assertEqual(mine["from"], theirs["from"])
                self.assertEqual(mine["text"], theirs["text"])
                self.assertEqual(mine["kludges"][:len(theirs["kludges"])], theirs["kludges"])
                self.assertIn(("TZUTC: " + tz).encode(), mine["kludges"])
                if chrs:
                    self.assertIn(("CHRS: " + chrs).encode(), mine["kludges"])
                self.assertEqual(mine["pid"], b"Other 1")
                self.assertEqual(mine["subject"], b"InterBBS Oneliner")
                _, lines = ftn.body_lines(mine["text"])
                self.assertIn(b"Oneliner: " + text, lines)
                self.assertTrue(mine["text"].endswith(b"\r"))

        # Reading on from the last one seen finds nothing more, and a read
        # of one message at a time walks the same messages.
        self.assertEqual(probe_jam(self.cm.jam_base, ours["last_number"])["messages"], [])
        walked, after = [], 0
        while True:
            step = probe_jam(self.cm.jam_base, after, 1)
            walked += [m["msgid"] for m in step["messages"]]
            after = step["last_number"]
            if not step["more"]:
                break
        self.assertEqual(walked, [w[3].encode() for w in want])

    def test_packed_and_renumbered_base(self):
        items = [board_line("W%d" % i, b"line %d" % i, 0xb000 + i) for i in range(5)]
        ftn.write_packet(os.path.join(self.cm.inbound, "bbbb0001.pkt"), HUB, BOARD, items)
        self.toss()
        before = probe_jam(self.cm.jam_base)
        self.assertEqual([m["number"] for m in before["messages"]], [1, 2, 3, 4, 5])
        self.cm.delete([1, 2])
        self.assertEqual([m["number"] for m in probe_jam(self.cm.jam_base)["messages"]], [3, 4, 5])
        self.cm.pack()
        after = probe_jam(self.cm.jam_base)
        self.assertEqual([m["number"] for m in after["messages"]], [1, 2, 3])
        self.assertEqual([m["msgid"] for m in after["messages"]],
                         [m["msgid"] for m in before["messages"][2:]])
        self.assertEqual([m["text"] for m in after["messages"]],
                         [m["text"] for m in before["messages"][2:]])
        self.assertGreater(after["mod_counter"], before["mod_counter"])
        # crashmail goes on tossing into the packed base.
        more = [board_line("New", b"after the pack", 0xc001)]
        ftn.write_packet(os.path.join(self.cm.inbound, "bbbb0002.pkt"), HUB, BOARD, more)
        self.toss()
        last = probe_jam(self.cm.jam_base, 3)
        self.assertEqual([(m["number"], m["msgid"]) for m in last["messages"]],
                         [(4, b"21:3/100 0000c001")])

    def test_base_damaged_by_crashmaint_reads_without_a_crash(self):
        # crashmaint's MAINT rewrites headers of messages it deletes; on
        # 64-bit systems the fields come out garbled. The reader must take
        # what is sound and count the rest.
        items = [board_line("W%d" % i, b"line %d" % i, 0xd000 + i) for i in range(4)]
        ftn.write_packet(os.path.join(self.cm.inbound, "dddd0001.pkt"), HUB, BOARD, items)
        self.toss()
        before = {m["msgid"]: m["text"] for m in probe_jam(self.cm.jam_base)["messages"]}
        self.cm.keepnum = 2
        self.cm.write_prefs()
        self.cm.run("MAINT", "PATTERN", "FSX_DAT", program=ftn.CRASHMAINT)
        after = probe_jam(self.cm.jam_base)
        # MAINT kept two messages: the others are gone or damaged.
        self.assertLess(len(after["messages"]), 4, "crashmaint changed nothing")
        self.assertLessEqual(len(after["messages"]) + after["damaged"], 4)
        for m in after["messages"]:
            self.assertEqual(before.get(m["msgid"]), m["text"])
        self.assertGreaterEqual(len(after["messages"]), 2)


if __name__ == "__main__":
    unittest.main()
