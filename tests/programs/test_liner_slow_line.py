"""A caller on a 2400 bps line: the animations never run ahead of the line.

The caller's line is a socketpair with small buffers whose far end this
test reads at 2400 bps: 240 bytes a second, paced by the clock with a tenth
of a second of slack, as a modem passes bytes on (a late turn of the reader
is made up, an idle line saves nothing up). After a minute at the menu a
Down key moves the bar within 2 s; after a minute at the information
screen's key pause a key brings the main screen back (its clear) within
2 s. Frames queued for a minute ahead of the key would take the line many
times that.

The door's clock runs faster than real time (libfaketime, when installed)
so that the minute passes sooner, but only twice as fast: the door allows a
caller's program a tenth of a second of real time to come round and read
before it counts the line as busy, and a faster clock crowds more frames
into that tenth of a second (at the speed other tests use, enough to fill
a modem's second). Both doors run at once, so the test takes the time of
one.
"""

import os
import select
import socket
import tempfile
import threading
import time
import unittest

from linerrun import ITEMS, Keys, LinerBbs, faketime_library

BPS = 2400
# A small backdrop: the main screen is not the point, and it goes at 2400 bps.
BACKDROP = b"\x1b[0m\x1b[2J\x1b[1;30m" + b"." * 40 + b"\x1b[0m"
SPEED = 2 if faketime_library() else 1
IDLE = 60.0 / SPEED        # a minute of the door's clock, in real seconds
ANSWER = 2.0               # the bound this test is about
PATIENCE = 90              # hang detector for everything else
FRAME = b"ENTER"           # in every key prompt frame
PAUSE = b"ny key"          # in every key pause frame
CLEAR = b"\x1b[2J"


class SlowCaller:
    """The caller's end of the line, read at a modem's pace; notes when
    each byte arrived."""

    def __init__(self, fd, bps=BPS, slack=0.1):
        self.sock = socket.socket(fileno=os.dup(fd))
        self.rate = bps / 10.0
        self.cap = self.rate * slack
        self.data = bytearray()
        self.times = []  # (arrival, bytes received by then)
        self.cond = threading.Condition()
        self.done = False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        credit, last = 0.0, time.monotonic()
        while not self.done:
            now = time.monotonic()
            credit = min(credit + (now - last) * self.rate, self.cap)
            last = now
            if credit < 1:
                time.sleep((1 - credit) / self.rate)
                continue
            ready, _, _ = select.select([self.sock], [], [], 0.2)
            if not ready:
                continue
            try:
                got = self.sock.recv(int(credit))
            except OSError:
                got = b""
            if not got:
                break
            credit -= len(got)
            with self.cond:
                self.data += got
                self.times.append((time.monotonic(), len(self.data)))
                self.cond.notify_all()
        with self.cond:
            self.done = True
            self.cond.notify_all()

    def mark(self):
        with self.cond:
            return len(self.data)

    def wait_for(self, what, start, timeout=PATIENCE):
        """Offset of what at or after start, once it arrived."""
        end = time.monotonic() + timeout
        with self.cond:
            while True:
                at = self.data.find(what, start)
                if at >= 0:
                    return at
                left = end - time.monotonic()
                if left <= 0 or self.done:
                    raise AssertionError("%r never arrived; got %r" % (what, bytes(self.data[-200:])))
                self.cond.wait(min(left, 0.5))

    def arrival(self, offset):
        with self.cond:
            for t, n in self.times:
                if n > offset:
                    return t
        return None

    def close(self):
        self.done = True
        self.sock.close()


class SlowLine(unittest.TestCase):
    def start(self, tmp):
        bbs = LinerBbs(tmp, backdrop=BACKDROP)
        run = bbs.start(speed=SPEED, read_line=False, line_buffer=2048)
        self.addCleanup(run.close)
        caller = SlowCaller(run.caller_fd())
        self.addCleanup(caller.close)
        caller.wait_for(FRAME, caller.wait_for(ITEMS[4], 0))
        return run, caller

    def key(self, run, caller, key, answer):
        """Sends a key; the seconds until answer had arrived after it, and
        where it ends."""
        start = caller.mark()
        sent = time.monotonic()
        run.send_line(key)
        end = caller.wait_for(answer, start) + len(answer)
        return caller.arrival(end - 1) - sent, end

    def test_keys_are_answered_after_a_minute_of_animation(self):
        with tempfile.TemporaryDirectory() as menu_dir, tempfile.TemporaryDirectory() as pause_dir:
            menu, menu_caller = self.start(menu_dir)
            pause, pause_caller = self.start(pause_dir)
            # The second door goes on to the information screen's key pause.
            for _ in range(2):
                self.key(pause, pause_caller, Keys.DOWN, FRAME)
            self.key(pause, pause_caller, Keys.ENTER, PAUSE)
            menu_idle_from = menu_caller.mark()
            pause_idle_from = pause_caller.mark()
            time.sleep(IDLE)

            # The prompt went on moving at the line's pace the whole minute.
            self.assertGreater(menu_caller.data[menu_idle_from:].count(FRAME), 5)
            took, _ = self.key(menu, menu_caller, Keys.DOWN, ITEMS[1])
            self.assertLess(took, ANSWER, "the bar moved %.2f s after Down" % took)

            self.assertGreater(pause_caller.data[pause_idle_from:].count(PAUSE), 5)
            took, end = self.key(pause, pause_caller, b"x", CLEAR)
            self.assertLess(took, ANSWER, "the main screen came %.2f s after the key" % took)
            # The main screen is whole again and reads keys.
            pause_caller.wait_for(FRAME, pause_caller.wait_for(ITEMS[4], end))


if __name__ == "__main__":
    unittest.main()
