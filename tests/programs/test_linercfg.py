"""linercfg on a real terminal: the screen cell by cell against the golden
image, the keys of the form, what lands in TESKORN.CFG (F10 saves, Esc
writes nothing), the command line, and the errors for directories and files
it cannot use, told before any screen."""

import os
import re
import shutil
import socket
import stat
import tempfile
import time
import unittest

import linerrun
from termharness import Door

BIN = linerrun.binary("linercfg")
FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "linercfg",
                       "config_screen.txt")
FILL = "\u00b7"

# Terminal key sequences (xterm).
KEYS = {
    "F10": b"\x1b[21~", "Esc": b"\x1b", "Tab": b"\t", "ShiftTab": b"\x1b[Z",
    "Enter": b"\r", "Up": b"\x1b[A", "Down": b"\x1b[B", "Right": b"\x1b[C",
    "Left": b"\x1b[D", "Home": b"\x1b[H", "End": b"\x1b[F", "Ins": b"\x1b[2~",
    "Del": b"\x1b[3~", "Backspace": b"\x7f", "AltD": b"\x1bd", "AltE": b"\x1be",
    "PgUp": b"\x1b[5~",
}

# Form fields: column, row, width, record offset (field 22 is Center Text).
FIELDS = [
    (22, 5, 2, 11), (28, 5, 2, 12), (22, 6, 2, 13), (28, 6, 2, 14),
    (22, 7, 2, 15), (28, 7, 2, 16), (22, 8, 2, 19), (28, 8, 2, 20),
    (67, 5, 2, 3), (74, 5, 2, 4), (67, 6, 2, 5), (74, 6, 2, 6),
    (67, 8, 2, 7), (74, 8, 2, 8), (67, 9, 2, 9), (74, 9, 2, 10),
    (67, 11, 2, 22), (74, 11, 2, 23), (30, 18, 2, 0), (47, 18, 2, 1),
    (66, 18, 2, 2), (30, 19, 1, 21), (41, 20, 3, 24),
]
ACTIVE, INACTIVE, PROMPT = 0x0F, 0x03, 0x0E
RANGE_1_80 = "Error value must be in the range 1 to 80 - press any key & correct"
REPORT = re.compile(rb"Runtime error (\d+) at [0-9A-F]{4}:[0-9A-F]{4}\.")

# A loaded record: every field in range, Center Text 2, spare bytes set.
LOADED = bytearray(44)
for offset, value in {0: 21, 1: 60, 2: 9, 3: 15, 4: 1, 5: 8, 6: 0, 7: 14, 8: 4, 9: 7,
                      10: 2, 11: 5, 12: 12, 13: 10, 14: 2, 15: 60, 16: 3, 19: 80,
                      20: 23, 21: 2, 22: 11, 23: 6, 24: 176}.items():
    LOADED[offset] = value
LOADED[17], LOADED[18] = 0xA5, 0x5A
for i in range(25, 44):
    LOADED[i] = 0x30 + i


def centred(text):
    line = " " * ((80 - len(text)) // 2) + text
    return line.ljust(80)


def load_fixture():
    with open(FIXTURE, encoding="utf-8") as f:
        lines = [l.rstrip("\n") for l in f if not l.startswith("#")]
    cut = lines.index("--- colours")
    text, colours = lines[:cut], lines[cut + 1:]
    assert len(text) == 25 and len(colours) == 25
    return [list(r) for r in text], [[int(c, 16) for c in r] for r in colours]


def field_text(n, record):
    x, y, width, offset = FIELDS[n - 1]
    if n == 22:
        return "Y" if record[offset] else "N"
    return str(record[offset]).rjust(width, FILL)


def expected_screen(record, active=1):
    """The golden image with every field drawn from the record."""
    text, colours = load_fixture()
    for n, (x, y, width, offset) in enumerate(FIELDS, 1):
        shown = field_text(n, record)
        for i, ch in enumerate(shown):
            text[y - 1][x - 1 + i] = ch
            colours[y - 1][x - 1 + i] = ACTIVE if n == active else INACTIVE
    return text, colours


def screen_diff(screen, text, colours):
    diff = []
    for y in range(1, 26):
        for x in range(1, 81):
            ch = screen.char(x, y).data
            attr = screen.attr(x, y)
            want_ch, want_attr = text[y - 1][x - 1], colours[y - 1][x - 1]
            if ch != want_ch or attr != want_attr:
                diff.append("row %d col %d: want %r %02X, got %r %02X"
                            % (y, x, want_ch, want_attr, ch, attr))
    return diff


class Config:
    """One run of linercfg in a temporary directory, its console on a pty."""

    def __init__(self, test, record=None, args=(), cwd=None, argv=None):
        self.test = test
        self.dir = cwd or tempfile.mkdtemp(prefix="linercfg-")
        if cwd is None:
            test.addCleanup(shutil.rmtree, self.dir, True)
        self.path = os.path.join(self.dir, "TESKORN.CFG")
        if record is not None:
            with open(self.path, "wb") as f:
                f.write(bytes(record))
        self.door = Door(argv or [BIN, *args], cwd=self.dir)
        test.addCleanup(self.door.close)
        self.s = self.door.local

    def ready(self):
        self.s.wait_for(lambda s: s.attr(22, 5) == ACTIVE and "Dravnik Liner" in s.rows()[0])
        self.s.wait_quiet(0.2)
        return self

    def key(self, *names):
        """Types keys one at a time, each after the screen settled from the
        last (some keys change nothing on the screen: then a short wait)."""
        for name in names:
            before = len(self.s.raw())
            self.door.send_local(KEYS.get(name, name.encode() if isinstance(name, str) else name))
            deadline = time.monotonic() + 0.4
            while len(self.s.raw()) == before and time.monotonic() < deadline:
                time.sleep(0.01)
            self.s.wait_quiet(0.1)

    def active(self, n):
        x, y, width, _ = FIELDS[n - 1]
        return self.s.attr(x, y) == ACTIVE

    def wait_active(self, n):
        self.s.wait_for(lambda s: self.active(n))

    def shown(self, n):
        x, y, width, _ = FIELDS[n - 1]
        return self.s.rows()[y - 1][x - 1:x - 1 + width]

    def row24(self):
        return self.s.rows()[23]

    def finish(self, key="Esc"):
        self.key(key)
        code = self.door.wait_exit()
        return code

    def saved(self):
        with open(self.path, "rb") as f:
            return f.read()


class ScreenImage(unittest.TestCase):
    def test_fixture_field_cells_are_the_forms_places(self):
        text, colours = load_fixture()
        for n, (x, y, width, _) in enumerate(FIELDS, 1):
            # The image has two places for the three-digit field 23.
            places = FILL * 2 + " " if n == 23 else FILL * width
            self.assertEqual("".join(text[y - 1][x - 1:x - 1 + width]), places, "field %d" % n)
            self.assertEqual(colours[y - 1][x - 1:x - 1 + width], [3] * width, "field %d" % n)

    def test_missing_file(self):
        cfg = Config(self).ready()
        text, colours = expected_screen(bytes(44))
        self.assertEqual(screen_diff(cfg.s, text, colours)[:20], [])
        self.assertEqual(cfg.shown(1), FILL + "0")
        self.assertEqual(cfg.shown(23), FILL + FILL + "0")
        self.assertEqual(cfg.shown(22), "N")
        self.assertEqual(cfg.s.cursor(), (23, 5))
        self.assertFalse(cfg.s.cursor_hidden())
        self.assertEqual(cfg.finish(), 0)

    def test_loaded_file(self):
        cfg = Config(self, LOADED).ready()
        text, colours = expected_screen(LOADED)
        self.assertEqual(screen_diff(cfg.s, text, colours)[:20], [])
        self.assertEqual(cfg.shown(23), "176")
        self.assertEqual(cfg.shown(22), "Y")
        self.assertEqual(cfg.finish(), 0)


class Editing(unittest.TestCase):
    def test_esc_on_a_fresh_form_writes_nothing_and_says_goodbye(self):
        cfg = Config(self).ready()
        cfg.door.send_local(KEYS["Esc"])
        cfg.s.wait_for("Thanx for using this [Dravnik] production.")
        rows = cfg.s.rows()
        self.assertEqual(rows[0].rstrip(), "Thanx for using this [Dravnik] production.")
        self.assertEqual(rows[1].rstrip(), "Code by [Tolvek].")
        self.assertEqual(cfg.s.attr(1, 1), 0x07)
        self.assertEqual(cfg.s.attr(23, 1), 0x0F)  # Dravnik
        self.assertEqual(cfg.s.attr(30, 1), 0x07)
        self.assertEqual(cfg.s.attr(10, 2), 0x0F)  # Tolvek
        self.assertEqual(cfg.door.wait_exit(), 0)
        self.assertEqual(os.listdir(cfg.dir), [])
        self.assertEqual(cfg.door.stderr(), b"")

    def test_f10_on_a_fresh_form_shows_the_range_prompt(self):
        cfg = Config(self).ready()
        bells = cfg.s.bells()
        cfg.key("F10")
        cfg.s.wait_for(lambda s: s.rows()[23] == centred(RANGE_1_80))
        start = (80 - len(RANGE_1_80)) // 2 + 1
        self.assertEqual(cfg.s.attr(start, 24), PROMPT)
        self.assertEqual(cfg.s.attr(1, 24), PROMPT)
        self.assertGreaterEqual(cfg.s.bells(), bells + 1)
        cfg.key("x")
        cfg.s.wait_for(lambda s: s.rows()[23] == "\u2550" * 80)
        self.assertEqual(cfg.s.attr(1, 24), 0x01)
        self.assertTrue(cfg.active(1))
        self.assertTrue(cfg.door.running())
        self.assertEqual(cfg.finish(), 0)
        self.assertEqual(os.listdir(cfg.dir), [])

    def test_every_field_has_its_range(self):
        ranges = [(1, 80), (1, 23)] * 4 + [(0, 15)] * 10 + [(1, 21), (10, 60), (0, 15),
                                                             None, (32, 254)]
        cfg = Config(self).ready()
        for n, limits in enumerate(ranges, 1):
            if limits is None:
                cfg.door.send_local(KEYS["Tab"])
            else:
                low, high = limits
                prompt = centred("Error value must be in the range %d to %d - press any key"
                                 " & correct" % (low, high))
                cfg.door.send_local("255" if n == 23 else "99")
                cfg.s.wait_for(lambda s: s.rows()[23] == prompt)
                # Any key keeps the field; then it is emptied and left.
                cfg.door.send_local("x")
                cfg.s.wait_for(lambda s: s.rows()[23] == "\u2550" * 80)
                self.assertTrue(cfg.active(n), n)
                cfg.door.send_local(KEYS["AltD"])
                cfg.s.wait_for(lambda s: cfg.shown(n) == FILL * FIELDS[n - 1][2])
                cfg.door.send_local(KEYS["Tab"])
            cfg.wait_active(n % 23 + 1)
        # Field 1 holds 0 again, which F10 would refuse: Esc ends.
        self.assertEqual(cfg.finish(), 0)
        self.assertEqual(os.listdir(cfg.dir), [])

    def test_leaving_field_1_with_0_shows_the_prompt(self):
        cfg = Config(self).ready()
        for key in ("Tab", "Enter", "Down", "Up", "ShiftTab"):
            cfg.key(key)
            cfg.s.wait_for(lambda s: s.rows()[23] == centred(RANGE_1_80))
            cfg.key("x")
            cfg.s.wait_for(lambda s: s.rows()[23] == "\u2550" * 80)
            self.assertTrue(cfg.active(1), key)
        self.assertEqual(cfg.finish(), 0)

    def test_an_empty_field_is_stored_as_0_without_a_prompt(self):
        cfg = Config(self, LOADED).ready()
        cfg.key("AltD")
        self.assertEqual(cfg.shown(1), FILL + FILL)
        cfg.key("Tab")
        cfg.wait_active(2)
        # "12": Backspace takes the 1 before the cursor, then has nothing
        # before it; Del takes the digit under the cursor.
        cfg.key("Backspace")
        self.assertEqual(cfg.shown(2), FILL + "2")
        cfg.key("Backspace")
        self.assertEqual(cfg.shown(2), FILL + "2")
        cfg.key("Del")
        self.assertEqual(cfg.shown(2), FILL + FILL)
        cfg.key("Tab")
        cfg.wait_active(3)
        self.assertEqual(cfg.row24(), "\u2550" * 80)
        self.assertEqual(cfg.finish("F10"), 0)
        saved = cfg.saved()
        self.assertEqual(saved[11], 0)
        self.assertEqual(saved[12], 0)

    def test_typing_5_then_0_replaces_the_value_and_moves_on(self):
        cfg = Config(self).ready()
        cfg.key("5")
        self.assertEqual(cfg.shown(1), FILL + "5")
        cfg.key("0")
        cfg.wait_active(2)
        self.assertEqual(cfg.shown(1), "50")
        self.assertEqual(cfg.s.attr(22, 5), INACTIVE)
        self.assertEqual(cfg.s.cursor(), (29, 5))
        # Field 2 holds 0, which F10 would refuse; a 9 makes it valid.
        cfg.key("9")
        self.assertEqual(cfg.finish("F10"), 0)
        self.assertEqual(cfg.saved()[11:13], bytes([50, 9]))

    def test_center_text_takes_only_y_and_n(self):
        record = bytearray(LOADED)
        record[21] = 0
        cfg = Config(self, record).ready()
        cfg.key("ShiftTab", "ShiftTab")
        cfg.wait_active(22)
        bells = cfg.s.bells()
        # The moving keys work here as everywhere.
        for key, field in (("Tab", 23), ("ShiftTab", 22), ("Enter", 23), ("Up", 22),
                           ("Down", 23), ("Up", 22)):
            cfg.key(key)
            cfg.wait_active(field)
        self.assertEqual(cfg.s.bells(), bells)
        cfg.key("x", "Home", "End")
        self.assertEqual(cfg.s.bells(), bells + 3)
        self.assertEqual(cfg.shown(22), "N")
        self.assertTrue(cfg.active(22))
        cfg.key("y")
        cfg.wait_active(23)
        self.assertEqual(cfg.shown(22), "Y")
        self.assertEqual(cfg.finish("F10"), 0)
        self.assertEqual(cfg.saved()[21], 1)

    def test_center_text_in_overwrite_mode_stays(self):
        cfg = Config(self, LOADED).ready()
        cfg.key("Ins", "Up", "Up")
        cfg.wait_active(22)
        cfg.key("n")
        self.assertEqual(cfg.shown(22), "N")
        self.assertTrue(cfg.active(22))
        self.assertEqual(cfg.s.cursor(), (30, 19))
        self.assertEqual(cfg.finish("F10"), 0)
        self.assertEqual(cfg.saved()[21], 0)

    def test_f10_saves_what_was_stored_on_leaving(self):
        cfg = Config(self, LOADED).ready()
        cfg.key("7", "Tab")
        cfg.wait_active(2)
        self.assertEqual(cfg.finish("F10"), 0)
        saved = cfg.saved()
        self.assertEqual((saved[11], saved[12]), (7, 12))

    def test_esc_after_edits_leaves_the_file_as_it_was(self):
        # Each: the keys typed before Esc. Stored fields, a field half typed,
        # Erase all, a refused F10 and its prompt: none of it reaches the file.
        cases = [
            ("stored fields", ["7", "Tab", "3", "Tab", "1", "5"]),
            ("a field half typed", ["Down", "Down", "4"]),
            ("erase all", ["AltE", "y"]),
            ("a refused F10", ["AltD", "0", "F10", "x"]),
        ]
        for name, keys in cases:
            with self.subTest(name):
                record = bytes(LOADED) + b"extra"
                cfg = Config(self, record).ready()
                os.chmod(cfg.path, 0o640)
                before = os.stat(cfg.path)
                cfg.key(*keys)
                self.assertTrue(cfg.door.running())
                cfg.door.send_local(KEYS["Esc"])
                cfg.s.wait_for("Code by [Tolvek].")
                self.assertEqual(cfg.door.wait_exit(), 0)
                after = os.stat(cfg.path)
                self.assertEqual(cfg.saved(), record)
                # Not rewritten with the same bytes either: the same file,
                # untouched since it was written.
                self.assertEqual((after.st_ino, after.st_mtime_ns, after.st_ctime_ns,
                                  stat.S_IMODE(after.st_mode)),
                                 (before.st_ino, before.st_mtime_ns, before.st_ctime_ns, 0o640))
                self.assertEqual(os.listdir(cfg.dir), ["TESKORN.CFG"])
                self.assertEqual(cfg.door.stderr(), b"")

    def test_saved_record_carries_the_bytes_the_form_does_not_show(self):
        cfg = Config(self, bytes(LOADED) + b"extra bytes").ready()
        # A reader that had the old file open keeps it whole: the new record
        # is a new file put in its place, never written over the old one.
        with open(cfg.path, "rb") as reader:
            self.assertEqual(cfg.finish("F10"), 0)
            self.assertEqual(reader.read(), bytes(LOADED) + b"extra bytes")
            self.assertNotEqual(os.fstat(reader.fileno()).st_ino, os.stat(cfg.path).st_ino)
        want = bytearray(LOADED)
        want[21] = 1  # CenterText 2 shows as Y and is saved as 1
        self.assertEqual(cfg.saved(), bytes(want))
        self.assertEqual(os.listdir(cfg.dir), ["TESKORN.CFG"])

    def test_editing_keys_from_the_terminal(self):
        cfg = Config(self, LOADED).ready()
        self.assertEqual(cfg.s.cursor(), (23, 5))
        cfg.key("Left")
        self.assertEqual(cfg.s.cursor(), (22, 5))
        cfg.key("Right")
        self.assertEqual(cfg.s.cursor(), (23, 5))
        cfg.key("Home")
        self.assertEqual(cfg.s.cursor(), (22, 5))
        cfg.key("End")
        self.assertEqual(cfg.s.cursor(), (23, 5))
        cfg.key("Down")
        cfg.wait_active(2)
        cfg.key("Backspace")  # "12": the 1 before the cursor goes
        self.assertEqual(cfg.shown(2), FILL + "2")
        cfg.key("Enter")
        cfg.wait_active(3)
        cfg.key("Up", "Up")
        cfg.wait_active(1)
        bells = cfg.s.bells()
        cfg.key("PgUp")
        self.assertEqual(cfg.s.bells(), bells + 1)
        cfg.key("AltE")
        cfg.s.wait_for(lambda s: s.rows()[23] == centred("Erase all entries!  Are you sure? (Y/N)"))
        cfg.key("y")
        cfg.s.wait_for(lambda s: s.rows()[23] == "\u2550" * 80)
        self.assertEqual(cfg.shown(23), FILL + FILL + "0")
        self.assertEqual(cfg.shown(22), FILL)
        self.assertEqual(cfg.shown(5), FILL + "0")
        # Field 1 holds 0 now, which F10 would refuse: a 1 makes it valid.
        cfg.key("AltD", "1")
        self.assertEqual(cfg.finish("F10"), 0)
        saved = cfg.saved()
        want = bytearray(23)
        want[11] = 1
        self.assertEqual(saved[:17] + saved[19:25], bytes(want))
        self.assertEqual(saved[17:19] + saved[25:], LOADED[17:19] + LOADED[25:])

    def test_directory_argument(self):
        top = tempfile.mkdtemp(prefix="linercfg-")
        self.addCleanup(shutil.rmtree, top, True)
        sub = os.path.join(top, "door")
        os.mkdir(sub)
        with open(os.path.join(sub, "TESKORN.CFG"), "wb") as f:
            f.write(bytes(LOADED))
        cfg = Config(self, args=["  " + sub + "  "], cwd=top).ready()
        self.assertEqual(cfg.shown(1), FILL + "5")
        cfg.key("9")
        self.assertEqual(cfg.finish("F10"), 0)
        with open(os.path.join(sub, "TESKORN.CFG"), "rb") as f:
            self.assertEqual(f.read()[11], 9)
        self.assertEqual(sorted(os.listdir(top)), ["door"])
        self.assertEqual(sorted(os.listdir(sub)), ["TESKORN.CFG"])


def unprivileged(test, top):
    """argv that runs linercfg as nobody when the tests run as root (root
    may read and write any file), on a console nobody may open; None when
    the tests already run unprivileged."""
    if os.geteuid() != 0:
        return None
    setpriv = shutil.which("setpriv")
    if not setpriv or not os.access(BIN, os.X_OK):
        test.skipTest("running as root without setpriv")
    os.chmod(top, 0o755)
    return ["/bin/sh", "-c",
            'chmod 666 "$DOOR_CONSOLE" && { [ -z "$TERMINFO" ] || chmod -R a+rX "$TERMINFO"; } '
            '&& exec "$0" --reuid=65534 --regid=65534 --clear-groups "$@"',
            setpriv, os.path.abspath(BIN)]


def tree(top):
    """Every name under top with its kind, mode and contents, to show that
    nothing was changed or added."""
    out = {}
    for root, dirs, files in os.walk(top):
        for name in dirs + files:
            path = os.path.join(root, name)
            st = os.lstat(path)
            body = None
            if stat.S_ISREG(st.st_mode) and os.access(path, os.R_OK):
                with open(path, "rb") as f:
                    body = f.read()
            out[os.path.relpath(path, top)] = (stat.S_IFMT(st.st_mode), stat.S_IMODE(st.st_mode),
                                               st.st_ino, st.st_mtime_ns, body)
    return out


class CommandLine(unittest.TestCase):
    """Options and the directory argument: answered before any screen, with
    no terminal needed."""

    def run_cfg(self, *args, cwd=None):
        top = cwd or tempfile.mkdtemp(prefix="linercfg-")
        if cwd is None:
            self.addCleanup(shutil.rmtree, top, True)
        door = Door([BIN, *args], cwd=top, console=False)
        self.addCleanup(door.close)
        code = door.wait_exit()
        return code, door.stdout().decode(), door.stderr().decode()

    def test_help_and_version(self):
        for args in (["-h"], ["--help"], ["--help", "-x"], ["somewhere", "-h"]):
            with self.subTest(args):
                code, out, err = self.run_cfg(*args)
                self.assertEqual(code, 0)
                self.assertTrue(out.startswith("Usage: linercfg [-h] [-V] [DIRECTORY]\n"), out)
                self.assertIn("TESKORN.CFG", out)
                self.assertIn("--version", out)
                self.assertEqual(err, "")
        for args in (["-V"], ["--version"]):
            with self.subTest(args):
                code, out, err = self.run_cfg(*args)
                self.assertEqual(code, 0)
                self.assertRegex(out, r"^linercfg \d+\.\d+\.\d+\n$")
                self.assertEqual(err, "")

    def test_bad_options(self):
        for bad in ("-x", "--helpme", "-hV", "--", "-v"):
            args = [bad] if bad != "--" else ["--", "-h"]
            with self.subTest(bad):
                code, out, err = self.run_cfg(*args)
                self.assertEqual(code, 2)
                self.assertEqual(out, "")
                if bad == "--":
                    # After "--" a name beginning with "-" is the directory.
                    self.assertEqual(err, "linercfg: -h: no such directory\n")
                else:
                    self.assertEqual(err, "linercfg: unknown option '%s'\n"
                                          "Usage: linercfg [-h] [-V] [DIRECTORY]\n" % bad)

    def test_directory_argument_that_is_no_directory(self):
        top = tempfile.mkdtemp(prefix="linercfg-")
        self.addCleanup(shutil.rmtree, top, True)
        plain = os.path.join(top, "plain")
        with open(plain, "wb") as f:
            f.write(bytes(LOADED))
        os.symlink("nowhere", os.path.join(top, "dangling"))
        cases = [
            ("missing", os.path.join(top, "nowhere"), "no such directory"),
            ("missing on the way", os.path.join(top, "nowhere", "door"), "no such directory"),
            ("plain file", plain, "not a directory"),
            ("under a plain file", os.path.join(plain, "door"), "no such directory"),
            ("dangling link", os.path.join(top, "dangling"), "no such directory"),
        ]
        before = tree(top)
        for name, arg, fault in cases:
            with self.subTest(name):
                code, out, err = self.run_cfg(arg, cwd=top)
                self.assertEqual(code, 2)
                self.assertEqual(err, "linercfg: %s: %s\n" % (arg, fault))
                self.assertEqual(out, "")
                self.assertEqual(tree(top), before)

    def test_bad_directory_is_told_before_any_screen(self):
        top = tempfile.mkdtemp(prefix="linercfg-")
        self.addCleanup(shutil.rmtree, top, True)
        missing = os.path.join(top, "nowhere")
        door = Door([BIN, missing], cwd=top)
        self.addCleanup(door.close)
        self.assertEqual(door.wait_exit(), 2)
        self.assertEqual(door.stderr(), b"linercfg: %s: no such directory\n" % missing.encode())
        self.assertNotIn("Dravnik", door.local.text())
        self.assertEqual(os.listdir(top), [])


class Failures(unittest.TestCase):
    def assert_report(self, cfg, code):
        self.assertEqual(cfg.door.wait_exit(), code)
        err = cfg.door.stderr()
        m = REPORT.search(err)
        self.assertIsNotNone(m, err)
        self.assertEqual(int(m.group(1)), code)

    def test_no_terminal(self):
        top = tempfile.mkdtemp(prefix="linercfg-")
        self.addCleanup(shutil.rmtree, top, True)
        door = Door([BIN], cwd=top, console=False)
        self.addCleanup(door.close)
        self.assertEqual(door.wait_exit(), 1)
        self.assertIn(b"no terminal", door.stderr())
        self.assertEqual(os.listdir(top), [])

    def test_short_file(self):
        cfg = Config(self, bytes(range(10)))
        self.assert_report(cfg, 100)
        self.assertEqual(cfg.saved(), bytes(range(10)))

    def test_read_only_file(self):
        top = tempfile.mkdtemp(prefix="linercfg-")
        self.addCleanup(shutil.rmtree, top, True)
        path = os.path.join(top, "TESKORN.CFG")
        with open(path, "wb") as f:
            f.write(bytes(LOADED))
        os.chmod(path, 0o444)
        cfg = Config(self, cwd=top, argv=unprivileged(self, top)).ready()
        cfg.key("5")
        cfg.key("F10")
        self.assert_report(cfg, 5)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), bytes(LOADED))
        self.assertEqual(os.listdir(top), ["TESKORN.CFG"])
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o444)

    def test_unusable_file_is_an_error_before_the_form(self):
        """A TESKORN.CFG that is there but cannot be read, is no regular
        file, or is a link (which a save would refuse): a line naming it and
        the run-time error report on standard error, before any screen;
        never a fresh form, nothing changed."""

        def unreadable(path):
            with open(path, "wb") as f:
                f.write(bytes(LOADED))
            os.chmod(path, 0)

        def fifo(path):
            os.mkfifo(path)

        def directory(path):
            os.mkdir(path)
            with open(os.path.join(path, "inside"), "wb") as f:
                f.write(b"kept")

        def unix_socket(path):
            sock = socket.socket(socket.AF_UNIX)
            self.addCleanup(sock.close)
            sock.bind(path)

        def link_to_fifo(path):
            os.mkfifo(path + ".fifo")
            os.symlink(os.path.basename(path) + ".fifo", path)

        def link_to_file(path):
            with open(path + ".shared", "wb") as f:
                f.write(bytes(LOADED))
            os.symlink(os.path.basename(path) + ".shared", path)

        cases = [
            ("unreadable", unreadable, "TESKORN.CFG", "access denied"),
            ("fifo", fifo, "TESKORN.CFG", "not a regular file"),
            ("directory", directory, "TESKORN.CFG", "not a regular file"),
            ("directory, other case", directory, "teskorn.cfg", "not a regular file"),
            ("socket", unix_socket, "TESKORN.CFG", "not a regular file"),
            ("link to a fifo", link_to_fifo, "TESKORN.CFG", "not a regular file"),
            ("link to a file", link_to_file, "TESKORN.CFG",
             "a link: linercfg saves only a plain file"),
        ]
        for name, make, entry, fault in cases:
            with self.subTest(name):
                top = tempfile.mkdtemp(prefix="linercfg-")
                self.addCleanup(shutil.rmtree, top, True)
                door_dir = os.path.join(top, "door")
                os.mkdir(door_dir)
                make(os.path.join(door_dir, entry))
                argv = unprivileged(self, top) if make is unreadable else None
                if argv:
                    os.chmod(door_dir, 0o755)
                before = tree(top)
                door = Door((argv or [BIN]) + [door_dir], cwd=top)
                self.addCleanup(door.close)
                self.assertEqual(door.wait_exit(), 5)
                err = door.stderr()
                lines = err.decode().splitlines()
                self.assertEqual(len(lines), 2, err)
                self.assertEqual(lines[0], "linercfg: %s: %s"
                                 % (os.path.join(door_dir, "TESKORN.CFG"), fault))
                self.assertRegex(lines[1], REPORT.pattern.decode())
                self.assertEqual(int(REPORT.search(err).group(1)), 5)
                self.assertNotIn("Dravnik", door.local.text())
                self.assertEqual(tree(top), before)


if __name__ == "__main__":
    unittest.main()
