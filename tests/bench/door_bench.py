"""Benchmark: the liner door on real-looking lines, side by side with a floor.

    /usr/bin/python3 tests/bench/door_bench.py [--bin DIR] [--quick]

`make bench` runs it. Every figure is taken in this one run, next to a floor
program built here from a few lines of C that writes one byte to its line
and waits (or, given an argument, animates a key prompt as the door does:
one poll and one write per 110 ms frame), so that the figures of a slow or
busy machine still compare:

  exec to first byte      from fork to the first byte on the caller's socket,
                          both programs timed the same way
  exec to main screen     to the menu's first key prompt frame
  main screen bytes       what the caller received up to that frame
  drain seen              from the last byte of the backdrop reaching the
                          caller to the next byte the door sends: how soon
                          the display file's wait sees the line empty
  calls before ...        every system call (strace -f) before the first
                          byte and before the first prompt frame, and the
                          file-status calls among them
  system calls per frame  in the same trace, from one frame's write to the
                          write a fixed number of frames later; the
                          animating floor traced the same way
  instructions per frame  callgrind: two runs that idle for a different
                          number of frames; the difference in instructions
                          over the difference in frames (start-up and
                          hang-up cancel out); the animating floor the same
  idle at the menu        per window of several: CPU (the scheduler's
                          count), wake-ups; median (min .. max); and the
                          read/write calls and bytes per second
  key to redraw           on an emulated 2400 and 9600 bps line (a socket read
                          at line speed), after 10 s and 60 s at the menu: from
                          a Down key to the redrawn menu item at the caller
  info pause              on 2400 bps after 10 s at the information screen's
                          key pause, from a key to the main screen's clear;
                          several runs, median (min .. max)
  Quit of N nodes         N nodes of one door directory each write a line
                          and then all choose Quit at once: until the wall
                          and the writer list hold every line, and until
                          every door has exited
  archive                 a Quit save with 100 000 archived lines beside the
                          same without a store (several runs), and `liner
                          --history --grep` over them for a text on one
                          line, on 1 111, on every line and on none, beside
                          /bin/true's exec to exit; the archive seeded into
                          the LINER.DB a `liner --store-rebuild` made, then
                          checked with `liner --store-check`
  N doors idle            10, 100 and 250 doors at their menus, as many
                          animating floors beside them: PSS and private
                          memory (/proc/<pid>/smaps_rollup) per door and per
                          floor; with the most, the CPU of all doors and of
                          all floors, and the resident sizes summed (which
                          count every shared page once per door)

The door runs from a DOOR32.SYS drop file with the sample door directory;
the caller's socket is read promptly except on the emulated lines. Prints a
table; asserts nothing about the figures. A row whose tool is absent (strace,
valgrind) says "not available"; a figure that should have been taken and was
not is an ERROR row, told on standard error at once, and the run exits 1.
--quick shortens the waits and the counts (for a smoke run). Nothing needs
root.
"""

import argparse
import os
import re
import shutil
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "tools"))
import linerfiles  # noqa: E402

LINE_FD = 900  # where a board hands the caller's socket over (above the bench's own)

FLOOR_C = r"""
#include <poll.h>
#include <time.h>
#include <unistd.h>
/* Writes one byte to its line and waits for the line. With an argument it
   animates instead, as a door's key prompt does: a frame of the size of the
   door's every 110 ms, with one poll and one write per frame, until a byte
   or the hang-up arrives. */
static const char frame[] = "\x1b[0m[<],\x1b[1;30m[>],[ENTER]\x1b[15D\x1b[37m";
int main(int argc, char **argv) {
  (void)argv;
  write(900, "x", 1);
  struct pollfd p = {900, POLLIN, 0};
  if (argc < 2) {
    poll(&p, 1, -1);
    return 0;
  }
  struct timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (;;) {
    next.tv_nsec += 110000000L;
    if (next.tv_nsec >= 1000000000L) {
      next.tv_nsec -= 1000000000L;
      next.tv_sec += 1;
    }
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long ms = (next.tv_sec - now.tv_sec) * 1000L + (next.tv_nsec - now.tv_nsec) / 1000000L;
    if (poll(&p, 1, ms > 0 ? (int)ms : 0) != 0)
      return 0;
    write(900, frame, sizeof frame - 1);
  }
}
"""

PROMPT = b"[ENTER]"
FRAME = b"ENTER"  # in every key prompt frame
ITEM2 = b"Toggle Writers"
ITEM3 = b"Info About Liner"
PAUSE = b"ny key"  # in every key pause frame
CLEAR = b"\x1b[2J"


def proc_status(pid, key):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def proc_cpu(pid):
    """CPU seconds the process used: to the nanosecond from the scheduler
    where it tells (a door idles in bursts far shorter than the clock ticks
    that /proc/<pid>/stat counts in), else from stat."""
    try:
        with open("/proc/%d/schedstat" % pid) as f:
            return int(f.read().split()[0]) / 1e9
    except (OSError, ValueError, IndexError):
        pass
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def proc_calls(pid):
    calls = 0
    try:
        with open("/proc/%d/io" % pid) as f:
            for line in f:
                if line.startswith(("syscr:", "syscw:")):
                    calls += int(line.split()[1])
    except OSError:
        pass
    return calls


def door_env():
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("FOSSIL_COM") and k not in ("RA", "LINER_CHARSET")}
    env["DOOR_CONSOLE"] = "none"
    return env


class Board:
    """A door directory made from the sample and a node with DOOR32.SYS;
    more nodes (each a directory with its own DOOR32.SYS) on request."""

    def __init__(self, root, binary):
        self.root = root
        self.door_dir = os.path.join(root, "door")
        shutil.copytree(os.path.join(ROOT, "sample", "door"), self.door_dir)
        os.symlink(binary, os.path.join(self.door_dir, "liner"))
        self.node_dir = self.add_node(1, "Bench Caller")

    def add_node(self, node, name):
        where = os.path.join(self.root, "node%d" % node)
        os.makedirs(where, exist_ok=True)
        with open(os.path.join(where, "door32.sys"), "w") as f:
            f.write("\r\n".join(["2", str(LINE_FD), "38400", "Bench", "1", name,
                                  "bench", "10", "600", "1", str(node)]) + "\r\n")
        return where

    def liner(self):
        return os.path.join(self.door_dir, "liner")

    def spawn(self, sock, prefix=(), node_dir=None):
        return spawn_on_line(list(prefix) + [self.liner()], sock,
                             cwd=node_dir or self.node_dir, env=door_env())


class Reader:
    """The caller's end of a line: reads everything (at a line speed, if
    given) and notes when each byte arrived."""

    def __init__(self, sock, bps=None, head=b"", head_at=None):
        self.sock, self.bps = sock, bps
        self.data = bytearray(head)
        self.times = [(head_at, len(head))] if head else []
        self.cond = threading.Condition()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        chunk = 1 if self.bps else 65536
        gap = 10.0 / self.bps if self.bps else 0
        next_at = time.monotonic()
        while True:
            try:
                got = self.sock.recv(chunk)
            except OSError:
                got = b""
            if not got:
                with self.cond:
                    self.cond.notify_all()
                return
            now = time.monotonic()
            with self.cond:
                self.data += got
                self.times.append((now, len(self.data)))
                self.cond.notify_all()
            if gap:
                next_at = max(next_at + gap * len(got), now)
                delay = next_at - time.monotonic()
                if delay > 0:
                    time.sleep(delay)

    def wait_for(self, what, start=0, timeout=120):
        end = time.monotonic() + timeout
        with self.cond:
            while True:
                i = self.data.find(what, start)
                if i >= 0:
                    return i
                left = end - time.monotonic()
                if left <= 0:
                    return -1
                self.cond.wait(left)

    def arrival(self, offset):
        for t, n in self.times:
            if n > offset:
                return t
        return None


def reserve_line_fd():
    """Keeps LINE_FD taken in this process, so that no socket of ours gets
    that number (the next spawn would put another line over it)."""
    null = os.open(os.devnull, os.O_RDONLY)
    os.dup2(null, LINE_FD, inheritable=False)
    os.close(null)


# LINE_FD is one descriptor of this process: threads that start doors at
# once take turns, or one door would get another's line.
SPAWN_LOCK = threading.Lock()


def spawn_on_line(argv, sock, **kw):
    """Starts argv with sock as its descriptor LINE_FD."""
    assert sock.fileno() != LINE_FD
    with SPAWN_LOCK:
        os.dup2(sock.fileno(), LINE_FD, inheritable=True)
        try:
            return subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, pass_fds=[LINE_FD], **kw)
        finally:
            reserve_line_fd()


def line_pair(bps=None):
    ours, theirs = socket.socketpair()
    if bps:
        # A modem's worth of buffering between the door and the caller.
        for s in (ours, theirs):
            s.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 2048)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 2048)
    return ours, theirs


def start_door(board, bps=None, first=False):
    """Starts the door on a line; with first, the first byte is read here,
    as the floor's is, before the reader takes over (returns its time too)."""
    ours, theirs = line_pair(bps)
    t0 = time.monotonic()
    proc = board.spawn(theirs)
    theirs.close()
    head, first_at = b"", None
    if first:
        ours.settimeout(30)
        try:
            head = ours.recv(1)
        except OSError:
            head = b""
        first_at = time.monotonic()
        ours.settimeout(None)
        if not head:
            sys.exit("the door sent nothing: is %s a working build?" % board.door_dir)
    reader = Reader(ours, bps, head, first_at)
    return t0, proc, reader, ours


def stop(proc, ours):
    try:
        ours.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    ours.close()


def floor_first_byte(floor):
    ours, theirs = socket.socketpair()
    t0 = time.monotonic()
    proc = spawn_on_line([floor], theirs)
    theirs.close()
    ours.recv(1)
    t = time.monotonic() - t0
    ours.close()
    proc.wait()
    return t


def backdrop_end(board):
    with open(os.path.join(board.door_dir, "LINER.ANS"), "rb") as f:
        return f.read()[-24:]


def measure_start(board, floor, runs):
    door_first, door_screen, floor_first, drains, screen_bytes = [], [], [], [], 0
    tail = backdrop_end(board)
    for _ in range(runs):
        floor_first.append(floor_first_byte(floor))
        t0, proc, reader, ours = start_door(board, first=True)
        door_first.append(reader.times[0][0] - t0)
        at = reader.wait_for(PROMPT, 0)
        door_screen.append(reader.arrival(at + len(PROMPT) - 1) - t0)
        screen_bytes = at + len(PROMPT)
        end = reader.data.find(tail)
        if end >= 0:
            end += len(tail)
            drains.append(reader.arrival(end) - reader.arrival(end - 1))
        stop(proc, ours)
    return (statistics.median(door_first), statistics.median(door_screen),
            statistics.median(floor_first), screen_bytes,
            statistics.median(drains) if drains else None)


class Table:
    """The rows the benchmark prints. A figure that cannot be taken because
    a tool is absent says so in its row; a figure that should have been
    taken and was not is an error: its row says ERROR, the reason goes to
    standard error at once, and the run ends with exit status 1."""

    def __init__(self):
        self.rows, self.errors = [], []

    def add(self, name, value, note=""):
        self.rows.append((name, value, note))

    def missing(self, name, why):
        self.rows.append((name, "not available", why))

    def error(self, name, why):
        self.rows.append((name, "ERROR", why))
        self.errors.append("%s: %s" % (name, why))
        print("door_bench: ERROR: %s: %s" % (name, why), file=sys.stderr, flush=True)

    def print(self):
        width = max(len(r[0]) for r in self.rows)
        print("%-*s  %-22s  %s" % (width, "figure", "door", "beside"))
        for name, value, note in self.rows:
            print("%-*s  %-22s  %s" % (width, name, value, note))
        for e in self.errors:
            print("ERROR: %s" % e)


class BenchError(Exception):
    pass


def spread(values, fmt, unit=""):
    """min / median / max of several samples, as "median (min .. max)"."""
    return "%s%s (%s .. %s)" % (fmt % statistics.median(values), unit, fmt % min(values),
                                fmt % max(values))


# --- strace: system calls ----------------------------------------------------

# A call as strace -f -ttt writes it: the process id (padded to five places,
# so followed by one or more blanks), the time, the call's name and its
# arguments. "<... name resumed>" lines continue a call already counted.
TRACE_CALL = re.compile(r"^(\d+)\s+(\d+\.\d+)\s+(\w+)\((.*)")
LINE_WRITE = re.compile(r"^(sendto|send|write|writev|sendmsg)$")
STAT_CALLS = ("newfstatat", "stat", "lstat", "fstat", "statx", "fstatat64")


def parse_trace(path):
    calls = []
    with open(path, errors="replace") as f:
        for ln in f:
            m = TRACE_CALL.match(ln)
            if m:
                calls.append((float(m.group(2)), m.group(3), m.group(4)))
    return calls


def frame_writes(calls, start=0):
    """Indexes of the calls that send a key prompt frame on the line."""
    head = "%d," % LINE_FD
    return [i for i in range(start, len(calls))
            if LINE_WRITE.match(calls[i][1]) and calls[i][2].startswith(head)
            and FRAME.decode() in calls[i][2]]


def traced(argv, frames, skip, **kw):
    """Runs argv on a line under strace -f until it has sent skip + frames
    key prompt frames and more, then hangs up. Returns the calls and the
    indexes of the frame writes. Raises BenchError when the trace lacks
    them."""
    with tempfile.TemporaryDirectory() as tmp:
        log = os.path.join(tmp, "trace")
        ours, theirs = line_pair()
        proc = spawn_on_line(["strace", "-f", "-qq", "-ttt", "-s", "256", "-o", log] + argv,
                             theirs, **kw)
        theirs.close()
        reader = Reader(ours)
        try:
            if reader.wait_for(PROMPT, 0, timeout=60) < 0:
                raise BenchError("no key prompt under strace (is tracing allowed here?)")
            want = skip + frames + 3
            end = time.monotonic() + 60 + frames
            while reader.data.count(FRAME) < want and time.monotonic() < end:
                time.sleep(0.2)
        finally:
            stop(proc, ours)
        if not os.path.exists(log):
            raise BenchError("strace wrote no trace")
        calls = parse_trace(log)
    if not calls:
        raise BenchError("strace wrote no call that the pattern takes")
    writes = frame_writes(calls)
    if len(writes) < skip + frames + 1:
        raise BenchError("%d frame writes in the trace, %d wanted" % (len(writes),
                                                                      skip + frames + 1))
    return calls, writes


def per_frame(calls, writes, frames, skip):
    """Calls per frame and per second over `frames` frames after the first
    `skip`: from one frame's write to the write `frames` frames later."""
    a, b = writes[skip], writes[skip + frames]
    took = calls[b][0] - calls[a][0]
    return (b - a) / frames, (b - a) / took if took > 0 else 0.0


def trace_rows(table, board, floor, frames, skip):
    names = ("calls before the first byte", "calls before the first frame",
             "system calls per frame")
    if shutil.which("strace") is None:
        for name in names:
            table.missing(name, "strace is not installed (Debian strace)")
        return
    try:
        calls, writes = traced([board.liner()], frames, skip, cwd=board.node_dir,
                               env=door_env())
        head = "%d," % LINE_FD
        first = next((i for i, c in enumerate(calls)
                      if LINE_WRITE.match(c[1]) and c[2].startswith(head)), None)
        if first is None:
            raise BenchError("no write to the line in the trace")
        screen = writes[0]
        stat_first = sum(c[1] in STAT_CALLS for c in calls[:first])
        stat_screen = sum(c[1] in STAT_CALLS for c in calls[:screen])
        table.add(names[0], "%d" % first, "%d of them file-status calls" % stat_first)
        table.add(names[1], "%d" % screen, "%d of them file-status calls" % stat_screen)
        door_pf, door_ps = per_frame(calls, writes, frames, skip)
    except BenchError as e:
        for name in names:
            table.error(name, str(e))
        return
    try:
        fcalls, fwrites = traced([floor, "animate"], frames, skip)
        floor_pf, _ = per_frame(fcalls, fwrites, frames, skip)
        beside = "floor %.2f; %.1f /s; over %d frames (strace -f)" % (floor_pf, door_ps, frames)
    except BenchError as e:
        table.error("floor system calls per frame", str(e))
        beside = "%.1f /s; over %d frames (strace -f)" % (door_ps, frames)
    table.add(names[2], "%.2f" % door_pf, beside)


# --- callgrind: instructions -------------------------------------------------

def callgrind_total(argv, frames, **kw):
    """Instructions argv ran on a line under callgrind, started, idle at its
    key prompt until `frames` frames came after the first, hung up. Returns
    (instructions, frames the caller received in all)."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "callgrind.out")
        ours, theirs = line_pair()
        proc = spawn_on_line(["valgrind", "--tool=callgrind", "-q",
                              "--callgrind-out-file=" + out] + argv, theirs, **kw)
        theirs.close()
        reader = Reader(ours)
        at = reader.wait_for(PROMPT, 0, timeout=180)
        if at < 0:
            stop(proc, ours)
            raise BenchError("no key prompt under callgrind")
        end = time.monotonic() + 120 + frames
        while reader.data.count(FRAME, at) < frames + 1 and time.monotonic() < end:
            time.sleep(0.1)
        try:
            ours.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        try:
            proc.wait(120)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        reader.thread.join(10)
        ours.close()
        total = None
        if os.path.exists(out):
            with open(out, errors="replace") as f:
                for ln in f:
                    if ln.startswith(("summary:", "totals:")):
                        total = int(ln.split()[1])
        if total is None:
            raise BenchError("callgrind wrote no total")
        return total, reader.data.count(FRAME)


def instructions_per_frame(argv, short, long, **kw):
    """Two runs that differ only in the frames they idle for: the difference
    in instructions over the difference in frames is the cost of one frame,
    start-up and hang-up left out."""
    a, fa = callgrind_total(argv, short, **kw)
    b, fb = callgrind_total(argv, long, **kw)
    if fb <= fa:
        raise BenchError("the longer run sent no more frames (%d, %d)" % (fa, fb))
    return (b - a) / (fb - fa), fb - fa


def instruction_rows(table, board, floor, quick):
    name = "instructions per frame"
    if shutil.which("valgrind") is None:
        table.missing(name, "valgrind is not installed (Debian valgrind)")
        return
    short, long = (5, 25) if quick else (10, 90)
    try:
        door, frames = instructions_per_frame([board.liner()], short, long, cwd=board.node_dir,
                                              env=door_env())
    except BenchError as e:
        table.error(name, str(e))
        return
    try:
        fl, _ = instructions_per_frame([floor, "animate"], short, long)
        beside = "floor %.0f; over %d frames (callgrind)" % (fl, frames)
    except BenchError as e:
        table.error("floor instructions per frame", str(e))
        beside = "over %d frames (callgrind)" % frames
    table.add(name, "%.0f" % door, beside)


# --- idle at the menu -------------------------------------------------------

def measure_idle(board, windows, seconds):
    """Several windows at the menu, each `seconds` long: per window the CPU
    share, wake-ups, read/write calls, bytes and frames per second."""
    t0, proc, reader, ours = start_door(board)
    reader.wait_for(PROMPT, 0)
    time.sleep(0.5)
    out = []
    try:
        for _ in range(windows):
            cpu0 = proc_cpu(proc.pid)
            sw0 = proc_status(proc.pid, "voluntary_ctxt_switches")
            calls0 = proc_calls(proc.pid)
            bytes0 = len(reader.data)
            frames0 = reader.data.count(FRAME)
            time.sleep(seconds)
            out.append(((proc_cpu(proc.pid) - cpu0) / seconds,
                        (proc_status(proc.pid, "voluntary_ctxt_switches") - sw0) / seconds,
                        (proc_calls(proc.pid) - calls0) / seconds,
                        (len(reader.data) - bytes0) / seconds,
                        (reader.data.count(FRAME) - frames0) / seconds))
    finally:
        stop(proc, ours)
    return out


def idle_rows(table, board, windows, seconds):
    samples = measure_idle(board, windows, seconds)
    cpu = [s[0] for s in samples]
    wake = [s[1] for s in samples]
    frames = statistics.median(s[4] for s in samples)
    over = "%d windows of %g s" % (windows, seconds)
    table.add("idle CPU at the menu, %", spread([c * 100 for c in cpu], "%.3f"),
              "%.0f us per frame; %s" % (statistics.median(cpu) / frames * 1e6, over)
              if frames else over)
    table.add("idle wake-ups /s", spread(wake, "%.1f"),
              "%.2f per frame, %.1f frames/s" % (statistics.median(wake) / frames, frames)
              if frames else "no frames")
    table.add("idle read/write calls", "%.1f /s" % statistics.median(s[2] for s in samples),
              "(/proc/<pid>/io)")
    table.add("idle bytes sent", "%.0f B/s" % statistics.median(s[3] for s in samples),
              "a 2400 bps line carries 240 B/s")


# --- slow lines --------------------------------------------------------------

def measure_redraw(board, bps, idle):
    t0, proc, reader, ours = start_door(board, bps)
    if reader.wait_for(PROMPT, 0, timeout=120) < 0:
        stop(proc, ours)
        return None
    time.sleep(idle)
    start = len(reader.data)
    sent_at = time.monotonic()
    ours.sendall(b"\x1b[B")
    # The bar moved: the second item is written again after the key.
    at = reader.wait_for(ITEM2, start, timeout=180)
    took = reader.arrival(at + len(ITEM2) - 1) - sent_at if at >= 0 else None
    stop(proc, ours)
    return took


def redraw_rows(table, board, waits):
    """Key to redraw on 2400 and 9600 bps after each wait. The runs go one
    after the other: the emulated lines are paced by threads of this
    process, and several at once would slow each other's pace."""
    for bps in (2400, 9600):
        for wait in waits:
            name = "key to redraw, %d bps, %d s idle" % (bps, wait)
            took = measure_redraw(board, bps, wait)
            if took is None:
                table.error(name, "no redraw")
            else:
                table.add(name, "%.2f s" % took)


def measure_pause(board, bps, idle):
    """On a slow line: Info, a while at its key pause, then a key; the time
    from the key to the main screen's clear arriving."""
    t0, proc, reader, ours = start_door(board, bps)
    try:
        if reader.wait_for(PROMPT, 0, timeout=120) < 0:
            return None
        for _ in range(2):
            start = len(reader.data)
            ours.sendall(b"\x1b[B")
            if reader.wait_for(PROMPT, start, timeout=60) < 0:
                return None
        start = len(reader.data)
        ours.sendall(b"\r")
        if reader.wait_for(PAUSE, start, timeout=60) < 0:
            return None
        time.sleep(idle)
        start = len(reader.data)
        sent_at = time.monotonic()
        ours.sendall(b"x")
        at = reader.wait_for(CLEAR, start, timeout=180)
        return reader.arrival(at + len(CLEAR) - 1) - sent_at if at >= 0 else None
    finally:
        stop(proc, ours)


def pause_rows(table, board, runs, idle):
    """The info pause, `runs` times one after the other (as the redraws)."""
    name = "info pause key to screen, 2400 bps, %d s" % idle
    got = [t for t in (measure_pause(board, 2400, idle) for _ in range(runs)) if t is not None]
    if len(got) < runs:
        table.error(name, "%d of %d runs saw no main screen" % (runs - len(got), runs))
    if got:
        table.add(name + ", s", spread(got, "%.2f"), "to the main screen's clear; %d runs"
                  % len(got))


# --- many doors at once ------------------------------------------------------

def smaps(pid):
    """(PSS, private) of a process in kB, from /proc/<pid>/smaps_rollup."""
    got = {}
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 2 and parts[0] in ("Pss:", "Private_Clean:", "Private_Dirty:"):
                got[parts[0]] = int(parts[1])
    return got["Pss:"], got["Private_Clean:"] + got["Private_Dirty:"]


class Crowd:
    """`count` doors and as many animating floors, all started at once, every
    caller's line read in one thread as fast as it comes."""

    def __init__(self, board, floor, count):
        self.doors, self.floors, self.lines = [], [], []
        self.seen = {}
        for _ in range(count):
            for argv, into in (([board.liner()], self.doors), ([floor, "animate"], self.floors)):
                ours, theirs = socket.socketpair()
                if into is self.doors:
                    proc = board.spawn(theirs)
                else:
                    proc = spawn_on_line(argv, theirs)
                theirs.close()
                ours.setblocking(False)
                into.append(proc)
                self.lines.append((proc, ours))
                self.seen[ours.fileno()] = bytearray()
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.drain, daemon=True)
        self.thread.start()

    def drain(self):
        import selectors
        sel = selectors.DefaultSelector()
        for _, s in self.lines:
            sel.register(s, selectors.EVENT_READ)
        while not self.done.is_set():
            for key, _ in sel.select(0.2):
                try:
                    got = key.fileobj.recv(65536)
                    if not got:
                        sel.unregister(key.fileobj)
                    buf = self.seen[key.fileobj.fileno()]
                    if PROMPT not in buf:
                        buf += got
                except (BlockingIOError, OSError):
                    pass

    def ready(self, timeout):
        """Waits until every door and floor has sent its first key prompt."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if all(PROMPT in b for b in list(self.seen.values())):
                return True
            time.sleep(0.25)
        return False

    def close(self):
        self.done.set()
        self.thread.join()
        for proc, s in self.lines:
            stop(proc, s)


def crowd_rows(table, board, floor, counts, seconds):
    if not os.path.exists("/proc/self/smaps_rollup"):
        for count in counts:
            table.missing("%d doors idle: memory" % count, "no /proc/<pid>/smaps_rollup here")
    for count in counts:
        crowd = Crowd(board, floor, count)
        try:
            if not crowd.ready(60 + count * 0.2):
                table.error("%d doors idle" % count, "not every door reached its key prompt")
            time.sleep(1)
            if os.path.exists("/proc/self/smaps_rollup"):
                door = [smaps(p.pid) for p in crowd.doors]
                fl = [smaps(p.pid) for p in crowd.floors]
                pss = sum(d[0] for d in door)
                table.add("%d doors idle: PSS" % count, "%.1f MiB" % (pss / 1024),
                          "%.0f kB each; floor %.0f kB each" % (
                              pss / count, sum(f[0] for f in fl) / count))
                table.add("%d doors idle: private" % count,
                          "%.0f kB each" % statistics.median(d[1] for d in door),
                          "floor %.0f kB each (median)" % statistics.median(f[1] for f in fl))
            if count == counts[-1]:
                rss = sum(proc_status(p.pid, "VmRSS") for p in crowd.doors)
                cpu0 = sum(proc_cpu(p.pid) for p in crowd.doors)
                fcpu0 = sum(proc_cpu(p.pid) for p in crowd.floors)
                time.sleep(seconds)
                cpu = (sum(proc_cpu(p.pid) for p in crowd.doors) - cpu0) / seconds
                fcpu = (sum(proc_cpu(p.pid) for p in crowd.floors) - fcpu0) / seconds
                table.add("%d doors idle: CPU" % count, "%.2f %% of one core" % (cpu * 100),
                          "%.3f %% each; %d floors %.2f %%" % (cpu * 100 / count, count,
                                                               fcpu * 100))
                table.add("%d doors idle: resident sum" % count, "%.0f MiB" % (rss / 1024),
                          "shared pages counted once per door")
        finally:
            crowd.close()


# --- Quit of many nodes at once ----------------------------------------------

def node_name(n, tag=""):
    return "Node %03d%s" % (n, tag)


def wall_check(door_dir, count, tag=""):
    """None when the wall and the writer list hold every node's line (the
    newest of the wall's filled rows, one per node as far as the wall's
    MaxLines reaches, and a count of one for each node's writer), else what
    is missing."""
    try:
        with open(os.path.join(door_dir, "TESKORN.DAT"), "rb") as f:
            dat = f.read()
        with open(os.path.join(door_dir, "TESKORN.USR"), "rb") as f:
            usr = f.read()
        with open(os.path.join(door_dir, "TESKORN.CFG"), "rb") as f:
            max_lines = f.read()[0]
    except OSError as e:
        return str(e)
    counts = dict((name.decode("cp437"), c) for name, c in linerfiles.writer_entries(usr))
    short = [n for n in range(1, count + 1) if counts.get(node_name(n, tag)) != 1]
    if short:
        return "%d of %d writers not counted once" % (len(short), count)
    shown = [text.decode("cp437") for _, text, _ in linerfiles.wall_lines(dat)[:max_lines]
             if text]
    want = min(count, max_lines)
    newest = shown[len(shown) - want:]
    ours = set("from node %d" % n for n in range(1, count + 1))
    if len(set(newest)) != want or not set(newest) <= ours:
        return "the wall's newest %d rows are not %d lines of ours" % (want, want)
    return None


def ready_to_quit(reader, ours, n):
    """Writes node n's line and moves the bar to Quit; True when the menu
    reads keys again with the bar there."""
    def step(send, *marks, timeout=60):
        start = len(reader.data)
        ours.sendall(send)
        for m in marks:
            start = reader.wait_for(m, start, timeout)
            if start < 0:
                return False
        return True
    return (reader.wait_for(PROMPT, 0, 60) >= 0
            and step(b"\r", b"CURRENT COLOR")
            and step(b"from node %d\rsn" % n, b"Quit", PROMPT)
            and step(b"\x1b[A", b"Quit", PROMPT))


def measure_quit(board, count, tag=""):
    """`count` nodes of one door directory each write a line, then all
    choose Quit at once. Returns (seconds until the wall and the writer list
    hold every line, seconds until every door has exited, what is missing
    or None). tag makes the callers' names new on a board used before."""
    doors = []
    for n in range(1, count + 1):
        where = board.add_node(n, node_name(n, tag))
        ours, theirs = line_pair()
        proc = board.spawn(theirs, node_dir=where)
        theirs.close()
        doors.append((proc, ours, Reader(ours)))
    try:
        ok = [False] * count

        def prepare(i):
            ok[i] = ready_to_quit(doors[i][2], doors[i][1], i + 1)
        threads = [threading.Thread(target=prepare, args=(i,)) for i in range(count)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        if not all(ok):
            return None, None, "%d of %d nodes did not reach Quit" % (ok.count(False), count)
        complete = []
        done = threading.Event()

        def watch():
            while not done.is_set():
                if wall_check(board.door_dir, count, tag) is None:
                    complete.append(time.monotonic())
                    return
                time.sleep(0.002)
        watcher = threading.Thread(target=watch, daemon=True)
        t0 = time.monotonic()
        for _, ours, _ in doors:
            ours.sendall(b"\r")
        watcher.start()
        for proc, _, _ in doors:
            try:
                proc.wait(120)
            except subprocess.TimeoutExpired:
                break
        exited = time.monotonic() - t0
        if any(p.poll() is None for p, _, _ in doors):
            done.set()
            return None, None, "a door had not exited after 120 s"
        watcher.join(5)
        done.set()
        missing = wall_check(board.door_dir, count, tag)
        return (complete[0] - t0 if complete else None), exited, missing
    finally:
        for proc, ours, _ in doors:
            stop(proc, ours)


def quit_rows(table, tmp, binary, counts):
    for count in counts:
        name = "Quit of %d node%s at once" % (count, "s" if count > 1 else "")
        board = Board(os.path.join(tmp, "quit%d" % count), binary)
        wall, exited, missing = measure_quit(board, count)
        if missing:
            table.error(name, missing)
        else:
            table.add(name, "%.0f ms" % (exited * 1e3),
                      "all exited; every line in the wall after %.0f ms" % (wall * 1e3))


# --- the archive -------------------------------------------------------------

HISTORY_LINES = 100000
SAVE_RUNS = 5
GREP_RUNS = 5
# What the archive is searched for: a text on one line, on 1 111 lines
# (seed 99, 990..999, 9900..9999, 99000..99999), on every line, and on
# none (the search's fixed cost).
GREP_TEXTS = (("seed 4242 ", 1), ("seed 99", 1111), ("bench archive", HISTORY_LINES),
              ("not in the archive", 0))


def history_rows(table, binary):
    """A Quit save with an archive of 100 000 lines beside the same save
    without a store, and `liner --history --grep` over that archive for
    texts found on one line, on many and on every line, beside the floor's
    exec-to-exit; once the door has an archive (its --help lists
    --history)."""
    save = "Quit save, %d archived lines" % HISTORY_LINES
    grep = "--history --grep, %d lines" % HISTORY_LINES
    try:
        usage = subprocess.run([binary, "--help"], capture_output=True, timeout=10).stdout
    except (OSError, subprocess.TimeoutExpired):
        usage = b""
    if b"--history" not in usage:
        for name in (save, grep):
            table.missing(name, "liner --help lists no --history")
        return
    with tempfile.TemporaryDirectory() as tmp:
        board = Board(os.path.join(tmp, "bbs"), binary)
        plain = Board(os.path.join(tmp, "plain"), binary)
        # A directory in the store's place: the door runs on its files alone.
        os.mkdir(os.path.join(plain.door_dir, "LINER.DB"))
        try:
            t0 = time.monotonic()
            seed_archive(board, HISTORY_LINES)
            seeded = time.monotonic() - t0
        except BenchError as e:
            for name in (save, grep):
                table.error(name, str(e))
            return
        stored, unstored, walls, plain_walls = [], [], [], []
        for run in range(SAVE_RUNS):
            for where, into, seen in ((board, stored, walls), (plain, unstored, plain_walls)):
                wall, exited, missing = measure_quit(where, 1, " run %d" % run)
                if missing:
                    table.error(save, missing)
                    return
                into.append(exited)
                seen.append(wall)
        problem = store_problem(board)
        if problem:
            table.error(save, "after the saves: " + problem)
            return
        table.add(save + ", ms", spread([t * 1e3 for t in stored], "%.0f"),
                  "Enter on Quit to the door's exit; the line in the wall after %.0f ms; "
                  "%d runs; seeded in %.1f s" % (statistics.median(walls) * 1e3, SAVE_RUNS,
                                                 seeded))
        table.add("Quit save, no store, ms", spread([t * 1e3 for t in unstored], "%.0f"),
                  "a directory in LINER.DB's place; the line in the wall after %.0f ms; "
                  "%d runs" % (statistics.median(plain_walls) * 1e3, SAVE_RUNS))
        floor = []
        for _ in range(GREP_RUNS):
            t0 = time.monotonic()
            subprocess.run(["/bin/true"], check=True)
            floor.append(time.monotonic() - t0)
        floor_ms = statistics.median(floor) * 1e3
        for text, matches in GREP_TEXTS:
            name = "%s \"%s\"" % (grep, text.strip())
            took = []
            for _ in range(GREP_RUNS):
                argv = [board.liner(), "--history", "--dir", board.door_dir, "--grep", text]
                t0 = time.monotonic()
                done = subprocess.run(argv, capture_output=True, timeout=120)
                took.append(time.monotonic() - t0)
                found = done.stdout.count(b"\n")
                if done.returncode != 0 or found != matches:
                    table.error(name, "exit status %d, %d lines out, %d wanted" % (
                        done.returncode, found, matches))
                    return
            ms = statistics.median(took) * 1e3
            table.add(name + ", ms", spread([t * 1e3 for t in took], "%.1f"),
                      "%d match%s; %d runs; ratio to floor %.0f (/bin/true %.2f ms)" % (
                          matches, "" if matches == 1 else "es", GREP_RUNS, ms / floor_ms,
                          floor_ms))


def store_problem(board):
    """None when `liner --store-check` finds the store sound and the wall's
    files in step with it, else what it said."""
    done = subprocess.run([board.liner(), "--store-check", "--dir", board.door_dir],
                          capture_output=True, timeout=300)
    if done.returncode != 0:
        said = (done.stdout + done.stderr).decode("utf-8", "replace").strip()
        return "liner --store-check: exit status %d: %s" % (done.returncode, said)
    return None


def seed_archive(board, count):
    """Gives the board's store an archive of `count` lines older than the
    wall's. `liner --store-rebuild` makes the store from the sample wall's
    files; then, in one transaction of Python's sqlite3, the wall's rows are
    taken out, the archive's lines go in, and the wall's rows go back in as
    they were, so they are again the newest shown lines and the wall's files
    stay in step. The columns are read from the table itself: a column the
    seed does not fill must have a default or allow NULL. Ends with
    `liner --store-check`, which must find the store sound and in step."""
    done = subprocess.run([board.liner(), "--store-rebuild", "--dir", board.door_dir],
                          capture_output=True, timeout=60)
    if done.returncode != 0:
        raise BenchError("liner --store-rebuild: exit status %d: %s" % (
            done.returncode, done.stderr.decode("utf-8", "replace").strip()))
    db = sqlite3.connect(os.path.join(board.door_dir, "LINER.DB"))
    try:
        columns = db.execute("PRAGMA table_info(lines)").fetchall()
        names = [c[1] for c in columns if not c[5]]  # all but the id
        seed = {"cells": None, "text": None, "author": b"Seeder", "author_key": b"SEEDER",
                "kind": "name", "time": None}
        unknown = [c[1] for c in columns if c[1] not in seed and not c[5] and c[3]
                   and c[4] is None]
        if unknown or not set(seed) <= set(names):
            raise BenchError("the store's lines table has columns %s; seed_archive() fills "
                             "%s" % (", ".join(names), ", ".join(sorted(seed))))
        fields = sorted(seed)
        with db:
            wall = db.execute("SELECT %s FROM lines ORDER BY id" % ", ".join(names)).fetchall()
            db.execute("DELETE FROM lines")
            rows = []
            for n in range(count):
                text = "seed %d from the bench archive" % n
                seed["cells"] = b"".join(bytes([ord(c), 1 + n % 15]) for c in text)
                seed["text"] = text
                seed["time"] = 1600000000 + n * 60
                rows.append(tuple(seed[f] for f in fields))
            db.executemany("INSERT INTO lines(%s) VALUES (%s)" % (
                ", ".join(fields), ", ".join("?" * len(fields))), rows)
            db.executemany("INSERT INTO lines(%s) VALUES (%s)" % (
                ", ".join(names), ", ".join("?" * len(names))), wall)
    except sqlite3.Error as e:
        raise BenchError("seeding LINER.DB: %s" % e)
    finally:
        db.close()
    problem = store_problem(board)
    if problem:
        raise BenchError(problem)


def build_floor(where):
    src = os.path.join(where, "floor.c")
    exe = os.path.join(where, "floor")
    with open(src, "w") as f:
        f.write(FLOOR_C)
    subprocess.run([os.environ.get("CC", "cc"), "-O2", "-o", exe, src], check=True)
    return exe


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=os.environ.get("LINER_BIN", os.path.join(ROOT, "build", "bin")))
    ap.add_argument("--quick", action="store_true")
    args = ap.parse_args()
    reserve_line_fd()
    binary = os.path.abspath(os.path.join(args.bin, "liner"))
    quick = args.quick
    redraw_waits = (2, 5) if quick else (10, 60)
    table = Table()

    with tempfile.TemporaryDirectory() as tmp:
        floor = build_floor(tmp)
        board = Board(os.path.join(tmp, "bbs"), binary)
        first, screen, floor_first, screen_bytes, drain = measure_start(board, floor,
                                                                        5 if quick else 15)
        table.add("exec to first byte", "%.2f ms" % (first * 1e3),
                  "floor %.2f ms, ratio %.1f" % (floor_first * 1e3, first / floor_first))
        table.add("exec to main screen", "%.1f ms" % (screen * 1e3),
                  "ratio to floor %.0f" % (screen / floor_first))
        table.add("main screen bytes", "%d" % screen_bytes,
                  "%.1f s at 2400 bps" % (screen_bytes * 10 / 2400))
        if drain is None:
            table.error("drain seen after the backdrop", "the backdrop's end was not found")
        else:
            table.add("drain seen after the backdrop", "%.2f ms" % (drain * 1e3),
                      "a timer tick is 55 ms")
        trace_rows(table, board, floor, 20 if quick else 60, 5)
        instruction_rows(table, board, floor, quick)
        idle_rows(table, board, 3 if quick else 6, 2 if quick else 5)
        redraw_rows(table, board, redraw_waits)
        pause_rows(table, board, 2 if quick else 3, redraw_waits[0])
        quit_rows(table, tmp, binary, (1, 10) if quick else (1, 100))
        history_rows(table, binary)
        crowd_rows(table, board, floor, (10, 20) if quick else (10, 100, 250),
                   3 if quick else 10)

    table.print()
    if table.errors:
        sys.exit(1)


if __name__ == "__main__":
    main()
