"""Writing a line with the real door, and what Quit leaves in the door's
files: the colour keys, Backspace, the length limit, the three signatures,
abort and empty entries, a full wall, and the ends of a run that save
nothing (carrier loss, time used up)."""

import os
import re
import tempfile
import unittest

import bbsfiles
import linerfiles
from linerfiles import line, wall, writers
from linerrun import Keys, LinerBbs

EDIT_ROW_OFFSET = 2  # wall line 1 is on row 2 (TEST_CONFIG)


class Entry(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.tmp.cleanup()

    def bbs(self, **kw):
        return LinerBbs(self.tmp.name, **kw)

    @staticmethod
    def open_editor(run):
        run.keys(Keys.ENTER)
        run.wait_bytes(b"CURRENT COLOR")

    @staticmethod
    def type_keys(run, keys):
        for k in keys:
            run.keys(k)
            # Let each key be read before the next one arrives.
            run.wait_bytes(b"CURRENT COLOR")

    @staticmethod
    def finish(run, save=b"s", sign=b"n"):
        run.keys(Keys.ENTER)
        run.wait_bytes(b"bort")
        run.keys(save)
        if save.upper() in (b"S", b"\r"):
            run.wait_bytes(b"nonymous")
            run.keys(sign)
        run.wait_menu()

    def colour_bar(self, run):
        s = run.line
        self.assertEqual(s.rows()[22][1:16], "[CURRENT COLOR]")
        self.assertEqual((s.attr(2, 23), s.attr(16, 23)), (8, 8))
        return s.attr(3, 23)


class Editing(Entry):
    def test_colours_backspace_and_the_saved_files(self):
        old = [line("one", 7, "Ann"), line("two", 9, "Bob")]
        bbs = self.bbs(wall=old, writers=[("Bob", 3)])
        with bbs.start() as run:
            run.wait_menu()
            self.open_editor(run)
            s = run.line
            self.assertEqual(s.rows()[3][:60], "·" * 60)  # the empty field, row 4
            self.assertTrue(all(s.attr(x, 4) == 8 for x in range(1, 61)))
            self.assertEqual(self.colour_bar(run), 3)
            self.assertEqual(s.cursor(), (1, 4))
            keys = [Keys.BS, b"a", Keys.UP, b"b", Keys.DOWN, Keys.DOWN, Keys.DOWN, Keys.DOWN,
                    b"c", Keys.UP, b"d", Keys.RIGHT, b"e", Keys.LEFT, b"f"] + \
                [Keys.UP] * 7 + [Keys.RIGHT, b"g", b"x", b"y", b"z", Keys.BS, Keys.BS]
            self.type_keys(run, keys)
            self.assertEqual(self.colour_bar(run), 8)
            self.assertEqual(s.rows()[3][:10], "abcdefgx··")
            self.assertEqual([s.attr(x, 4) for x in range(1, 11)],
                             [3, 4, 15, 1, 9, 1, 8, 8, 8, 8])
            self.assertEqual(s.cursor(), (9, 4))
            self.finish(run)
            self.assertEqual(s.rows()[3][:9], "abcdefgx ")
            self.assertEqual(run.quit(), 0)
            # Quit clears the screen and leaves the credits, centred.
            credits = "liner - the one-liner wall. Thanks for writing, see you on the wall!"
            self.assertEqual(s.rows()[0].strip(), credits)
            self.assertEqual(s.rows()[0].index(credits), 41 - len(credits) // 2 - 1)
        new = line("abcdefgx", [3, 4, 15, 1, 9, 1, 8, 8], "John Doe")
        self.assertEqual(bbs.dat(), wall(old + [new]))
        self.assertEqual(bbs.usr(), writers([("Bob", 3), ("John Doe", 1)]))
        self.assertIn("LINER: Liner succesfully terminated.\r\n", bbs.log())
        ei = bbs.bbs.read_exitinfo()
        self.assertEqual(len(ei), 2363)
        self.assertRegex(bbsfiles.get_text(ei, 1307, 5).decode(), r"^\d\d:\d\d$")

    def test_length_limit_and_character_255(self):
        bbs = self.bbs(config=dict(line_length=10))
        with bbs.start() as run:
            run.wait_menu()
            self.open_editor(run)
            self.type_keys(run, [b"a", b"\xff"] + [bytes([c]) for c in b"bcdefghijkl"])
            self.assertEqual(run.line.rows()[1][:11], "abcdefghij.")
            self.assertEqual(run.line.cursor(), (11, 2))
            self.finish(run)
            self.assertEqual(run.quit(), 0)
        self.assertEqual(linerfiles.wall_lines(bbs.dat())[0][1], b"abcdefghij")

    def test_a_backquote_as_the_fill_character(self):
        # 96 is in the form's range; it must fill the field, not start codes.
        bbs = self.bbs(config=dict(line_length=10, edit_char=96))
        with bbs.start() as run:
            run.wait_menu()
            self.open_editor(run)
            s = run.line
            self.assertEqual(s.rows()[1][:11], "`" * 10 + ".")
            self.type_keys(run, [b"a", b"b", Keys.BS])
            self.assertEqual(s.rows()[1][:11], "a" + "`" * 9 + ".")
            self.assertEqual(self.colour_bar(run), 3)
            self.assertEqual(s.cursor(), (2, 2))
            self.finish(run)
            self.assertEqual(run.quit(), 0)
        self.assertEqual(linerfiles.wall_lines(bbs.dat())[0][1], b"a")

    def test_display_codes_typed_in_the_editor_show_as_typed(self):
        bbs = self.bbs()
        with bbs.start() as run:
            run.wait_menu()
            self.open_editor(run)
            typed = b"`s:`a12:X`"
            self.type_keys(run, [bytes([c]) for c in typed])
            s = run.line
            self.assertEqual(s.rows()[1][:11], "`s:`a12:X`·")
            self.assertEqual([s.attr(x, 2) for x in range(1, 11)], [3] * 10)
            self.assertEqual(s.cursor(), (11, 2))
            self.finish(run)
            self.assertEqual(s.rows()[1][:11], "`s:`a12:X` ")
            self.assertEqual(s.rows()[0][:10], "." * 10)  # nothing cleared the screen
            self.assertEqual(run.quit(), 0)
        self.assertEqual(linerfiles.wall_lines(bbs.dat())[0][1], typed)

    def test_a_field_past_column_80_still_stops_at_line_length(self):
        bbs = self.bbs(config=dict(lines_x=30, line_length=60, menu_y=14))
        with bbs.start() as run:
            run.wait_menu()
            self.open_editor(run)
            run.keys(b"abcdefghij" * 7)
            run.wait_bytes(b"CURRENT COLOR" * 1)
            self.finish(run)
            self.assertEqual(run.quit(), 0)
        self.assertEqual(linerfiles.wall_lines(bbs.dat())[0][1], b"abcdefghij" * 6)
        self.assertEqual(linerfiles.wall_lines(bbs.dat())[1][1], b"")

    def test_signatures(self):
        cases = [
            # sign key, author, writer list afterwards
            (b"n", b"John Doe", [("Bob", 3), ("John Doe", 1)]),
            (b"\r", b"John Doe", [("Bob", 3), ("John Doe", 1)]),
            (b"H", b"JD", [("Bob", 3), ("JD", 1)]),
            (b"a", linerfiles.ANONYMOUS, [("Bob", 3)]),
        ]
        for key, author, after in cases:
            with self.subTest(key), tempfile.TemporaryDirectory() as tmp:
                bbs = LinerBbs(tmp, writers=[("Bob", 3)])
                with bbs.start() as run:
                    run.wait_menu()
                    self.open_editor(run)
                    self.type_keys(run, [b"h", b"i"])
                    run.keys(Keys.ENTER)
                    run.wait_bytes(b"bort")
                    s = run.line
                    self.assertEqual(s.rows()[1][:15], "[S]ave/[A]bort ")
                    self.assertEqual([s.attr(x, 2) for x in range(1, 5)], [7, 15, 7, 7])
                    # Keys other than the offered ones are ignored, an arrow
                    # key too ("H" is the Up arrow's scan code).
                    run.keys(b"x", Keys.UP, b"q", b"s")
                    run.wait_bytes(b"nonymous")
                    self.assertEqual(s.rows()[1][:27], "[N]ame/[H]andle/[A]nonymous")
                    run.keys(b"z", Keys.DOWN, key)
                    run.wait_menu()
                    self.assertEqual(run.quit(), 0)
                self.assertEqual(linerfiles.wall_lines(bbs.dat())[0][:2], (author, b"hi"))
                self.assertEqual(bbs.usr(), writers(after))


class WriterCounts(Entry):
    def test_counts_at_the_limits_of_the_list(self):
        full = [("W%04d" % i, 1) for i in range(1700)]
        cases = [
            # what, writer list before, writer list after (None: unchanged)
            ("count at 65535 stays", [("Bob", 3), ("John Doe", 65535)],
             [("John Doe", 65535), ("Bob", 3)]),
            ("new name on a full list", full, None),
            ("known name on a full list", full[:-1] + [("John Doe", 1)],
             [("John Doe", 2)] + full[:-1]),
        ]
        for what, before, after in cases:
            with self.subTest(what), tempfile.TemporaryDirectory() as tmp:
                bbs = LinerBbs(tmp, writers=before)
                with bbs.start() as run:
                    run.wait_menu()
                    self.open_editor(run)
                    self.type_keys(run, [b"x"])
                    self.finish(run)
                    self.assertEqual(run.quit(), 0)
                self.assertEqual(linerfiles.wall_lines(bbs.dat())[0][:2], (b"John Doe", b"x"))
                self.assertEqual(bbs.usr(), writers(after if after is not None else before))


class PuttingTheWallBack(Entry):
    def test_abort_and_empty_entries(self):
        six = [line("line %d" % i, 7, "W%d" % i) for i in range(1, 7)]
        five = six[:5]
        cases = [
            # what, wall, keys typed, save key, the wall file afterwards
            ("abort, room left", five, [b"x", b"y"], b"A",
             wall(five + [line(filler=255)])),
            ("abort, full wall", six, [b"x"], b"a", wall(six)),
            ("nothing typed, full wall", six, [], None, wall(six)),
            ("typed and erased, full wall", six, [b"x", Keys.BS], None, wall(six)),
            ("nothing typed, room left", five, [], None, wall(five)),
        ]
        for what, lines, keys, save, after in cases:
            with self.subTest(what), tempfile.TemporaryDirectory() as tmp:
                bbs = LinerBbs(tmp, wall=lines)
                with bbs.start() as run:
                    run.wait_menu()
                    run.choose(2)  # writers view: the entry resets it to lines
                    run.wait_menu()
                    run.keys(Keys.UP)
                    run.wait_menu()
                    self.open_editor(run)
                    self.type_keys(run, keys)
                    if save:
                        run.keys(Keys.ENTER)
                        run.wait_bytes(b"bort")
                        run.keys(save)
                    else:
                        run.keys(Keys.ENTER)
                    run.wait_menu()
                    rows = run.line.rows()
                    self.assertEqual([r[:6] for r in rows[1:1 + len(lines)]],
                                     [ln[36:48:2].decode() for ln in lines])
                    # Nothing was saved: Write Line opens the editor again.
                    self.open_editor(run)
                    run.keys(Keys.ENTER)
                    run.wait_menu()
                    self.assertEqual(run.quit(), 0)
                self.assertEqual(bbs.dat(), after)

    def test_full_wall_scrolls_the_oldest_line_out(self):
        six = [line("line %d" % i, 7, "W%d" % i) for i in range(1, 7)]
        hidden = line("beyond MaxLines", 7, "Old")
        bbs = self.bbs(wall=six + [hidden])
        with bbs.start() as run:
            run.wait_menu()
            self.open_editor(run)
            self.assertEqual(run.line.rows()[1][:6], "line 2")
            self.assertEqual(run.line.cursor(), (1, 7))
            self.type_keys(run, [b"n", b"e", b"w"])
            self.finish(run, sign=b"h")
            self.assertEqual(run.line.rows()[6][:4], "new ")
            self.assertEqual(run.quit(), 0)
        # The new line's record is the old line 6 with new cells and author.
        scrolled = bytearray(six[5])
        for j in range(60):
            scrolled[36 + 2 * j:38 + 2 * j] = b"\xff\x00"
        scrolled[0:3] = b"\x02JD"
        for j, ch in enumerate(b"new"):
            scrolled[36 + 2 * j:38 + 2 * j] = bytes([ch, 3])
        self.assertEqual(bbs.dat(), wall(six[1:] + [bytes(scrolled), hidden]))


class EndsWithoutSaving(Entry):
    def test_carrier_loss(self):
        old = wall([line("kept", 7, "Ann")])
        bbs = self.bbs(wall=old, writers=[("Ann", 1)])
        with bbs.start() as run:
            run.wait_menu()
            self.open_editor(run)
            self.type_keys(run, [b"l", b"o", b"s", b"t"])
            self.finish(run)
            run.close_line()
            self.assertEqual(run.wait_exit(10), 0)
        self.assertEqual(bbs.dat(), old)
        self.assertEqual(bbs.usr(), writers([("Ann", 1)]))
        self.assertNotIn("LINER:", bbs.log())

    def test_time_used_up(self):
        bbs = self.bbs(exitinfo=dict(time_left=1))
        with bbs.start(speed=20) as run:
            run.wait_menu()
            self.open_editor(run)
            self.type_keys(run, [b"x"])
            self.finish(run)
            self.assertEqual(run.wait_exit(15), 0)
        self.assertIsNone(bbs.dat())
        self.assertIsNone(bbs.usr())
        self.assertNotIn("LINER:", bbs.log())



class SavingFails(Entry):
    def test_a_wall_file_the_door_may_not_write(self):
        # The door runs as an ordinary user (root may write any file); every
        # file but TESKORN.DAT is open to it.
        bbs = self.bbs(wall=[line("keep", 7, "Ann")], writers=[("Ann", 1)])
        prefix = []
        if os.geteuid() == 0:
            prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
            for top, dirs, files in os.walk(self.tmp.name):
                os.chmod(top, 0o777)
                for f in files:
                    if not os.path.islink(os.path.join(top, f)):
                        os.chmod(os.path.join(top, f), 0o666)
        dat = os.path.join(bbs.door_dir, "TESKORN.DAT")
        os.chmod(dat, 0o444)
        before = bbs.dat(), bbs.usr()
        with bbs.start(prefix=prefix) as run:
            run.wait_menu()
            self.open_editor(run)
            self.type_keys(run, [b"x"])
            self.finish(run)
            self.assertEqual(run.quit(), 5)
        self.assertEqual((bbs.dat(), bbs.usr()), before)
        self.assertIn("Runtime error 5", bbs.log())
        self.assertNotIn("LINER: Liner succesfully terminated.", bbs.log())
        self.assertEqual(len(bbs.bbs.read_exitinfo()), 2363)


if __name__ == "__main__":
    unittest.main()
