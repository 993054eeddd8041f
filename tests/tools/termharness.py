"""Runs a door binary the way a BBS and a sysop would, and reads both screens.

The program gets its local console on a pty (DOOR_CONSOLE=<pty slave>) and,
optionally, the caller's line as one end of a socketpair (FOSSIL_COM1=fd:N).
What arrives on each side is fed to its own pyte screen: the local terminal
as UTF-8, the caller's terminal as code page 437 (see cp437.line_text); the
raw bytes are kept too. Uses only the standard library and pyte.

    from termharness import Door, attr_of

    with Door([binary, "arg"], cwd=bbs_dir, env={"RA": bbs_dir}) as door:
        door.local.wait_for("Hello")          # text anywhere on the screen
        door.send_local(b"\\x1b[A")            # keys typed at the console
        door.send_line(b"q")                   # keys from the caller
        door.line.wait_for(lambda s: "Bye" in s.rows()[24])
        code = door.wait_exit(timeout=10)

Door(argv, cwd=None, env=None, console=True, line=False, telnet=False,
     rows=25, cols=80, line_rows=25, line_cols=80, stdin=None, timeout=10,
     line_decode=None, line_screen=None, line_answers=False,
     local_decode=None, local_screen=None)
    console   True: a pty is the local terminal (DOOR_CONSOLE=its path);
              False: DOOR_CONSOLE=none (headless); a string: DOOR_CONSOLE
              is set to that string as it is.
    line      True: a socketpair is the caller's line as FOSSIL_COM1=fd:N
              ("telnet:fd:N" with telnet=True). "pty": a pty whose slave is
              the program's standard input and output, FOSSIL_COM1=stdio
              ("telnet:stdio"), the way BBSes run doors under a pty; the
              caller is a relay on the master. "tcp": a loopback TCP
              connection, the program's end as fd:N. "listen": the
              program connects to line_listener (a listening socket of
              the test's own) and that connection is the line. False:
              FOSSIL_COM1 unset.
    name_line False: FOSSIL_COM1 is not set for the line (a drop file
              names it).
    line_fd   with a socket line: the program inherits its end at this
              descriptor number and FOSSIL_COM1 is not set (a drop file
              names the descriptor).
    pass_fds  more descriptors the program inherits, as they are numbered.
    read_line False: nobody reads the caller's side (a caller who stopped
              reading); line_buffer: the socket buffers of both ends set
              this small (socketpair and tcp), so such a line fills soon.
    line_decode, line_screen: how the caller's terminal decodes the bytes
              and which screen class shows them; line_answers: the caller's
              terminal answers cursor-position requests.
    env       added to (and overriding) the caller's environment; a value of
              None removes the variable. DOOR_CONSOLE and FOSSIL_COM* from
              the outer environment are never inherited.
    stdin     bytes fed to standard input, else /dev/null.
    line_decode  how the caller's terminal reads the line's bytes: a
              function from bytes to text, called with the bytes in the
              order they came (default cp437.line_text; utf8_decoder() for
              a terminal on UTF-8).
    line_screen  the pyte screen class of the caller's terminal (default
              PcScreen, which keeps blink).
    local_decode, local_screen: the same for the sysop's terminal (default
              utf8_decoder() and PcScreen).
    line_answers True: the caller's terminal answers a cursor position
              request (ESC [ 6 n) from its own screen, as terminals do.
  The child runs in a session of its own (no controlling terminal), with a
  terminal description (TERM) that pyte understands.

  door.local / door.line   Screen objects (None when that side is absent):
    .rows()               -> list of strings, one per row (pyte's display)
    .text()               -> the rows joined by newlines
    .char(x, y)           -> pyte character at column x, row y (from 1)
    .attr(x, y)           -> the cell's colours as a PC attribute byte
    .attrs_row(y)         -> list of attribute bytes of row y
    .cells()              -> every row as a list of (character, attribute
                             byte), all read at one moment
    .cursor()             -> (x, y) from 1
    .cursor_hidden()      -> True when the cursor is hidden
    .raw()                -> every byte received so far (bytes)
    .take_raw()           -> the bytes received since the last take_raw()
    .bells()              -> number of BEL bytes received
    .wait_for(what, timeout=None) -> waits until what (a string found in the
              screen text, or a predicate called with the Screen) holds;
              raises AssertionError showing the screen on timeout
    .wait_quiet(quiet=0.3, timeout=None) -> waits until nothing arrived
              for `quiet` seconds
    .dump()               -> the screen as text with row numbers
  door.send_local(data)    bytes or str (str is sent as UTF-8) to the pty
  door.send_line(data)     bytes or str (str as CP437) to the caller's line
  door.close_line()        the caller hangs up (closes its end)
  door.caller_fd()         the descriptor the caller holds (socket, pty master)
  door.line_queued()       bytes sent to the caller and not read yet
  door.local_modes()       termios.tcgetattr() list of the console pty (to
                           see that the program put the terminal back)
  door.signal(sig)         sends a signal to the program
  door.wait_exit(timeout)  -> exit code (negative: killed by that signal)
  door.running()           -> True while the program runs
  door.cpu_seconds()       -> user + system CPU time the program used
  door.stdout(), door.stderr() -> what it wrote there so far (bytes)
  door.close()             kills the program if needed and frees everything

attr_of(char) maps a pyte character back to a PC attribute byte:
foreground + 16 * background, bit 3 for bold or a bright colour (SGR 90-97,
which these screens keep as fg "brightred" etc.), bit 7 for blink.
"""

import os
import pty
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time
import fcntl
import termios

import pyte
from pyte import graphics

import cp437
from waits import slack

_PC_OF_NAME = {"black": 0, "blue": 1, "green": 2, "cyan": 3, "red": 4,
               "magenta": 5, "brown": 6, "white": 7}
# 256-colour palette entries 0-15 as pyte names them (hex strings).
_PC_OF_INDEX = [0, 4, 2, 6, 1, 5, 3, 7]
_HEX_INDEX = {h: i for i, h in enumerate(graphics.FG_BG_256[:16])}


def _colour(value, default):
    """(PC colour 0-7, bright) for a pyte colour value."""
    if value == "default":
        return default, False
    if value.startswith("bright") and value[6:] in _PC_OF_NAME:
        return _PC_OF_NAME[value[6:]], True
    if value in _PC_OF_NAME:
        return _PC_OF_NAME[value], False
    if value in _HEX_INDEX:
        i = _HEX_INDEX[value]
        return _PC_OF_INDEX[i & 7], i >= 8
    return default, False


def attr_of(ch):
    """PC attribute byte for a pyte character (bold or a bright colour sets bit 3)."""
    fg, fg_bright = _colour(ch.fg, 7)
    bg, _ = _colour(ch.bg, 0)
    if getattr(ch, "reverse", False):
        fg, bg = bg, fg
    bright = ch.bold or fg_bright
    blink = getattr(ch, "blink", False)
    return fg | (8 if bright else 0) | (bg << 4) | (0x80 if blink else 0)




# pyte's character has no blink flag; this one does.
from collections import namedtuple  # noqa: E402

_BlinkBase = namedtuple("BlinkChar", list(pyte.screens.Char._fields) + ["blink"])


class BlinkChar(_BlinkBase):
    __slots__ = ()

    def __new__(cls, data, fg="default", bg="default", bold=False, italics=False,
                underscore=False, strikethrough=False, reverse=False, blink=False):
        return super().__new__(cls, data, fg, bg, bold, italics, underscore,
                               strikethrough, reverse, blink)


class PcScreen(pyte.Screen):
    """pyte screen that also keeps SGR 5 / 25 (blink) per cell, and tells the
    bright colours of SGR 90-97 ("brightred") from bold."""

    @property
    def default_char(self):
        reverse = pyte.modes.DECSCNM in self.mode
        return BlinkChar(data=" ", fg="default", bg="default", reverse=reverse)

    def reset(self):
        super().reset()
        self.cursor.attrs = self.default_char

    def select_graphic_rendition(self, *attrs, **kwargs):
        attrs = list(attrs) or [0]
        pending = []
        i = 0
        while i < len(attrs):
            a = attrs[i]
            if a in (38, 48):  # colour with arguments: keep them together
                n = 2 if i + 1 < len(attrs) and attrs[i + 1] == 5 else 4
                pending.extend(attrs[i:i + 1 + n])
                i += 1 + n
                continue
            if a in (5, 25) or 90 <= a <= 97 or 100 <= a <= 107:
                if pending:
                    super().select_graphic_rendition(*pending)
                    pending = []
                if a in (5, 25):
                    self.cursor.attrs = self.cursor.attrs._replace(blink=(a == 5))
                elif a <= 97:  # a bright colour, not bold (pyte would mix the two)
                    self.cursor.attrs = self.cursor.attrs._replace(
                        fg="bright" + graphics.FG_AIXTERM[a])
                else:
                    self.cursor.attrs = self.cursor.attrs._replace(
                        bg="bright" + graphics.BG_AIXTERM[a])
            elif a == 0:
                if pending:
                    super().select_graphic_rendition(*pending)
                    pending = []
                self.cursor.attrs = self.default_char
            else:
                pending.append(a)
            i += 1
        if pending:
            super().select_graphic_rendition(*pending)
        if not isinstance(self.cursor.attrs, BlinkChar):
            self.cursor.attrs = BlinkChar(*self.cursor.attrs)


class Screen:
    """One side's terminal: a pyte screen plus the raw bytes that built it."""

    def __init__(self, cols, rows, decode, timeout, screen=None):
        self._screen = (screen or PcScreen)(cols, rows)
        self._stream = pyte.Stream(self._screen)
        self._decode = decode
        self._raw = bytearray()
        self._taken = 0
        self._cond = threading.Condition()
        self._timeout = timeout
        self._last = time.monotonic()
        self.closed = False

    def _feed(self, data):
        with self._cond:
            self._raw += data
            self._stream.feed(self._decode(data))
            self._last = time.monotonic()
            self._cond.notify_all()

    def answer(self, send):
        """Lets the terminal answer what it is asked (a cursor position
        request): send gets the answer's text."""
        self._screen.write_process_input = send

    def _close(self):
        with self._cond:
            self.closed = True
            self._cond.notify_all()

    def rows(self):
        with self._cond:
            return list(self._screen.display)

    def text(self):
        return "\n".join(self.rows())

    def char(self, x, y):
        with self._cond:
            return self._screen.buffer[y - 1][x - 1]

    def attr(self, x, y):
        return attr_of(self.char(x, y))

    def attrs_row(self, y):
        return [self.attr(x, y) for x in range(1, self._screen.columns + 1)]

    def cells(self):
        with self._cond:
            return [[(ch.data, attr_of(ch)) for ch in (self._screen.buffer[y][x]
                                                        for x in range(self._screen.columns))]
                    for y in range(self._screen.lines)]

    def cursor(self):
        with self._cond:
            return self._screen.cursor.x + 1, self._screen.cursor.y + 1

    def cursor_hidden(self):
        with self._cond:
            return self._screen.cursor.hidden

    def raw(self):
        with self._cond:
            return bytes(self._raw)

    def take_raw(self):
        with self._cond:
            data = bytes(self._raw[self._taken:])
            self._taken = len(self._raw)
            return data

    def bells(self):
        return self.raw().count(b"\x07")

    def dump(self):
        return "\n".join("%2d|%s|" % (i + 1, r) for i, r in enumerate(self.rows()))

    def wait_for(self, what, timeout=None):
        test = (lambda s: what in s.text()) if isinstance(what, str) else what
        deadline = time.monotonic() + slack(timeout or self._timeout)
        with self._cond:
            while True:
                self._cond.release()
                try:
                    if test(self):
                        return
                finally:
                    self._cond.acquire()
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                self._cond.wait(min(left, 0.1))
        raise AssertionError("timed out waiting for %r; screen:\n%s" % (what, self.dump()))

    def wait_quiet(self, quiet=0.3, timeout=None):
        deadline = time.monotonic() + slack(timeout or self._timeout)
        while time.monotonic() < deadline:
            with self._cond:
                idle = time.monotonic() - self._last
            if idle >= quiet:
                return
            time.sleep(min(quiet - idle, 0.05) + 0.01)
        raise AssertionError("output did not stop; screen:\n%s" % self.dump())


_TERMINFO = None


def _terminfo_dir():
    """A terminfo directory with 'pyte-xterm': xterm-256color without the
    capabilities pyte does not carry out (repeat, scroll by n, back tab)."""
    global _TERMINFO
    if _TERMINFO is not None:
        return _TERMINFO
    _TERMINFO = ""
    try:
        src = subprocess.run(["infocmp", "-1x", "xterm-256color"], capture_output=True,
                             text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return _TERMINFO
    drop = ("rep=", "indn=", "rin=", "cbt=")
    lines = []
    for line in src.splitlines():
        s = line.strip()
        if s.startswith("#"):
            continue
        if s.startswith("xterm-256color|"):
            line = "pyte-xterm|xterm-256color for pyte,"
        elif s.startswith(drop):
            continue
        lines.append(line)
    d = tempfile.mkdtemp(prefix="termharness-")
    src_path = os.path.join(d, "pyte-xterm.src")
    with open(src_path, "w") as f:
        f.write("\n".join(lines) + "\n")
    r = subprocess.run(["tic", "-x", "-o", d, src_path], capture_output=True)
    if r.returncode == 0:
        _TERMINFO = d
    return _TERMINFO


def utf8_decoder():
    """A line_decode for a terminal on UTF-8: a character split between two
    reads is decoded whole."""
    import codecs
    dec = codecs.getincrementaldecoder("utf-8")("replace")
    return lambda data: dec.decode(data)


class Door:
    def __init__(self, argv, cwd=None, env=None, console=True, line=False, telnet=False,
                 rows=25, cols=80, line_rows=25, line_cols=80, stdin=None, timeout=10,
                 read_line=True, line_buffer=None, name_line=True, line_fd=None,
                 pass_fds=(), line_decode=None, line_screen=None, line_answers=False,
                 local_decode=None, local_screen=None, line_listener=None):
        self.local = None
        self.line = None
        self._master = None
        self._slave = None
        self._sock = None
        self._line_master = None
        self._threads = []
        self._timeout = timeout
        self._out = tempfile.TemporaryFile()
        self._err = tempfile.TemporaryFile()

        full = {k: v for k, v in os.environ.items()
                if k not in ("DOOR_CONSOLE", "LINES", "COLUMNS")
                and not k.startswith("FOSSIL_COM")}
        tinfo = _terminfo_dir()
        if tinfo:
            full["TERMINFO"] = tinfo
            full["TERM"] = "pyte-xterm"
        else:
            full["TERM"] = "xterm-256color"
        pass_fds = list(pass_fds)
        child_sock = None
        if console is True:
            self._master, self._slave = pty.openpty()
            fcntl.ioctl(self._slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
            full["DOOR_CONSOLE"] = os.ttyname(self._slave)
            self.local = Screen(cols, rows, local_decode or utf8_decoder(), timeout,
                                screen=local_screen)
        elif console is False:
            full["DOOR_CONSOLE"] = "none"
        elif console is not None:
            full["DOOR_CONSOLE"] = console
        line_slave = None
        if line == "pty":
            self._line_master, line_slave = pty.openpty()
            fcntl.ioctl(line_slave, termios.TIOCSWINSZ,
                        struct.pack("HHHH", line_rows, line_cols, 0, 0))
            if name_line:
                full["FOSSIL_COM1"] = ("telnet:" if telnet else "") + "stdio"
        elif line == "listen":
            pass  # the program connects to line_listener: see below
        elif line:
            if line == "tcp":
                listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                listener.bind(("127.0.0.1", 0))
                listener.listen(1)
                self._sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                if line_buffer:
                    self._sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, line_buffer)
                self._sock.connect(listener.getsockname())
                child_sock, _ = listener.accept()
                listener.close()
            else:
                self._sock, child_sock = socket.socketpair()
                if line_buffer:
                    self._sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, line_buffer)
            if line_buffer:
                child_sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, line_buffer)
            if line_fd is not None:
                os.dup2(child_sock.fileno(), line_fd, inheritable=True)
                child_sock.close()
                child_sock = None
                pass_fds.append(line_fd)
            else:
                pass_fds.append(child_sock.fileno())
                if name_line:
                    full["FOSSIL_COM1"] = ("telnet:" if telnet else "") + \
                        "fd:%d" % child_sock.fileno()
        if line:
            self.line = Screen(line_cols, line_rows, line_decode or cp437.line_text, timeout,
                               screen=line_screen)
            if line_answers:
                self.line.answer(lambda text: self._send_caller(text.encode("ascii")))
        for k, v in (env or {}).items():
            if v is None:
                full.pop(k, None)
            else:
                full[k] = v

        child_in = subprocess.PIPE if stdin is not None else subprocess.DEVNULL
        child_out = self._out
        if line_slave is not None:
            child_in = child_out = line_slave
        self.proc = subprocess.Popen(
            argv, cwd=cwd, env=full, pass_fds=pass_fds,
            stdin=child_in, stdout=child_out, stderr=self._err, start_new_session=True)
        if line_slave is not None:
            os.close(line_slave)
        if line == "listen":
            line_listener.settimeout(timeout)
            self._sock, _ = line_listener.accept()
            self._sock.settimeout(None)
            line_listener.close()
        if line_fd is not None and line and line not in ("pty", "listen"):
            os.close(line_fd)
        if stdin is not None:
            try:
                self.proc.stdin.write(stdin)
                self.proc.stdin.close()
            except BrokenPipeError:
                pass
        if child_sock is not None:
            child_sock.close()
        if self._master is not None:
            self._start_reader(self._master, self.local, os.read)
        if read_line and self.caller_fd() is not None:
            self._start_reader(self.caller_fd(), self.line, os.read)

    def caller_fd(self):
        if self._line_master is not None:
            return self._line_master
        return self._sock.fileno() if self._sock is not None else None

    def line_queued(self):
        return struct.unpack("i", fcntl.ioctl(self.caller_fd(), termios.FIONREAD,
                                              struct.pack("i", 0)))[0]

    def _start_reader(self, fd, screen, read):
        def run():
            while True:
                try:
                    data = read(fd, 65536)
                except OSError:
                    data = b""
                if not data:
                    # A pty master reads EIO once no one holds the slave;
                    # keep the screen, stop reading.
                    screen._close()
                    return
                screen._feed(data)
        t = threading.Thread(target=run, daemon=True)
        t.start()
        self._threads.append(t)

    # ---- input
    def send_local(self, data):
        if isinstance(data, str):
            data = data.encode("utf-8")
        os.write(self._master, data)

    def send_line(self, data):
        if isinstance(data, str):
            data = cp437.to_bytes(data)
        self._send_caller(data)

    def _send_caller(self, data):
        if self._line_master is not None:
            while data:
                data = data[os.write(self._line_master, data):]
            return
        self._sock.sendall(data)

    def local_modes(self):
        return termios.tcgetattr(self._slave)

    def close_line(self):
        if self._line_master is not None:
            os.close(self._line_master)
            self._line_master = None
        if self._sock is not None:
            try:
                self._sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    # ---- the process
    def signal(self, sig):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)

    def running(self):
        return self.proc.poll() is None

    def wait_exit(self, timeout=None):
        try:
            return self.proc.wait(slack(timeout or self._timeout))
        except subprocess.TimeoutExpired:
            raise AssertionError("program did not end; local screen:\n%s"
                                 % (self.local.dump() if self.local else "(none)"))

    def cpu_seconds(self):
        with open("/proc/%d/stat" % self.proc.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        ticks = int(fields[11]) + int(fields[12])  # utime, stime
        return ticks / os.sysconf("SC_CLK_TCK")

    def stdout(self):
        self._out.seek(0)
        return self._out.read()

    def stderr(self):
        self._err.seek(0)
        return self._err.read()

    def close(self):
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except OSError:
                self.proc.kill()
            self.proc.wait()
        if self._slave is not None:
            os.close(self._slave)
            self._slave = None
        for t in self._threads:
            t.join(timeout=1)
        if self._master is not None:
            os.close(self._master)
            self._master = None
        if self._line_master is not None:
            os.close(self._line_master)
            self._line_master = None
        if self._sock is not None:
            self._sock.close()
            self._sock = None
        self._out.close()
        self._err.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False
