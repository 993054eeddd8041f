"""Small helpers the whole-program tests share.

    wait_until(predicate, timeout=10, what="condition")
        polls predicate every 50 ms; raises AssertionError naming `what`
        when it has not held within timeout seconds
    read_text(path) -> the file's text, "" when it does not exist
"""

import os
import time


def wait_until(predicate, timeout=10, what="condition"):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def read_text(path):
    if not os.path.exists(path):
        return ""
    with open(path) as f:
        return f.read()
