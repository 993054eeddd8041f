"""The real liner on an emulated 2400 bps line: a socket with small buffers
that the caller reads at line speed. After a minute at the menu (the door's
clock five times fast, so its frames come five times as often; faster, the
door's minute of patience with a line that shows no progress would be
shorter than the time this line takes to read one of its writes) a key is
answered at once instead of after the stale frames a fast animation would
have queued: Down redraws the menu, and a key at the info screen's pause
starts the main screen again, both within the time of a few frames."""

import os
import tempfile
import threading
import time
import unittest

from linerrun import LinerBbs, Keys, faketime_library

BPS = 2400
BUFFER = 2048
# The point of the test: the answer to a key comes within 2 s at 2400 bps,
# that is within 480 bytes of what the line carries after the key, against
# the kilobytes of frames that used to wait ahead of it. Counted in bytes the
# reader took, so a loaded machine cannot make the test fail or pass.
ANSWER_WITHIN = BPS // 10 * 2
SPEED = 5
MINUTE = 60 / SPEED  # a minute of the door's time, in seconds


class LineSpeedReader:
    """Reads the caller's socket at BPS (ten bits a byte)."""

    def __init__(self, sock):
        self.sock = sock
        self.data = bytearray()
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        chunk, gap = 24, 24 * 10 / BPS
        next_at = time.monotonic()
        while True:
            try:
                got = self.sock.recv(chunk)
            except OSError:
                return
            if not got:
                return
            now = time.monotonic()
            with self.lock:
                self.data += got
            next_at = max(next_at + gap * len(got) / chunk, now)
            time.sleep(max(0.0, next_at - time.monotonic()))

    def find(self, what, start=0):
        with self.lock:
            return bytes(self.data).find(what, start)

    def size(self):
        with self.lock:
            return len(self.data)

    def wait_for(self, what, start=0, timeout=60):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            at = self.find(what, start)
            if at >= 0:
                return at
            time.sleep(0.02)
        raise AssertionError("no %r from the door after offset %d" % (what, start))


@unittest.skipUnless(faketime_library(), "needs libfaketime")
class SlowLine(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.tmp.cleanup()

    def start(self):
        bbs = LinerBbs(self.tmp.name)
        run = bbs.start(speed=SPEED, read_line=False, line_buffer=BUFFER)
        return run, LineSpeedReader(run._sock)

    def answer_bytes(self, run, reader, key, answer):
        """How many bytes the caller reads after sending key up to the end
        of answer."""
        start = reader.size()
        run.send_line(key)
        at = reader.wait_for(answer, start, timeout=60)
        self.assertGreaterEqual(at, 0, "no answer to the key")
        return at + len(answer) - start

    def test_down_after_a_minute_at_the_menu(self):
        run, reader = self.start()
        with run:
            reader.wait_for(b"[ENTER]")
            time.sleep(MINUTE)
            took = self.answer_bytes(run, reader, Keys.DOWN, b"Toggle Writers")
            self.assertLess(took, ANSWER_WITHIN, "Down came after %d bytes" % took)

    def test_key_at_the_info_pause_after_a_minute(self):
        run, reader = self.start()
        with run:
            reader.wait_for(b"[ENTER]")
            for _ in range(2):
                start = reader.size()
                run.send_line(Keys.DOWN)
                reader.wait_for(b"[ENTER]", start)
            start = reader.size()
            run.send_line(Keys.ENTER)
            reader.wait_for(b"any key", start)
            time.sleep(MINUTE)
            # The key ends the pause: the backdrop's clear screen comes next.
            took = self.answer_bytes(run, reader, b" ", b"\x1b[2J")
            self.assertLess(took, ANSWER_WITHIN, "the key at the pause came after %d bytes" % took)


if __name__ == "__main__":
    unittest.main()
