"""Small helpers the whole-program tests share.

    wait_until(predicate, timeout=10, what="condition")
        polls predicate every 50 ms; raises AssertionError naming `what`
        when it has not held within timeout seconds
    read_text(path) -> the file's text, "" when it does not exist
    slack(seconds) -> a hang detector's bound stretched by the factor in
        LINER_TEST_SLOWDOWN (default 1): builds that run slower, under the
        sanitizers for one, set it instead of every test raising its bounds
    memory_bound(kib) -> a memory bound in KiB plus LINER_TEST_MEMORY_SLACK
        (KiB, default 0): what a build's runtime costs before the program
        does anything (the sanitizers' shadow memory and quarantine)
"""

import os
import time

try:
    SLOWDOWN = max(1.0, float(os.environ.get("LINER_TEST_SLOWDOWN") or 1))
except ValueError:
    SLOWDOWN = 1.0


try:
    MEMORY_SLACK_KIB = max(0, int(os.environ.get("LINER_TEST_MEMORY_SLACK") or 0))
except ValueError:
    MEMORY_SLACK_KIB = 0


def slack(seconds):
    return seconds * SLOWDOWN


def memory_bound(kib):
    return kib + MEMORY_SLACK_KIB


def wait_until(predicate, timeout=10, what="condition"):
    end = time.monotonic() + slack(timeout)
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


def env_for_a_killed_run():
    """The environment for a program a test kills at a random instant: under
    the sanitizers without the leak check at its end, which a kill can cut
    off in the middle of its report (a leak of a killed run means nothing)."""
    env = dict(os.environ)
    if env.get("ASAN_OPTIONS"):
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
    return env
