"""Benchmark: the liner door on real-looking lines, side by side with a floor.

    /usr/bin/python3 tests/bench/door_bench.py [--bin DIR] [--quick]

`make bench` runs it. Every figure is taken in this one run, next to a floor
program built here from a few lines of C that writes one byte to its line
and waits, so that the figures of a slow or busy machine still compare:

  exec to first byte      from fork to the first byte on the caller's socket
  exec to main screen     to the menu's first key prompt frame
  main screen bytes       what the caller received up to that frame
  idle at the menu        CPU, wake-ups and read/write calls per second, and
                          the bytes per second the animation sends
  key to redraw           on an emulated 2400 and 9600 bps line (a socket read
                          at line speed), after 10 s and 60 s at the menu: from
                          a Down key to the redrawn menu item at the caller
  250 doors idle          CPU and memory of 250 doors waiting at once

The door runs from a DOOR32.SYS drop file with the sample door directory;
the caller's socket is read promptly except on the emulated lines. Prints a
table; asserts nothing. --quick shortens the waits (for a smoke run).
"""

import argparse
import os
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
ITEM2 = b"Toggle Writers"


def proc_status(pid, key):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def proc_cpu(pid):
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

    def __init__(self, sock, bps=None):
        self.sock, self.bps = sock, bps
        self.data = bytearray()
        self.times = []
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


def spawn_on_line(argv, sock, **kw):
    """Starts argv with sock as its descriptor LINE_FD."""
    assert sock.fileno() != LINE_FD
    os.dup2(sock.fileno(), LINE_FD, inheritable=True)
    try:
        return subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, pass_fds=[LINE_FD], **kw)
    finally:
        os.close(LINE_FD)


def line_pair(bps=None):
    ours, theirs = socket.socketpair()
    if bps:
        # A modem's worth of buffering between the door and the caller.
        for s in (ours, theirs):
            s.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 2048)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 2048)
    return ours, theirs


def start_door(board, bps=None):
    ours, theirs = line_pair(bps)
    t0 = time.monotonic()
    proc = board.spawn(theirs)
    theirs.close()
    reader = Reader(ours, bps)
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


def measure_start(board, floor, runs):
    door_first, door_screen, floor_first, screen_bytes = [], [], [], 0
    for _ in range(runs):
        floor_first.append(floor_first_byte(floor))
        t0, proc, reader, ours = start_door(board)
        with reader.cond:
            reader.cond.wait_for(lambda: reader.data or not reader.thread.is_alive(), 30)
        if not reader.data:
            sys.exit("the door sent nothing: is %s a working build?" % board.door_dir)
        door_first.append(reader.times[0][0] - t0)
        at = reader.wait_for(PROMPT, 0)
        door_screen.append(reader.arrival(at + len(PROMPT) - 1) - t0)
        screen_bytes = at + len(PROMPT)
        stop(proc, ours)
    return (statistics.median(door_first), statistics.median(door_screen),
            statistics.median(floor_first), screen_bytes)


def measure_idle(board, seconds):
    t0, proc, reader, ours = start_door(board)
    reader.wait_for(PROMPT, 0)
    time.sleep(0.5)
    cpu0, sw0, calls0 = proc_cpu(proc.pid), proc_status(proc.pid, "voluntary_ctxt_switches"), \
        proc_calls(proc.pid)
    bytes0 = len(reader.data)
    time.sleep(seconds)
    cpu = proc_cpu(proc.pid) - cpu0
    sw = proc_status(proc.pid, "voluntary_ctxt_switches") - sw0
    calls = proc_calls(proc.pid) - calls0
    sent = len(reader.data) - bytes0
    stop(proc, ours)
    return cpu / seconds, sw / seconds, calls / seconds, sent / seconds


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
    binary = os.path.abspath(os.path.join(args.bin, "liner"))
    idle_s = 3 if args.quick else 10
    redraw_waits = (2, 5) if args.quick else (10, 60)
    many = 20 if args.quick else 250

    with tempfile.TemporaryDirectory() as tmp:
        floor = build_floor(tmp)
        board = Board(os.path.join(tmp, "bbs"), binary)
        rows = []
        first, screen, floor_first, screen_bytes = measure_start(board, floor, 5 if args.quick else 15)
        rows.append(("exec to first byte", "%.2f ms" % (first * 1e3),
                     "floor %.2f ms, ratio %.1f" % (floor_first * 1e3, first / floor_first)))
        rows.append(("exec to main screen", "%.1f ms" % (screen * 1e3),
                     "ratio to floor %.0f" % (screen / floor_first)))
        rows.append(("main screen bytes", "%d" % screen_bytes,
                     "%.1f s at 2400 bps" % (screen_bytes * 10 / 2400)))
        cpu, wake, calls, bps = measure_idle(board, idle_s)
        rows.append(("idle CPU at the menu", "%.2f %%" % (cpu * 100), ""))
        rows.append(("idle wake-ups", "%.1f /s" % wake, ""))
        rows.append(("idle read/write calls", "%.1f /s" % calls, ""))
        rows.append(("idle bytes sent", "%.0f B/s" % bps, "a 2400 bps line carries 240 B/s"))
        for line_bps in (2400, 9600):
            for wait in redraw_waits:
                took = measure_redraw(board, line_bps, wait)
                rows.append(("key to redraw, %d bps, %d s idle" % (line_bps, wait),
                             "%.2f s" % took if took is not None else "no redraw", ""))
        cpu, mem = measure_many(board, many, idle_s)
        rows.append(("%d doors idle: CPU" % many, "%.2f %% of one core" % (cpu * 100), ""))
        rows.append(("%d doors idle: memory" % many, "%.0f MiB resident" % mem,
                     "%.1f MiB each" % (mem / many)))

    width = max(len(r[0]) for r in rows)
    print("%-*s  %-22s  %s" % (width, "figure", "door", "beside"))
    for name, value, note in rows:
        print("%-*s  %-22s  %s" % (width, name, value, note))


if __name__ == "__main__":
    main()
