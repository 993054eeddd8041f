"""Runs the liner door against a sample BBS for whole-program tests.

    from linerrun import LinerBbs, Keys, FrameWatch

    bbs = LinerBbs(tmpdir, config=dict(max_lines=5), wall=[...], writers=[...])
    with bbs.start() as run:               # a remote caller on a socketpair
        run.wait_menu()                    # the menu is reading keys
        run.keys(Keys.DOWN, Keys.ENTER)
        code = run.quit()                  # Up to Quit from Write Line ...
    bbs.dat(), bbs.usr(), bbs.log()

LinerBbs(root, node=1, config=None, wall=None, writers=None, backdrop=None,
         twit=None, exitinfo=None, remote=True, door_dir=None, useron=None,
         bbs_config=None)
    A SampleBbs (bbsfiles) with a door directory root/DOOR holding a link
    to the liner binary ($LINER_BIN/liner), TESKORN.CFG (TEST_CONFIG updated
    with config; config=False writes none), TESKORN.DAT / .USR when wall /
    writers are given (linerfiles), LINER.ANS (backdrop bytes; default
    BACKDROP, False writes none) and TWIT.LST (text). Several nodes share a
    door directory by passing door_dir.
    start(speed=10, console=False, env=None, line=None, prefix=(), args=(), **kw)
    -> LinerRun, a termharness.Door whose caller's screen (line_screen,
    line_decode; default CALLER_SCREEN and CALLER_DECODE) shows 01h-1Fh as
    the CP437 symbols and wraps like a PC (as a BBS terminal does) and that runs with libfaketime
    preloaded at that speed, when speed is above 1 and faketime is installed,
    so the door's delays pass faster (not with a prefix). prefix goes in
    front of the command (setpriv, for one), args after it; kw goes to the
    Door (line_decode, line_answers, ...).

Keys: the caller's keys and the sysop's Alt keys. BIG_BACKDROP and
LINE_BUFFER: the setup of a line that stops taking bytes. binary(name) and
tool(name): the programs and test tools of the build under test.

LinerRun (a termharness.Door) adds:
    mark()                 start of the caller's output that waits look at
    wait_bytes(b, timeout) waits until b arrives after the mark
    wait_menu()            waits for a key prompt frame after the mark
    keys(*k)               sends keys from the caller (marks first)
    choose(item, here)     moves the bar from item `here` down to `item` and
                           presses Enter
    quit(here=1)           from the menu: Quit, and returns the exit code

TEST_CONFIG is the layout the screen tests check positions against:
    wall rows 2.. from column 1, 60 wide; menu at column 61 rows 2-6,
    prompt at column 63 row 8; top ten at column 1 rows 12-21; colour
    bar "[CURRENT COLOR]" from column 2 on row 23.
BACKDROP fills rows 1-24 with "." in dark grey, so what the door leaves
alone is visible.
"""

import os
import time

import bbsfiles
import cp437
import linerfiles
import termharness

TEST_CONFIG = dict(
    max_lines=6, line_length=60, default_color=3,
    text_normal_fg=7, text_normal_bg=0, text_disabled_fg=8, text_disabled_bg=0,
    menu_normal_fg=15, menu_normal_bg=1, menu_disabled_fg=4, menu_disabled_bg=7,
    menu_x=61, menu_y=2, lines_x=1, lines_y=2, top_ten_x=1, top_ten_y=12,
    color_bar_x=1, color_bar_y=23, center_text=0, edit_fg=8, edit_bg=0, edit_char=250)

BACKDROP = (b"\x1b[0m\x1b[2J\x1b[1;30m" +
            b"".join(b"\x1b[%d;1H" % y + b"." * 79 for y in range(1, 25)) + b"\x1b[0m")

ITEMS = [b"    Write Line     ", b"  Toggle Writers   ", b" Info About Liner  ",
         b"       Help        ", b"       Quit        "]


class Keys:
    UP = b"\x1b[A"
    DOWN = b"\x1b[B"
    RIGHT = b"\x1b[C"
    LEFT = b"\x1b[D"
    ENTER = b"\r"
    BS = b"\x08"
    # The sysop's keys at the console (Alt-<letter> as a terminal sends it).
    ALT_H = b"\x1bh"   # hang up
    ALT_J = b"\x1bj"   # DOS shell
    ALT_L = b"\x1bl"   # lock out
    ALT_Q = b"\x1bq"   # quit to the BBS


# A line that stops taking bytes: a backdrop of 160 full screens of art,
# more than any line's buffers hold, and the socket buffer size that makes
# such a line fill soon (Door's line_buffer).
BIG_BACKDROP = b"\x1b[0m\x1b[2J" + b"".join(
    b"\x1b[1;1H\x1b[1;3%dm" % (n % 7 + 1) + b"#" * 1920 for n in range(160))
LINE_BUFFER = 8192


def caller_text(data):
    """How a BBS terminal reads the door's bytes: CP437 glyphs, and the
    symbols for 01h-1Fh except the controls a door uses as controls."""
    controls = (0x00, 0x07, 0x08, 0x09, 0x0A, 0x0C, 0x0D, 0x1B)
    return "".join(chr(b) if b in controls or b == 0x7F else cp437.GLYPHS[b]
                   for b in bytes(data))


class BbsScreen(termharness.PcScreen):
    """A PC ANSI terminal as BBS callers use: writing in the last column
    moves the cursor to the start of the next row at once (pyte, like
    xterm, would wait for the next character)."""

    def draw(self, data):
        import pyte
        for ch in data:
            super().draw(ch)
            if self.cursor.x == self.columns and pyte.modes.DECAWM in self.mode:
                self.carriage_return()
                self.linefeed()


def binary(name="liner"):
    """A program of the build under test ($LINER_BIN)."""
    return os.path.join(os.environ.get("LINER_BIN", "build/bin"), name)


def tool(name):
    """A test tool of the build under test ($LINER_TOOLS)."""
    return os.path.join(os.environ.get("LINER_TOOLS", "build/tools"), name)


# The terminal a BBS caller has: how it reads the door's bytes and the
# screen that shows them. LinerRun and FrameWatch take others as parameters.
CALLER_DECODE = caller_text
CALLER_SCREEN = BbsScreen


class LinerRun(termharness.Door):
    def __init__(self, *a, line_decode=None, line_screen=None, **kw):
        # The caller's terminal: a BBS caller's unless the test names another.
        super().__init__(*a, line_decode=line_decode or CALLER_DECODE,
                         line_screen=line_screen or CALLER_SCREEN, **kw)
        self._mark = 0

    def mark(self):
        self._mark = len(self.line.raw())

    def since_mark(self):
        return self.line.raw()[self._mark:]

    def wait_bytes(self, data, timeout=10):
        self.line.wait_for(lambda s: data in s.raw()[self._mark:], timeout)

    def wait_menu(self, timeout=10):
        """Waits until the menu reads keys again after what was sent since
        the mark: a menu item was written, and a key prompt frame after it."""
        def ready(s):
            raw = s.raw()[self._mark:]
            starts = [raw.find(item + b"\r\n") for item in ITEMS]
            starts = [i for i in starts if i >= 0]
            return bool(starts) and b"[ENTER]" in raw[min(starts):]
        self.line.wait_for(ready, timeout)
        self.mark()

    def keys(self, *keys):
        self.mark()
        for k in keys:
            self.send_line(k if isinstance(k, bytes) else k.encode("cp437"))

    def write_line(self, keys, sign=b"n"):
        """From the menu reading keys with the bar on Write: opens the
        editor, types each key (waiting for the colour bar after each), saves
        and signs with `sign`, and waits for the menu again."""
        self.keys(Keys.ENTER)
        self.wait_bytes(b"CURRENT COLOR")
        for k in keys:
            self.keys(k)
            self.wait_bytes(b"CURRENT COLOR")
        self.keys(Keys.ENTER)
        self.wait_bytes(b"bort")
        self.keys(b"s")
        self.wait_bytes(b"nonymous")
        self.keys(sign)
        self.wait_menu()

    def choose(self, item, here=1):
        steps = (item - here) % 5
        for _ in range(steps):
            self.keys(Keys.DOWN)
            self.wait_menu()
        self.keys(Keys.ENTER)

    def quit(self, here=1, timeout=10):
        """From the menu reading keys with the bar on item `here`: moves the
        bar to Quit, presses Enter and returns the exit code."""
        if here == 1:
            self.keys(Keys.UP)
            self.wait_menu()
        else:
            for _ in range(5 - here):
                self.keys(Keys.DOWN)
                self.wait_menu()
        self.keys(Keys.ENTER)
        return self.wait_exit(timeout)


class LinerBbs:
    def __init__(self, root, node=1, config=None, wall=None, writers=None, backdrop=None,
                 twit=None, exitinfo=None, remote=True, door_dir=None, useron=None,
                 bbs_config=None):
        ei = dict(line_speed=38400 if remote else 0, user_name="John Doe", handle="JD")
        ei.update(exitinfo or {})
        self.remote = remote
        self.bbs = bbsfiles.SampleBbs(root, exitinfo=ei, port=1 if remote else 0, node=node,
                                      useron=useron, config=bbs_config)
        self.door_dir = door_dir or os.path.join(self.bbs.root, "DOOR")
        if door_dir is None:
            os.makedirs(self.door_dir, exist_ok=True)
            os.symlink(os.path.abspath(binary()), os.path.join(self.door_dir, "liner"))
            if config is not False:
                fields = dict(TEST_CONFIG)
                fields.update(config or {})
                self.put("TESKORN.CFG", linerfiles.config(**fields))
            if wall is not None:
                self.put("TESKORN.DAT", linerfiles.wall(wall) if not isinstance(wall, bytes)
                         else wall)
            if writers is not None:
                self.put("TESKORN.USR", linerfiles.writers(writers)
                         if not isinstance(writers, bytes) else writers)
            if backdrop is not False:
                self.put("LINER.ANS", BACKDROP if backdrop is None else backdrop)
            if twit is not None:
                self.put("TWIT.LST", twit.encode("cp437") if isinstance(twit, str) else twit)

    def put(self, name, data):
        with open(os.path.join(self.door_dir, name), "wb") as f:
            f.write(data)

    def get(self, name):
        path = os.path.join(self.door_dir, name)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def dat(self):
        return self.get("TESKORN.DAT")

    def usr(self):
        return self.get("TESKORN.USR")

    def log(self):
        if not os.path.exists(self.bbs.log_path):
            return ""
        with open(self.bbs.log_path, "rb") as f:
            return f.read().decode("cp437")

    def start(self, speed=10, console=False, env=None, line=None, prefix=(), args=(), **kw):
        argv = list(prefix) + [os.path.join(self.door_dir, "liner")] + list(args)
        full = {"RA": self.bbs.ra_dir}
        lib = faketime_library()
        if speed > 1 and lib and not prefix:
            # libfaketime preloaded directly: the faketime wrapper keeps a
            # named semaphore per process id in /dev/shm, which a killed run
            # leaves behind, and a later run that gets the same id fails.
            # The library itself recreates such a leftover, but only for the
            # user who owns it: a run behind a prefix (setpriv to another
            # user, which the preload would reach first) goes at real speed.
            full.update(LD_PRELOAD=lib, FAKETIME="+0 x%d" % speed)
        full.update(env or {})
        return LinerRun(argv, cwd=self.bbs.node_dir, env=full, console=console,
                        line=self.remote if line is None else line, **kw)


NOBODY = 65534


def open_to_nobody(tree):
    """The prefix that runs a program as an ordinary user, so that a mode it
    should be refused by is not overridden by root: none when the tests do
    not run as root; as root, setpriv to nobody, with every directory below
    tree opened to all and every file (not a link) to reading and writing.
    The caller then takes away what nobody should have."""
    if os.geteuid() != 0:
        return []
    for top, dirs, files in os.walk(tree):
        os.chmod(top, 0o777)
        for f in files:
            if not os.path.islink(os.path.join(top, f)):
                os.chmod(os.path.join(top, f), 0o666)
    return ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups"]


FAKETIME_LIBRARIES = ["/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                      "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
                      "/usr/lib/faketime/libfaketime.so.1"]


def faketime_library():
    """The libfaketime to preload (Debian's faketime package), or None."""
    for path in FAKETIME_LIBRARIES:
        if os.path.exists(path):
            return path
    return None


def attrs(text):
    """Characters and attributes of a text with "`aN:" codes: [(ch, attr)]."""
    out, attr, i = [], 7, 0
    while i < len(text):
        if text.startswith("`a", i):
            end = text.index(":", i)
            attr = int(text[i + 2:end])
            i = end + 1
            continue
        out.append((text[i], attr))
        i += 1
    return out


class FrameWatch:
    """Replays the caller's bytes into a screen of its own and notes every
    moment a region shows one of the given looks (lists of (glyph, attr)).

        watch = FrameWatch(x, y, looks)   looks: {name: [(ch, attr), ...]}
                                          (decode=, screen=: how the terminal
                                          reads bytes and its screen class,
                                          default a BBS caller's)
        watch.feed(bytes)                 in order, as they arrived
        watch.seen -> [(name, offset)]    each change to a known look
    """

    def __init__(self, x, y, looks, decode=None, screen=None):
        import pyte
        self._decode = decode or CALLER_DECODE
        self._screen = (screen or CALLER_SCREEN)(80, 25)
        self._stream = pyte.Stream(self._screen)
        self.x, self.y, self.looks = x, y, looks
        self.width = max(len(v) for v in looks.values())
        self.seen = []
        self.offset = 0
        self._last = None

    def _look(self):
        row = self._screen.buffer[self.y - 1]
        cells = [row[self.x - 1 + i] for i in range(self.width)]
        for name, look in self.looks.items():
            if all(cells[i].data == ch and termharness.attr_of(cells[i]) == a
                   for i, (ch, a) in enumerate(look)):
                return name
        return None

    def feed(self, data):
        # One escape sequence or character run at a time: a look can change
        # between any two of them.
        pieces = data.split(b"\x1b")
        for n, piece in enumerate(pieces):
            chunk = (b"\x1b" if n else b"") + piece
            self._stream.feed(self._decode(chunk))
            self.offset += len(chunk)
            look = self._look()
            if look is not None and look != self._last:
                self.seen.append((look, self.offset))
            self._last = look
