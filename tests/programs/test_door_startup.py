"""The door's start-up and hand-back with the real liner binary: every way
the start-up can fail, what the local console shows, the exit code the BBS
gets, and what is and is not written back (EXITINFO.BBS, the log, USERDOES).

The door directory holds only a link to the binary and no TESKORN.CFG, so a
door that opens goes on into the liner, which ends at once with exit code
10 after its one-second message: the door's own stops end with 0 instead.
"""

import fcntl
import os
import re
import tempfile
import time
import unittest

import bbsfiles
import linerrun
from termharness import Door

EI_TIME_OF_CREATION = 1307
EI_STATUS_PAGE = 2263
FE = "\u25a0"  # the PC's byte FEh as the console shows it


def binary():
    return linerrun.binary("liner")


def console_rows(door):
    return [r.rstrip() for r in door.local.rows()]


def console_text(door):
    """The console's rows, as one string, wrapped rows joined."""
    return "".join(door.local.rows())


def read(path):
    with open(path, "rb") as f:
        return f.read()


def diff_offsets(a, b):
    return [i for i in range(max(len(a), len(b)))
            if i >= len(a) or i >= len(b) or a[i] != b[i]]


class DoorStartup(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        self.door_dir = os.path.join(self.root, "DOOR")
        os.makedirs(self.door_dir)
        os.symlink(os.path.abspath(binary()), os.path.join(self.door_dir, "liner"))

    def tearDown(self):
        self.tmp.cleanup()

    def bbs(self, **kw):
        ei = dict(filler=0x5A)
        ei.update(kw.pop("exitinfo", {}))
        return bbsfiles.SampleBbs(self.root, exitinfo=ei, **kw)

    def run_door(self, bbs, line=False, env=None, during=None, timeout=15, console=True):
        """Runs the door in the node directory; during(door) runs while the
        door is up. Returns (exit code, door)."""
        full = {"RA": bbs.ra_dir}
        full.update(env or {})
        with Door([os.path.join(self.door_dir, "liner")], cwd=bbs.node_dir, env=full,
                  line=line, timeout=timeout, console=console) as door:
            if during:
                during(door)
            code = door.wait_exit(timeout)
            if door.local:
                door.local.wait_quiet(0.2)
            door.err = door.stderr()
        return code, door

    def assert_stop_reported(self, door, log, message):
        """A start-up stop stays readable once the terminal is restored (on
        standard error, CP437 shown as UTF-8) and writes its log line."""
        self.assertIn(message.strip() + "\n", door.err.decode("utf-8"))
        text = message.lstrip(" " + FE)
        self.assertRegex(read(log).decode("cp437"),
                         r"^> \d\d-\w\w\w \d\d:\d\d:\d\d RA01 %s\r\n$" % re.escape(text))

    def assert_untouched(self, path, before):
        self.assertEqual(read(path), before)

    def assert_handed_back(self, bbs, before):
        """EXITINFO.BBS came back whole: only the time of creation and the
        status page (the liner takes the status line away) changed."""
        after = bbs.read_exitinfo()
        self.assertEqual(len(after), bbsfiles.EXITINFO_SIZE)
        changed = diff_offsets(before, after)
        allowed = set(range(EI_TIME_OF_CREATION, EI_TIME_OF_CREATION + 6)) | {EI_STATUS_PAGE}
        self.assertTrue(set(changed) <= allowed, "changed offsets %s" % changed)
        stamp = after[EI_TIME_OF_CREATION:EI_TIME_OF_CREATION + 6]
        self.assertRegex(stamp, rb"^\x05\d\d:\d\d$")

    # ------------------------------------------------------------------
    # Failures before the door is open: nothing of the call is touched.

    def test_no_config_ra(self):
        # No CONFIG.RA and no text drop file (DORINFO1.DEF would be one).
        for console in (True, False):
            with self.subTest(console=console):
                bbs = self.bbs()
                os.unlink(bbs.path("CONFIG.RA"))
                os.unlink(bbs.dorinfo_path)
                log = os.path.join(self.door_dir, "LINER.LOG")
                if os.path.exists(log):
                    os.unlink(log)
                before = bbs.read_exitinfo()
                code, door = self.run_door(bbs, console=console)
                self.assertEqual(code, 0)
                if console:
                    self.assertEqual(console_rows(door)[0],
                                     " %s No BBS system detected, halting !" % FE)
                    self.assertEqual(console_rows(door)[1], "")
                self.assert_untouched(bbs.exitinfo_path, before)
                self.assert_stop_reported(door, log, " %s No BBS system detected, halting !" % FE)
                self.assertFalse(os.path.exists(bbs.log_path))
                self.assertIsNone(bbs.find("USERDOES.1"))

    def test_config_ra_found_but_not_openable(self):
        # The BBS holds CONFIG.RA open for writing: the door's read with
        # writers denied gives up after its wait.
        bbs = self.bbs()
        before = bbs.read_exitinfo()
        with open(bbs.path("CONFIG.RA"), "rb+") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            code, door = self.run_door(bbs)
        self.assertEqual(code, 0)
        rows = console_rows(door)
        self.assertEqual(rows[0], "%s Error opening CONFIG.RA!" % FE)
        self.assertEqual(rows[1], " %s No BBS system detected, halting !" % FE)
        self.assert_untouched(bbs.exitinfo_path, before)
        self.assertFalse(os.path.exists(bbs.log_path))
        # Unread, CONFIG.RA names no log: the door's default one has the line.
        self.assertIn("%s Error opening CONFIG.RA!" % FE, door.err.decode("utf-8"))
        self.assert_stop_reported(door, os.path.join(self.door_dir, "VOXT.LOG"),
                                  " %s No BBS system detected, halting !" % FE)

    def test_version_below_0200h(self):
        bbs = self.bbs(config=dict(version=0x01FF))
        before = bbs.read_exitinfo()
        code, door = self.run_door(bbs)
        self.assertEqual(code, 0)
        self.assertEqual(console_rows(door)[0], " %s Incompatible Remote Access version" % FE)
        self.assert_untouched(bbs.exitinfo_path, before)
        self.assert_stop_reported(door, bbs.log_path, " %s Incompatible Remote Access version" % FE)

    # ------------------------------------------------------------------
    # Files the door can do without.

    def test_no_modem_ra_and_no_dorinfo_on_a_local_call(self):
        bbs = self.bbs()
        os.unlink(bbs.path("MODEM.RA"))
        os.unlink(bbs.dorinfo_path)
        before = bbs.read_exitinfo()
        code, door = self.run_door(bbs)
        # The door opened and handed the liner's own exit code back.
        self.assertEqual(code, 10)
        self.assert_handed_back(bbs, before)
        self.assertEqual(bbs.read_exitinfo()[EI_STATUS_PAGE], 10)
        self.assertRegex(read(bbs.log_path).decode("cp437"),
                         r"^> \d\d-\w\w\w \d\d:\d\d:\d\d RA01 LINER: Cannot open config file\.\r\n$")

    def test_short_exitinfo_with_no_time_left(self):
        # The record ends inside the user record: the rest reads as zeros,
        # the time left of 0 as one minute, and the whole record goes back.
        bbs = self.bbs()
        short = bytes(bbsfiles.exitinfo(filler=0x5A, line_speed=0, ansi=True,
                                        user_name="John Doe"))[:1000]
        bbs.write("EXITINFO.BBS", short, where="node")
        code, door = self.run_door(bbs)
        self.assertEqual(code, 10)
        after = bbs.read_exitinfo()
        self.assertEqual(len(after), bbsfiles.EXITINFO_SIZE)
        self.assertEqual(after[:1000], short)
        self.assertEqual(bbsfiles.get_word(after, 1293), 1)
        self.assertEqual(after[1156], 1)  # no language named: language 1
        self.assertEqual(after[EI_STATUS_PAGE], 10)
        stamp = after[EI_TIME_OF_CREATION:EI_TIME_OF_CREATION + 6]
        self.assertRegex(stamp, rb"^\x05\d\d:\d\d$")
        named = {1156, 1293, EI_STATUS_PAGE} | set(range(EI_TIME_OF_CREATION, EI_TIME_OF_CREATION + 6))
        self.assertEqual([i for i in range(1000, len(after)) if after[i] and i not in named], [])

    # ------------------------------------------------------------------
    # Failures once the door is active.

    def test_no_exitinfo_bbs(self):
        bbs = self.bbs()
        os.unlink(bbs.exitinfo_path)
        code, door = self.run_door(bbs)
        self.assertEqual(code, 0)
        self.assertEqual(console_rows(door)[0], "%s Error opening EXITINFO.BBS! (READ)" % FE)
        self.assertFalse(os.path.exists(bbs.exitinfo_path))
        self.assert_stop_reported(door, bbs.log_path, "%s Error opening EXITINFO.BBS! (READ)" % FE)

    def fossil_failure(self, bbs, line):
        before = bbs.read_exitinfo()
        code, door = self.run_door(bbs, line=line)
        self.assertEqual(code, 0)
        rows = console_rows(door)
        self.assertEqual(rows[0], "Unable to initialize fossil driver!!")
        self.assertEqual(door.local.bells(), 3)
        if line:
            self.assertEqual(door.line.raw(), b"")
        # The door was active: the call goes back to the BBS as it came.
        after = bbs.read_exitinfo()
        self.assertEqual(len(after), bbsfiles.EXITINFO_SIZE)
        self.assertTrue(set(diff_offsets(before, after)) <=
                        set(range(EI_TIME_OF_CREATION, EI_TIME_OF_CREATION + 6)))
        self.assertNotEqual(after, before)
        self.assert_stop_reported(door, bbs.log_path, "Unable to initialize fossil driver!!")

    def test_remote_call_with_fossil_com1_unset(self):
        bbs = self.bbs(port=1, exitinfo=dict(line_speed=2400))
        self.fossil_failure(bbs, line=False)

    def test_remote_call_without_dorinfo(self):
        # No port named: port 0 less one is a port no driver serves, even
        # with the caller's line set up for COM1.
        bbs = self.bbs(port=1, exitinfo=dict(line_speed=2400))
        os.unlink(bbs.dorinfo_path)
        self.fossil_failure(bbs, line=True)

    def test_stops_reported_without_a_console(self):
        # Headless (DOOR_CONSOLE=none) the sysop sees nothing drawn: standard
        # error and the log carry each stop.
        def no_exitinfo(bbs):
            os.unlink(bbs.exitinfo_path)

        cases = [
            ("%s Error opening EXITINFO.BBS! (READ)" % FE, no_exitinfo, {}),
            (" %s Incompatible Remote Access version" % FE, None, dict(config=dict(version=0x01FF))),
            ("Unable to initialize fossil driver!!", None, dict(port=1,
                                                              exitinfo=dict(line_speed=2400))),
        ]
        for message, spoil, kw in cases:
            with self.subTest(message), tempfile.TemporaryDirectory() as tmp:
                self.root = tmp
                os.makedirs(os.path.join(tmp, "DOOR"))
                self.door_dir = os.path.join(tmp, "DOOR")
                os.symlink(os.path.abspath(binary()), os.path.join(self.door_dir, "liner"))
                bbs = self.bbs(**kw)
                if spoil:
                    spoil(bbs)
                code, door = self.run_door(bbs, console=False)
                self.assertEqual(code, 0)
                self.assert_stop_reported(door, bbs.log_path, message)

    def test_exitinfo_not_writable_at_the_end(self):
        bbs = self.bbs(port=1, exitinfo=dict(line_speed=2400))

        def swap(door):
            door.line.wait_for("Cannot open config file")
            os.unlink(bbs.exitinfo_path)
            os.mkdir(bbs.exitinfo_path)

        code, door = self.run_door(bbs, line=True, during=swap)
        self.assertEqual(code, 0)
        text = console_text(door)
        self.assertIn("Error while opening: %s (Write)" % bbs.exitinfo_path, text)
        self.assertIn("Please check this out and run again.", text)
        self.assertTrue(os.path.isdir(bbs.exitinfo_path))
        # The liner's log line was written before the end; no other line.
        self.assertEqual(read(bbs.log_path).count(b"\r\n"), 1)
        # The hand-back stopped there: the doings file is not cleared.
        self.assertIsNotNone(bbs.find("USERDOES.1"))

    # ------------------------------------------------------------------
    # The end of a call.

    def test_carrier_lost(self):
        bbs = self.bbs(port=1, exitinfo=dict(line_speed=2400))
        before = bbs.read_exitinfo()

        def hang_up(door):
            door.line.wait_for("Cannot open config file")
            door.close_line()

        code, door = self.run_door(bbs, line=True, during=hang_up)
        self.assertEqual(code, 0)
        self.assertRegex(read(bbs.log_path).decode("cp437"),
                         r"^> \d\d-\w\w\w \d\d:\d\d:\d\d RA01 Carrier lost\.\r\n$")
        self.assert_handed_back(bbs, before)

    def test_run_time_error_is_logged_and_the_call_handed_back(self):
        # A TESKORN.CFG shorter than its record is a read error in the liner.
        with open(os.path.join(self.door_dir, "TESKORN.CFG"), "wb") as f:
            f.write(b"short")
        bbs = self.bbs()
        before = bbs.read_exitinfo()
        code, door = self.run_door(bbs)
        self.assertEqual(code, 100)
        log = read(bbs.log_path).decode("cp437")
        m = re.match(r"^> \d\d-\w\w\w \d\d:\d\d:\d\d RA01 Runtime error 100 at "
                     r"([0-9A-F]{4}:[0-9A-F]{4}) within door, back to the BBS\.\r\n$", log)
        self.assertIsNotNone(m, log)
        # The same location as the program's own report.
        self.assertIn(("Runtime error 100 at %s." % m.group(1)).encode(), door.err)
        self.assert_handed_back(bbs, before)

    def test_node_from_useron_and_userdoes_while_the_door_runs(self):
        useron = [("Jane Roe", 2), ("John Doe", 3), ("Kim", 4), ("John Doe", 12)]
        bbs = self.bbs(port=1, exitinfo=dict(line_speed=2400), useron=useron)
        useron_before = read(bbs.path("USERON.BBS"))
        seen = {}

        def look(door):
            door.line.wait_for("Cannot open config file")
            p = bbs.find("USERDOES.12")
            seen["doing"] = read(p) if p else None

        code, door = self.run_door(bbs, line=True, during=look)
        self.assertEqual(code, 10)
        self.assertEqual(seen["doing"], b"Using a door created with VOXT v3.00\r\n")
        self.assertIsNone(bbs.find("USERDOES.12"))
        self.assertRegex(read(bbs.log_path).decode("cp437"), r"^> \d\d-\w\w\w \d\d:\d\d:\d\d RA12 LINER:")
        self.assertEqual(read(bbs.path("USERON.BBS")), useron_before)

    def test_caller_not_in_useron_is_node_1(self):
        bbs = self.bbs(useron=[("Jane Roe", 2)], config=dict(log_file="node*N-*N.log"))
        useron_before = read(bbs.path("USERON.BBS"))
        code, door = self.run_door(bbs)
        self.assertEqual(code, 10)
        # The name is upper case, the first *N the node, the second kept;
        # a relative name is taken from the start-up directory.
        log = os.path.join(bbs.node_dir, "NODE1-*N.LOG")
        self.assertRegex(read(log).decode("cp437"), r"^> \d\d-\w\w\w \d\d:\d\d:\d\d RA01 LINER:")
        self.assertEqual(read(bbs.path("USERON.BBS")), useron_before)

    def test_single_node_takes_the_drop_files_from_the_system_directory(self):
        bbs = self.bbs(multi_node=False, config=dict(short_log=True))
        decoy = os.path.join(bbs.node_dir, "EXITINFO.BBS")
        with open(decoy, "wb") as f:
            f.write(b"not this one")
        before = bbs.read_exitinfo()
        self.assertEqual(os.path.dirname(bbs.exitinfo_path), bbs.ra_dir)
        code, door = self.run_door(bbs)
        self.assertEqual(code, 10)
        self.assert_handed_back(bbs, before)
        self.assertEqual(read(decoy), b"not this one")
        self.assertIsNone(bbs.find("USERDOES.1"))
        self.assertRegex(read(bbs.log_path).decode("cp437"),
                         r"^> \d\d:\d\d:\d\d  LINER: Cannot open config file\.\r\n$")

    def test_short_config_logs_to_voxt_log_in_the_door_directory(self):
        # The file ends before the log-file field and the multi-node switch.
        bbs = self.bbs(multi_node=False)
        bbs.write("CONFIG.RA", bbsfiles.config_ra(size=1400, sys_path=bbs.ra_dir + "/"))
        code, door = self.run_door(bbs)
        self.assertEqual(code, 10)
        self.assertRegex(read(os.path.join(self.door_dir, "VOXT.LOG")).decode("cp437"),
                         r"RA01 LINER: Cannot open config file\.\r\n$")

    def test_dos_drive_in_the_system_directory(self):
        # C:\...\RA\ names the same directory without its drive.
        bbs = self.bbs(multi_node=False)
        dos = "C:" + bbs.ra_dir.replace("/", "\\") + "\\"
        bbs.write("CONFIG.RA", bbsfiles.config_ra(sys_path=dos, multi_node=False,
                                                  log_file=dos + "RA.LOG"))
        before = bbs.read_exitinfo()
        code, door = self.run_door(bbs)
        self.assertEqual(code, 10)
        self.assert_handed_back(bbs, before)
        self.assertIn(b"LINER: Cannot open config file.", read(bbs.log_path))


if __name__ == "__main__":
    unittest.main()
