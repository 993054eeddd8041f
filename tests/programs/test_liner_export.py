"""The wall outside the door: `liner --export text|ansi|html|json` against a
wall of every colour, CP437 box and accent characters, callers' markup,
quotes and display codes, an anonymous line and control bytes; missing,
empty and damaged door directories; the command line's errors; and exports
taken while twenty nodes save in a loop."""

import calendar
import html.parser
import json
import os
import re
import subprocess
import tempfile
import time
import unittest

import pyte

import cp437
import linerfiles
import termharness
from linerfiles import line
from linerrun import binary

ANONYMOUS = linerfiles.ANONYMOUS.decode()
# A zone two hours east of UTC without summer time: the texts show local
# time, HTML's datetime and JSON UTC.
ZONE = "LOC-2"

ART = "╔═╗║╚╝ café Ñoño ÄÖÜ ░▒▓█ ½ ß "  # and 7Fh, the house (⌂)
MARKUP = "<script>alert(\"1\")</script> & 'q' `a15:X"
LINES = [
    # (cells, colours, author) as the wall file holds them
    (b"0123456789ABCDEF", list(range(16)), b"Ann"),
    (ART.encode("cp437") + b"\x7f", 11, "Jörg".encode("cp437")),
    (MARKUP.encode(), 12, b'<b>Bob</b> & "co"'),
    (b"nobody knows", 8, linerfiles.ANONYMOUS),
    # Control bytes: BEL and ESC are dropped, the rest is shown.
    (b"ok\x07\x1b[31mgo", 7, b"Eve\x1b[5m"),
    # Longer than LineLength (40): cut as the door cuts it.
    (b"x" * 45, 14, b"Max"),
    # Above MaxLines (6): not shown.
    (b"hidden above MaxLines", 7, b"Nobody"),
]
TIMES = [1700000000, 0, 1700003600, 1700007200, 1700010800, 0, 99]
WRITERS = [("Ann", 9), ("<i>Ivy</i>", 5), ("Jörg", 3), ("Bob & co", 2)]

# What each shown line is: text, colour per character, author, time.
SHOWN = [
    ("0123456789ABCDEF", list(range(16)), "Ann", "2023-11-14T22:13:20Z"),
    (ART + "⌂", [11] * 31, "Jörg", None),
    (MARKUP, [12] * 40, '<b>Bob</b> & "co"', "2023-11-14T23:13:20Z"),
    ("nobody knows", [8] * 12, ANONYMOUS, "2023-11-15T00:13:20Z"),
    ("ok[31mgo", [7] * 8, "Eve[5m", "2023-11-15T01:13:20Z"),
    ("x" * 40, [14] * 40, "Max", None),
]

TEXT = (
    "2023-11-15 00:13  0123456789ABCDEF                          Ann\n"
    "unknown           ╔═╗║╚╝ café Ñoño ÄÖÜ ░▒▓█ ½ ß ⌂           Jörg\n"
    "2023-11-15 01:13  <script>alert(\"1\")</script> & 'q' `a15:X  <b>Bob</b> & \"co\"\n"
    "2023-11-15 02:13  nobody knows                              A Lame Anonymous Coward\n"
    "2023-11-15 03:13  ok[31mgo                                  Eve[5m\n"
    "unknown           xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx  Max\n"
    "\n"
    "Top ten\n"
    " 1. Ann         9\n"
    " 2. <i>Ivy</i>  5\n"
    " 3. Jörg        3\n"
    " 4. Bob & co    2\n").encode()

ANSI = (
    b"\x1b[0m"
    b"\x1b[30m0\x1b[34m1\x1b[32m2\x1b[36m3\x1b[31m4\x1b[35m5\x1b[33m6\x1b[37m7"
    b"\x1b[1;30m8\x1b[34m9\x1b[32mA\x1b[36mB\x1b[31mC\x1b[35mD\x1b[33mE\x1b[37mF\r\n"
    b"\x1b[36m" + ART.encode("cp437") + b"\x7f\r\n"
    b"\x1b[31m" + MARKUP.encode() + b"\r\n"
    b"\x1b[30mnobody knows\r\n"
    b"\x1b[0mok[31mgo\r\n"
    b"\x1b[1;33m" + b"x" * 40 + b"\r\n"
    b"\r\n"
    b"\x1b[37mAnn \x1b[0m[\x1b[1;30m9\x1b[0m]\r\n"
    b"\x1b[1m<i>Ivy</i> \x1b[0m[\x1b[1;30m5\x1b[0m]\r\n"
    b"\x1b[1mJ\x94rg \x1b[0m[\x1b[1;30m3\x1b[0m]\r\n"
    b"\x1b[1mBob & co \x1b[0m[\x1b[1;30m2\x1b[0m]\r\n")


def tools_dir():
    return os.environ.get("LINER_TOOLS", "build/tools")


def export(fmt, door_dir=None, argv=None, **kw):
    env = dict(os.environ, TZ=ZONE)
    args = [binary()] + (argv if argv is not None else ["--export", fmt, "--dir", door_dir])
    kw.setdefault("capture_output", True)
    return subprocess.run(args, env=env, timeout=60, **kw)


def put(door_dir, name, data):
    with open(os.path.join(door_dir, name), "wb") as f:
        f.write(data)


def make_wall(door_dir, config=None, writers=WRITERS):
    fields = dict(max_lines=6, line_length=40)
    fields.update(config or {})
    put(door_dir, "TESKORN.CFG", linerfiles.config(**fields))
    put(door_dir, "TESKORN.DAT", linerfiles.wall([line(t, c, a) for t, c, a in LINES]))
    put(door_dir, "TESKORN.TIM", linerfiles.times(TIMES))
    put(door_dir, "TESKORN.USR", linerfiles.writers(writers))


class Fragment(html.parser.HTMLParser):
    """The parts of an exported fragment: every element, the wall's lines
    as (text, colour per character, author, anonymous, datetime, shown
    time) and the top ten as (name, lines)."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.elements = []
        self.lines, self.top = [], []
        self._open = []  # class lists of open elements
        self._line = None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        classes = (attrs.get("class") or "").split()
        self.elements.append(tag)
        self._open.append((tag, classes))
        if "liner-line" in classes:
            self._line = dict(text="", colours=[], author="", anonymous=False,
                              datetime=None, time="")
            self.lines.append(self._line)
        if "liner-author" in classes:
            self._line["anonymous"] = "liner-anonymous" in classes
        if tag == "time":
            self._line["datetime"] = attrs.get("datetime")
        if tag == "li":
            self.top.append(["", ""])

    def handle_endtag(self, tag):
        if self._open and self._open[-1][0] == tag:
            self._open.pop()

    def handle_data(self, data):
        inside = [c for _, classes in self._open for c in classes]
        if "liner-text" in inside:
            colour = [int(c[7:]) for c in inside if re.fullmatch(r"liner-c\d+", c)]
            self._line["text"] += data
            self._line["colours"] += colour[-1:] * len(data)
        elif "liner-author" in inside:
            self._line["author"] += data
        elif "liner-written" in inside:
            self._line["time"] += data
        elif "liner-name" in inside:
            self.top[-1][0] += data
        elif "liner-lines" in inside:
            self.top[-1][1] += data


class Formats(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dir = cls.tmp.name
        make_wall(cls.dir)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def run_export(self, fmt, door_dir=None):
        result = export(fmt, door_dir or self.dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        return result.stdout

    def test_text(self):
        self.assertEqual(self.run_export("text").decode(), TEXT.decode())

    def test_ansi(self):
        out = self.run_export("ansi")
        self.assertEqual(out, ANSI)
        # Drawn on a PC ANSI terminal: each character in its colour.
        screen = termharness.PcScreen(80, 25)
        pyte.Stream(screen).feed(cp437.line_text(out))
        row = screen.buffer[0]
        self.assertEqual([termharness.attr_of(row[x]) for x in range(16)], list(range(16)))
        text = "".join(screen.buffer[1][x].data for x in range(30))
        self.assertEqual(text, ART[:30])
        self.assertEqual(termharness.attr_of(screen.buffer[1][0]), 11)

    def test_ansi_centres_lines_as_the_door_does(self):
        with tempfile.TemporaryDirectory() as d:
            make_wall(d, config=dict(max_lines=1, center_text=1))
            # 40 wide, 16 characters: 20 - 8 blanks in front.
            self.assertEqual(self.run_export("ansi", d).split(b"\r\n")[0],
                             ANSI.split(b"\r\n")[0].replace(b"\x1b[0m", b"\x1b[0m" + b" " * 12, 1))

    def test_html(self):
        out = self.run_export("html")
        self.assertTrue(out.isascii())
        page = Fragment()
        page.feed(out.decode())
        page.close()
        # The fragment's own elements and none that callers wrote.
        self.assertEqual(set(page.elements), {"div", "style", "span", "time", "ol", "li"})
        self.assertEqual(page.elements[:2], ["div", "style"])
        got = [(l["text"], l["colours"], l["author"], l["datetime"]) for l in page.lines]
        self.assertEqual(got, SHOWN)
        self.assertEqual([l["anonymous"] for l in page.lines], [False, False, False, True, False, False])
        self.assertEqual([l["time"] for l in page.lines],
                         ["2023-11-15 00:13", "", "2023-11-15 01:13", "2023-11-15 02:13",
                          "2023-11-15 03:13", ""])
        self.assertEqual(page.top, [[n, str(c)] for n, c in WRITERS])
        # A class for each of the 16 PC colours in the fragment's style.
        style = out.decode().split("<style>")[1].split("</style>")[0]
        for c, rgb in enumerate(["#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000",
                                 "#aa00aa", "#aa5500", "#aaaaaa", "#555555", "#5555ff",
                                 "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55",
                                 "#ffffff"]):
            self.assertIn(".liner-c%d{color:%s}" % (c, rgb), style)

    def test_json(self):
        doc = json.loads(self.run_export("json"))
        want = {"lines": [], "top": [{"name": n, "lines": c} for n, c in WRITERS]}
        for text, colours, author, written in SHOWN:
            entry = {"text": text, "colours": colours, "author": author}
            if author == ANONYMOUS:
                entry["signature"] = "anonymous"
            entry["written"] = written
            want["lines"].append(entry)
        self.assertEqual(doc, want)

    def test_json_anonymous_is_unknown_once_someone_writes_under_that_name(self):
        with tempfile.TemporaryDirectory() as d:
            make_wall(d, writers=WRITERS + [(ANONYMOUS, 1)])
            doc = json.loads(self.run_export("json", d))
            self.assertEqual([l for l in doc["lines"] if "signature" in l], [])
            self.assertEqual(doc["lines"][3]["author"], ANONYMOUS)


class Files(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def test_a_missing_wall_is_an_empty_export(self):
        cases = [("text", b""), ("ansi", b""), ("json", b'{"lines":[],"top":[]}\n')]
        for files in ([], ["TESKORN.CFG"], ["TESKORN.CFG", "EMPTY.DAT"]):
            for name in files:
                if name == "EMPTY.DAT":
                    put(self.dir, "TESKORN.DAT", b"")  # created by a merge that never wrote
                else:
                    put(self.dir, name, linerfiles.config(max_lines=6, line_length=40))
            for fmt, want in cases:
                with self.subTest(files=files, fmt=fmt):
                    result = export(fmt, self.dir)
                    self.assertEqual((result.returncode, result.stdout, result.stderr), (0, want, b""))
            page = Fragment()
            page.feed(export("html", self.dir).stdout.decode())
            self.assertEqual((page.lines, page.top), ([], []))

    def test_damaged_files_are_a_message_and_exit_code_1(self):
        cases = [("TESKORN.DAT", 100, "3276"), ("TESKORN.DAT", 3277, "3276"),
                 ("TESKORN.USR", 64599, "64600"), ("TESKORN.CFG", 43, "44")]
        for name, size, wanted in cases:
            with self.subTest(name=name, size=size):
                make_wall(self.dir)
                put(self.dir, name, b"\x01" * size)
                for fmt in ("text", "json"):
                    result = export(fmt, self.dir)
                    self.assertEqual(result.returncode, 1)
                    self.assertEqual(result.stdout, b"")
                    self.assertEqual(result.stderr.decode(), "liner: %s is damaged: %d bytes, not %s\n"
                                     % (os.path.join(self.dir, name), size, wanted))

    def test_missing_or_damaged_times_are_unknown(self):
        for tim in (None, b"", b"\x01" * 100, b"\x01" * 169):
            with self.subTest(tim=tim and len(tim)):
                make_wall(self.dir)
                if tim is None:
                    os.remove(os.path.join(self.dir, "TESKORN.TIM"))
                else:
                    put(self.dir, "TESKORN.TIM", tim)
                result = export("json", self.dir)
                self.assertEqual(result.returncode, 0, result.stderr)
                doc = json.loads(result.stdout)
                self.assertEqual([l["written"] for l in doc["lines"]], [None] * 6)
                self.assertEqual(doc["lines"][0]["text"], "0123456789ABCDEF")

    def test_unreadable_files_and_a_missing_directory(self):
        make_wall(self.dir)
        result = export("text", os.path.join(self.dir, "nowhere"))
        self.assertEqual((result.returncode, result.stdout), (1, b""))
        self.assertIn(b"no door directory", result.stderr)
        # Standard output that takes nothing.
        with open("/dev/full", "wb") as full:
            result = export("json", self.dir, stdout=full, capture_output=False,
                            stderr=subprocess.PIPE)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"cannot write", result.stderr)

    def test_the_door_directory_is_the_programs_by_default(self):
        make_wall(self.dir)
        os.symlink(os.path.abspath(binary()), os.path.join(self.dir, "liner"))
        result = subprocess.run([os.path.join(self.dir, "liner"), "--export", "text"],
                                cwd="/", env=dict(os.environ, TZ=ZONE), capture_output=True,
                                timeout=60)
        self.assertEqual((result.returncode, result.stdout), (0, TEXT))

    def test_command_line_errors(self):
        cases = [
            (["--export", "xml"], "liner: unknown export format 'xml' (text, ansi, html, json)"),
            (["--export"], "liner: option '--export' needs a value"),
            (["--dir", self.dir], "liner: option '--dir' goes with '--export', '--net-import', '--history', "
                                  "'--store-check', '--store-rebuild', '--hub-follow', '--remove', "
                                  "'--restore', '--approve' or '--reject'"),
            (["--export=json", "--dir="], "liner: option '--dir' needs a directory"),
            (["--export=json", "--dir=" + self.dir, "-X"], "liner: unknown option '-X'"),
        ]
        for argv, message in cases:
            with self.subTest(argv=argv):
                result = export(None, argv=argv)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, b"")
                lines = result.stderr.decode().splitlines()
                self.assertEqual(lines[0], message)
                self.assertTrue(lines[1].startswith("Usage: liner "))
                self.assertIn("--export text|ansi|html|json [--dir DIR]", result.stderr.decode())
        # The format in any case; --dir before --export.
        make_wall(self.dir)
        result = export(None, argv=["--dir", self.dir, "--export", "TEXT"])
        self.assertEqual((result.returncode, result.stdout), (0, TEXT))
        help_text = export(None, argv=["--help"]).stdout.decode()
        self.assertIn("--export FORMAT", help_text)
        self.assertIn("--dir DIR", help_text)


class WhileNodesSave(unittest.TestCase):
    NODES = 20
    ROUNDS = 25
    # The save tool's clock: the second a line was saved is its node * 1000
    # + round, times this, plus the moments the round took.
    SECONDS_PER_LINE = 100000

    def check(self, doc):
        last_round = {}
        for entry in doc["lines"]:
            m = re.fullmatch(r"node (\d\d) round (\d{4})", entry["text"])
            self.assertTrue(m, entry)
            node, rnd = int(m.group(1)), int(m.group(2))
            self.assertEqual(entry["author"], "Node %02d" % node)
            self.assertEqual(entry["colours"], [node % 15 + 1] * len(entry["text"]))
            # The time beside the line is the time of that line's save.
            self.assertIsNotNone(entry["written"], entry)
            saved = calendar.timegm(time.strptime(entry["written"], "%Y-%m-%dT%H:%M:%SZ"))
            self.assertEqual(saved // self.SECONDS_PER_LINE, node * 1000 + rnd, entry)
            # A node's lines are in the order it saved them.
            self.assertGreater(rnd, last_round.get(node, -1))
            last_round[node] = rnd
        # The writer list is that of the same save: a node whose lines are on
        # the wall has its newest one there, and a count of one per round.
        for writer in doc["top"]:
            node = int(writer["name"].split()[1])
            if node in last_round:
                self.assertEqual(writer["lines"], last_round[node] + 1, writer)

    def test_exports_see_one_save_or_the_next(self):
        with tempfile.TemporaryDirectory() as d:
            put(d, "TESKORN.CFG", linerfiles.config(max_lines=21, line_length=60))
            tool = os.path.join(tools_dir(), "liner_save_loop")
            savers = [subprocess.Popen([tool, d, str(n), str(self.ROUNDS)],
                                       stderr=subprocess.PIPE)
                      for n in range(1, self.NODES + 1)]
            exports = 0
            try:
                while exports < 3 or any(p.poll() is None for p in savers):
                    result = export("json", d)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.check(json.loads(result.stdout))
                    exports += 1
            finally:
                codes = [p.wait(60) for p in savers]
                errors = [p.stderr.read() for p in savers]
                for p in savers:
                    p.stderr.close()
            self.assertEqual(codes, [0] * self.NODES, errors)
            final = json.loads(export("json", d).stdout)
            self.check(final)
            self.assertEqual(len(final["lines"]), 21)
            self.assertEqual([w["lines"] for w in final["top"]], [self.ROUNDS] * 10)


if __name__ == "__main__":
    unittest.main()
