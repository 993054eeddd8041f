"""Benchmark: the liner door on real-looking lines, side by side with a floor.

    /usr/bin/python3 tests/bench/door_bench.py [--bin DIR] [--quick]

`make bench` runs it. Every figure is taken in this one run, next to a floor
program built here from a few lines of C that writes one byte to its line
and waits, so that the figures of a slow or busy machine still compare:

  exec to first byte      from fork to the first byte on the caller's socket,
                          both programs timed the same way
  exec to main screen     to the menu's first key prompt frame
  main screen bytes       what the caller received up to that frame
  drain seen              from the last byte of the backdrop reaching the
                          caller to the next byte the door sends: how soon
                          the display file's wait sees the line empty
  calls before the screen every system call (strace -f) before the first
                          byte and before the first prompt frame, and the
                          file-status calls among them
  idle at the menu        CPU (the scheduler's count), wake-ups, all system
                          calls (a run under strace -f) and the bytes per
                          second the animation sends; CPU, wake-ups and
                          calls per animation frame
  key to redraw           on an emulated 2400 and 9600 bps line (a socket read
                          at line speed), after 10 s and 60 s at the menu: from
                          a Down key to the redrawn menu item at the caller;
                          and on 2400 bps after 10 s at the information
                          screen's key pause, from a key to the main screen
                          coming back
  250 doors idle          CPU and memory of 250 doors waiting at once

The door runs from a DOOR32.SYS drop file with the sample door directory;
the caller's socket is read promptly except on the emulated lines. Prints a
table; asserts nothing. --quick shortens the waits (for a smoke run). The
system call figures need strace (Debian strace); without it they are left
out. Nothing needs root.
"""

import argparse
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
LINE_FD = 900  # where a board hands the caller's socket over (above the bench's own)

FLOOR_C = r"""
#include <unistd.h>
#include <poll.h>
int main(void) {
  write(900, "x", 1);
  struct pollfd p = {900, POLLIN, 0};
  poll(&p, 1, -1);
  return 0;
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


class Board:
    """A door directory made from the sample and a node with DOOR32.SYS."""

    def __init__(self, root, binary):
        self.door_dir = os.path.join(root, "door")
        self.node_dir = os.path.join(root, "node")
        shutil.copytree(os.path.join(ROOT, "sample", "door"), self.door_dir)
        os.makedirs(self.node_dir)
        os.symlink(binary, os.path.join(self.door_dir, "liner"))
        with open(os.path.join(self.node_dir, "door32.sys"), "w") as f:
            f.write("\r\n".join(["2", str(LINE_FD), "38400", "Bench", "1", "Bench Caller",
                                 "bench", "10", "600", "1", "1"]) + "\r\n")

    def spawn(self, sock):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("FOSSIL_COM") and k not in ("RA", "LINER_CHARSET")}
        env["DOOR_CONSOLE"] = "none"
        return spawn_on_line([os.path.join(self.door_dir, "liner")], sock, cwd=self.node_dir,
                             env=env)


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


def spawn_on_line(argv, sock, **kw):
    """Starts argv with sock as its descriptor LINE_FD."""
    assert sock.fileno() != LINE_FD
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


def strace_available():
    return shutil.which("strace") is not None


def traced_run(board, seconds):
    """The door under strace -f from exec, idle at the menu for a while:
    (calls before the first byte, their file-status calls, calls before the
    first prompt frame, their file-status calls, calls per second and frames
    per second while idle). None when tracing is not allowed here."""
    with tempfile.TemporaryDirectory() as tmp:
        log = os.path.join(tmp, "trace")
        ours, theirs = line_pair()
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("FOSSIL_COM") and k not in ("RA", "LINER_CHARSET")}
        env["DOOR_CONSOLE"] = "none"
        argv = ["strace", "-f", "-qq", "-ttt", "-s", "256", "-o", log,
                os.path.join(board.door_dir, "liner")]
        proc = spawn_on_line(argv, theirs, cwd=board.node_dir, env=env)
        theirs.close()
        reader = Reader(ours)
        if reader.wait_for(PROMPT, 0, timeout=60) < 0:
            stop(proc, ours)
            return None
        time.sleep(1.0)
        start = time.time()
        frames0 = reader.data.count(FRAME)
        time.sleep(seconds)
        end = time.time()
        frames = reader.data.count(FRAME) - frames0
        stop(proc, ours)
        with open(log, errors="replace") as f:
            lines = [ln for ln in f if re.match(r"\d+ \d+\.\d+ \w+\(", ln)]
    if not lines:
        return None
    calls = [(float(ln.split()[1]), ln.split()[2].split("(")[0], ln) for ln in lines]
    line_write = re.compile(r"(sendto|write)\(%d," % LINE_FD)
    first = next((i for i, c in enumerate(calls) if line_write.match(c[2].split(None, 2)[2])), None)
    screen = next((i for i, c in enumerate(calls)
                   if line_write.match(c[2].split(None, 2)[2]) and "ENTER]" in c[2]), None)
    if first is None or screen is None:
        return None
    stat = ("newfstatat", "stat", "lstat", "fstat", "statx", "fstatat64")
    idle = [c for c in calls if start <= c[0] < end]
    return (first, sum(c[1] in stat for c in calls[:first]),
            screen, sum(c[1] in stat for c in calls[:screen]),
            len(idle) / (end - start), frames / (end - start))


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


def measure_idle(board, seconds):
    t0, proc, reader, ours = start_door(board)
    reader.wait_for(PROMPT, 0)
    time.sleep(0.5)
    cpu0, sw0, calls0 = proc_cpu(proc.pid), proc_status(proc.pid, "voluntary_ctxt_switches"), \
        proc_calls(proc.pid)
    bytes0 = len(reader.data)
    frames0 = reader.data.count(FRAME)
    time.sleep(seconds)
    cpu = proc_cpu(proc.pid) - cpu0
    sw = proc_status(proc.pid, "voluntary_ctxt_switches") - sw0
    calls = proc_calls(proc.pid) - calls0
    sent = len(reader.data) - bytes0
    frames = reader.data.count(FRAME) - frames0
    stop(proc, ours)
    return cpu / seconds, sw / seconds, calls / seconds, sent / seconds, frames / seconds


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


def measure_many(board, count, seconds):
    doors = []
    for _ in range(count):
        ours, theirs = socket.socketpair()
        proc = board.spawn(theirs)
        theirs.close()
        ours.setblocking(False)
        doors.append((proc, ours))
    # Read every caller's line in one thread, as fast as it comes.
    done = threading.Event()

    def drain():
        import selectors
        sel = selectors.DefaultSelector()
        for _, s in doors:
            sel.register(s, selectors.EVENT_READ)
        while not done.is_set():
            for key, _ in sel.select(0.2):
                try:
                    if not key.fileobj.recv(65536):
                        sel.unregister(key.fileobj)
                except (BlockingIOError, OSError):
                    pass
    t = threading.Thread(target=drain, daemon=True)
    t.start()
    time.sleep(5)
    cpu0 = sum(proc_cpu(p.pid) for p, _ in doors)
    time.sleep(seconds)
    cpu = sum(proc_cpu(p.pid) for p, _ in doors) - cpu0
    rss = sum(proc_status(p.pid, "VmRSS") for p, _ in doors)
    done.set()
    for proc, s in doors:
        stop(proc, s)
    return cpu / seconds, rss / 1024.0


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
    idle_s = 3 if args.quick else 10
    redraw_waits = (2, 5) if args.quick else (10, 60)
    many = 20 if args.quick else 250

    with tempfile.TemporaryDirectory() as tmp:
        floor = build_floor(tmp)
        board = Board(os.path.join(tmp, "bbs"), binary)
        rows = []
        first, screen, floor_first, screen_bytes, drain = measure_start(
            board, floor, 5 if args.quick else 15)
        rows.append(("exec to first byte", "%.2f ms" % (first * 1e3),
                     "floor %.2f ms, ratio %.1f" % (floor_first * 1e3, first / floor_first)))
        rows.append(("exec to main screen", "%.1f ms" % (screen * 1e3),
                     "ratio to floor %.0f" % (screen / floor_first)))
        rows.append(("main screen bytes", "%d" % screen_bytes,
                     "%.1f s at 2400 bps" % (screen_bytes * 10 / 2400)))
        if drain is not None:
            rows.append(("drain seen after the backdrop", "%.2f ms" % (drain * 1e3),
                         "a timer tick is 55 ms"))
        traced = traced_run(board, idle_s) if strace_available() else None
        if traced:
            before_first, stats_first, before_screen, stats_screen, traced_calls, traced_frames = \
                traced
            rows.append(("calls before the first byte", "%d" % before_first,
                         "%d of them file-status calls" % stats_first))
            rows.append(("calls before the first frame", "%d" % before_screen,
                         "%d of them file-status calls" % stats_screen))
        cpu, wake, calls, bps, frames = measure_idle(board, idle_s)
        rows.append(("idle CPU at the menu", "%.3f %%" % (cpu * 100),
                     "%.0f us per frame" % (cpu / frames * 1e6) if frames else ""))
        rows.append(("idle wake-ups", "%.1f /s" % wake,
                     "%.2f per frame, %.1f frames/s" % (wake / frames, frames) if frames else ""))
        if traced:
            rows.append(("idle system calls", "%.1f /s" % traced_calls,
                         "%.2f per frame (strace -f)" % (traced_calls / traced_frames)
                         if traced_frames else "(strace -f)"))
        rows.append(("idle read/write calls", "%.1f /s" % calls, "(/proc/<pid>/io)"))
        rows.append(("idle bytes sent", "%.0f B/s" % bps, "a 2400 bps line carries 240 B/s"))
        for line_bps in (2400, 9600):
            for wait in redraw_waits:
                took = measure_redraw(board, line_bps, wait)
                rows.append(("key to redraw, %d bps, %d s idle" % (line_bps, wait),
                             "%.2f s" % took if took is not None else "no redraw", ""))
        took = measure_pause(board, 2400, redraw_waits[0])
        rows.append(("info pause key to screen, 2400 bps, %d s" % redraw_waits[0],
                     "%.2f s" % took if took is not None else "no screen",
                     "to the main screen's clear"))
        cpu, mem = measure_many(board, many, idle_s)
        rows.append(("%d doors idle: CPU" % many, "%.2f %% of one core" % (cpu * 100),
                     "%.3f %% each" % (cpu * 100 / many)))
        rows.append(("%d doors idle: memory" % many, "%.0f MiB resident" % mem,
                     "%.1f MiB each" % (mem / many)))

    width = max(len(r[0]) for r in rows)
    print("%-*s  %-22s  %s" % (width, "figure", "door", "beside"))
    for name, value, note in rows:
        print("%-*s  %-22s  %s" % (width, name, value, note))


if __name__ == "__main__":
    main()
