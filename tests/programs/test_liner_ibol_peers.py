"""Other boards' IBOL messages as each of their programs writes them (Envy,
Synchronet's IBOL, WWIV's door, SklaffKOM, ANetBBS: their line ends,
character sets, zones, MSGIDs, parts and colours), put into one packet from
the hub, tossed by the real crashmail into the JAM area FSX_DAT and taken by
`liner --net-import`: for each, the wall lines, signatures and times the
door shows."""

import os
import tempfile
import time
import unittest

import ftn
import linerfiles
from linerrun import LinerBbs
from test_liner_ibol import BOARD, HUB, NAMES, ini_text, net_import_run

os.environ["TZ"] = "UTC"
time.tzset()

T0 = 1893456000  # 2030-01-01 00:00 UTC
CR, CRLF = b"\r", b"\r\n"


def message(lines, kludges, date, end=CR, to=b"IBBS1LINE", subject=b"InterBBS Oneliner",
            author=b"x"):
    """A message with its kludges (each without its ^A) and text lines, every
    line ending in `end`, the date being the writer's local time."""
    body = b"".join(b"\x01" + k + end for k in kludges)
    body += b"".join(line + end for line in lines)
    body += b"--- x" + end + b" * Origin: Far (21:4/1)" + end
    return ftn.Message(from_name=author, to_name=to, subject=subject, body=body,
                       area="FSX_DAT", date=ftn.fts_date(date))


def one_colour(signature, text, colour=7):
    return (signature, text, [colour] * len(text))


# (peer, its message, what the wall shows: [(signature, text, colours)], the
# UTC time of each of those lines)
PEERS = [
    # Envy: CR line ends, TZUTC as %d%02d (+01:00 is "100"), its MSGID, up to
    # five parts of 60: the post wrapped, no more than 3 lines on the wall.
    ("Envy",
     message([b"Author: Ann Envy", b"Source: |09Envy |01Board",
              b"Oneliner: |14" + b"one two three four five six seven eight nine ten eleven",
              b"Oneliner: twelve thirteen fourteen fifteen sixteen seventeen eighteen",
              b"Oneliner: nineteen twenty twenty-one twenty-two twenty-three",
              b"Oneliner: twenty-four twenty-five"],
             [b"MSGID: 12.fsx_dat@21:4/11 1a2b3c4d", b"TZUTC: 100", b"CHRS: CP437 2"],
             T0 + 3600 + 60),
     [one_colour(b"Ann Envy@Envy Board", text, 14) for text in (
         b"one two three four five six seven eight nine ten eleven",
         b"  twelve thirteen fourteen fifteen sixteen seventeen",
         b"  eighteen nineteen twenty twenty-one twenty-two")],
     [T0 + 60] * 3),
    # Envy west of UTC writes "-500"; its colours stay as typed.
    ("Envy, -05:00",
     message([b"Author: Cal", b"Source: West", b"Oneliner: |12red |10green"],
             [b"MSGID: 13.fsx_dat@21:4/12 00c0ffee", b"TZUTC: -500", b"CHRS: CP437 2"],
             T0 - 5 * 3600 + 120),
     [(b"Cal@West", b"red green", [12] * 4 + [10] * 5)], [T0 + 120]),
    # Synchronet's IBOL: CR LF line ends (crashmail keeps the CR), four-digit
    # TZUTC, |00 shown dark grey, a subject of the live "Re: " kind.
    ("Synchronet",
     message([b"Author: Bob Sync", b"Source: Sync BBS", b"Oneliner: |00dark |07light"],
             [b"MSGID: 7.fsx_dat@21:4/13 5e6f7a8b", b"TZUTC: 0000", b"CHRS: CP437 2"],
             T0 + 180, end=CRLF, subject=b"Re: InterBBS Oneliner"),
     [(b"Bob Sync@Sync BBS", b"dark light", [8] * 5 + [7] * 5)], [T0 + 180]),
    # WWIV's door: no CHRS (ASCII), no TZUTC (this system's zone, UTC here),
    # the MSGID its tosser gives.
    ("WWIV",
     message([b"Author: Wendy", b"Source: WWIV Place", b"Oneliner: plain |15bright"],
             [b"MSGID: 21:4/14 0000beef"], T0 + 240, end=CRLF),
     [(b"Wendy@WWIV Place", b"plain bright", [7] * 6 + [15] * 6)], [T0 + 240]),
    # SklaffKOM: UTF-8 with its CHRS, TZUTC with a sign, To in another case.
    ("SklaffKOM",
     message([b"Author: \xc3\x85sa", b"Source: Sklaff", b"Oneliner: h\xc3\xa4j \xe2\x94\x80 du"],
             [b"MSGID: 21:4/15 0a0b0c0d", b"TZUTC: +0100", b"CHRS: UTF-8 4"], T0 + 3600 + 300,
             to=b"ibbs1line"),
     [(b"\x8fsa@Sklaff", b"h\x84j \xc4 du", [7] * 8)], [T0 + 300]),
    # ANetBBS: no TZUTC (its date is UTC), two posts of one second sharing a
    # MSGID (both shown), Mystic's action codes (dropped), a long board name
    # (the name and the board both cut, the "@" kept).
    ("ANetBBS",
     message([b"Author: Dan", b"Source: ANet", b"Oneliner: |CLfirst|PA post"],
             [b"MSGID: 21:4/16 70d4a8f0", b"CHRS: CP437 2"], T0 + 360),
     [(b"Dan@ANet", b"first post", [7] * 10)], [T0 + 360]),
    ("ANetBBS, same second",
     message([b"Author: Dan", b"Source: ANet", b"Oneliner: second post"],
             [b"MSGID: 21:4/16 70d4a8f0", b"CHRS: CP437 2"], T0 + 360),
     [(b"Dan@ANet", b"second post", [7] * 11)], [T0 + 360]),
    ("ANetBBS, long names",
     message([b"Author: Bartholomew Longname-Smith", b"Source: The Very Long Named Board BBS",
              b"Oneliner: hi"],
             [b"MSGID: 21:4/16 70d4a8f1", b"CHRS: CP437 2"], T0 + 420),
     [(b"Bartholomew Long@The Very Long Name", b"hi", [7, 7])], [T0 + 420]),
]
# Sent again as the hub forwards them twice: nothing more on the wall.
REPEATED = ["Synchronet", "ANetBBS"]
# Messages that are no lines for the wall: another subject, and one without
# an Author (malformed).
OTHER = [
    message([b"Author: Eve", b"Source: X", b"Oneliner: not a line"],
            [b"MSGID: 21:4/17 00000001"], T0 + 480, subject=b"InterBBS Scores"),
    message([b"Source: X", b"Oneliner: nobody wrote this"],
            [b"MSGID: 21:4/17 00000002"], T0 + 540),
]


class Peers(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.cm = ftn.Crashmail(os.path.join(self.tmp.name, "cm"), dupes=False)

    def tearDown(self):
        self.tmp.cleanup()

    def test_each_boards_messages_on_the_wall(self):
        bbs = LinerBbs(os.path.join(self.tmp.name, "bbs"), exitinfo=NAMES,
                       config=dict(max_lines=21, line_length=60))
        bbs.put("LINER.INI", ini_text(self.cm, toss=False).encode())
        messages = [m for _, m, _, _ in PEERS] + OTHER
        messages += [m for name, m, _, _ in PEERS if name in REPEATED]
        ftn.write_packet(os.path.join(self.cm.inbound, "00000001.pkt"), HUB, BOARD, messages)
        self.cm.toss()
        result = net_import_run(bbs.door_dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, b"liner: IBOL: %d lines taken from FSX_DAT, "
                                        b"1 malformed message skipped\n" % len(PEERS))
        wall = [w for w in linerfiles.wall_lines(bbs.dat()) if w[1]]
        times = linerfiles.wall_times(bbs.get("TESKORN.TIM"))
        at = 0
        for name, _, shown, shown_times in PEERS:
            with self.subTest(name):
                self.assertEqual(wall[at:at + len(shown)], shown)
                self.assertEqual(times[at:at + len(shown)], shown_times)
            at += len(shown)
        self.assertEqual(len(wall), at)


if __name__ == "__main__":
    unittest.main()
