"""The liner's main screen and menu as the caller's terminal shows them:
the wall in both views over the backdrop, the top ten, the menu colours,
the key prompt and its confirmations, and the info, help and notice screens.
The layout is linerrun.TEST_CONFIG: wall rows 2.. from column 1, 60 wide;
menu column 61 rows 2-6; prompt column 63 row 8; top ten rows 12-21."""

import tempfile
import time
import unittest

import linerfiles
from linerrun import ITEMS, FrameWatch, Keys, LinerBbs, attrs

PROMPT_X, PROMPT_Y = 63, 8
FRAMES = [
    "`a8:[▲],[▼],[ENTER]",
    "`a7:[▲],`a8:[▼],[ENTER]",
    "`a15:[`a7:▲`a15:]`a7:,[▼],`a8:[ENTER]",
    "`a7:[▲],`a15:[`a7:▼`a15:]`a7:,[ENTER]",
    "`a8:[▲],`a7:[▼],`a15:[`a7:ENTER`a15:]",
    "`a8:[▲],[▼],`a7:[ENTER]",
]
CONFIRM = {
    "up": "`a15:[`a14:▲`a15:]`a7:,[▼],`a8:[ENTER]",
    "down": "`a7:[▲],`a15:[`a14:▼`a15:]`a7:,[ENTER]",
    "enter": "`a8:[▲]`a7:,[▼],`a15:[`a14:ENTER`a15:]",
}
PAUSE_FRAMES = [
    "`a15:[`a7:`a15:P`a7:re`a8:ss any key`a15:]",
    "`a15:[`a7:p`a15:R`a7:es`a8:s any key`a15:]",
    "`a15:[`a7:pr`a15:E`a7:ss `a8:any key`a15:]",
    "`a15:[`a8:p`a7:re`a15:S`a7:s `a8:any key`a15:]",
    "`a15:[`a8:pr`a7:es`a15:S`a7: a`a8:ny key`a15:]",
    "`a15:[`a8:pre`a7:ss`a15: `a7:an`a8:y key`a15:]",
    "`a15:[`a8:pres`a7:s `a15:A`a7:ny`a8: key`a15:]",
    "`a15:[`a8:press`a7: a`a15:N`a7:y `a8:key`a15:]",
    "`a15:[`a8:press `a7:an`a15:Y`a7: k`a8:ey`a15:]",
    "`a15:[`a8:press a`a7:ny`a15: `a7:ke`a8:y`a15:]",
    "`a15:[`a8:press an`a7:y `a15:K`a7:ey`a8:`a15:]",
    "`a15:[`a8:press any`a7: k`a15:E`a7:y`a8:`a15:]",
    "`a15:[`a8:press any `a7:ke`a15:Y`a7:`a8:`a15:]",
]
HELLO = linerfiles.line("Hello World", list(range(1, 12)), "Jane Roe")


def prompt_watch(looks):
    return FrameWatch(PROMPT_X, PROMPT_Y, {k: attrs(v) for k, v in looks.items()})


def frame_looks():
    return {i + 1: f for i, f in enumerate(FRAMES)}


def bar_row(screen, choice):
    """The menu row whose cells 61-79 are in the bar colour 15 on 1."""
    rows = [y for y in range(2, 7) if all(screen.attr(x, y) == 0x1F for x in range(61, 80))]
    return rows == [choice + 1]


class Case(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.tmp.cleanup()

    def bbs(self, **kw):
        return LinerBbs(self.tmp.name, **kw)


class WallViews(Case):
    def test_lines_view(self):
        long_line = linerfiles.line("Hello World", list(range(1, 12)), "Jane Roe")
        cases = [
            # what, config, first column of the text, shown text, blank up to column
            ("left-aligned", {}, 1, "Hello World", 60),
            ("centred: 25 blanks", dict(center_text=1), 26, "Hello World", 60),
            ("centred by any non-zero byte", dict(center_text=2), 26, "Hello World", 60),
            ("cut to LineLength", dict(line_length=8, center_text=1), 1, "Hello Wo", 8),
            ("cut to LineLength, left-aligned", dict(line_length=8), 1, "Hello Wo", 8),
            ("row past column 80", dict(lines_x=30, menu_y=14), 30, "Hello World", 79),
        ]
        for what, config, start, shown, last in cases:
            with self.subTest(what):
                with tempfile.TemporaryDirectory() as tmp:
                    bbs = LinerBbs(tmp, config=config, wall=[long_line, HELLO])
                    with bbs.start() as run:
                        run.wait_menu()
                        s = run.line
                        for y in (2, 3):
                            row = s.rows()[y - 1]
                            x0 = config.get("lines_x", 1)
                            self.assertEqual(row[x0 - 1:start - 1], " " * (start - x0))
                            self.assertEqual(row[start - 1:start - 1 + len(shown)], shown)
                            self.assertEqual([s.attr(start + i, y) for i in range(len(shown))],
                                             list(range(1, len(shown) + 1)))
                            rest = row[start - 1 + len(shown):last]
                            self.assertEqual(rest, " " * len(rest))
                            # Blanks on background 0 (centred rows keep the
                            # last character's colour for them).
                            self.assertTrue(all(s.attr(x, y) & 0xF0 == 0
                                                for x in range(start + len(shown), last + 1)))
                            if last < 60:
                                self.assertEqual(row[last], ".")
                        self.assertEqual(s.rows()[3][:60], "." * 60)  # line 3 not in use
                        self.assertEqual(run.quit(), 0)

    def test_writers_view_and_back(self):
        bbs = self.bbs(wall=[HELLO, linerfiles.line("Second", 7, b"max p\x81ll")])
        with bbs.start() as run:
            run.wait_menu()
            run.choose(2)
            run.wait_bytes(b"JANE ROE")
            run.wait_menu()
            s = run.line
            self.assertEqual(s.rows()[1][:16], "[ JANE ROE ]....")
            self.assertEqual(s.rows()[2][:16], "[ MAX PÜLL ]....")
            self.assertEqual([s.attr(x, 2) for x in range(1, 14)],
                             [7, 7] + [3] * 8 + [7, 7, 8])
            self.assertTrue(bar_row(s, 2))
            run.keys(Keys.ENTER)
            run.wait_menu()
            self.assertEqual(s.rows()[1][:12], "Hello World ")
            self.assertEqual(run.quit(here=2), 0)

    def test_codes_in_callers_text_show_as_typed(self):
        # A caller who types display codes into a line, or picks them as a
        # handle, must not clear or recolour the screens of later viewers.
        sneaky = linerfiles.line("`s:`a12:X", 5, "`s:Bob")
        bbs = self.bbs(wall=[sneaky], writers=[("`s:Bob", 1)])
        with bbs.start() as run:
            run.wait_menu()
            s = run.line
            self.assertEqual(s.rows()[1][:10], "`s:`a12:X ")
            self.assertEqual([s.attr(x, 2) for x in range(1, 10)], [5] * 9)
            self.assertIn("`s:Bob [1]", "\n".join(s.rows()))
            run.choose(2)
            run.wait_bytes(b"`S:BOB")
            run.wait_menu()
            self.assertEqual(s.rows()[1][:12], "[ `S:BOB ]..")
            self.assertEqual(run.quit(here=2), 0)

    def test_toggle_writers_on_an_empty_wall_changes_nothing(self):
        bbs = self.bbs()
        with bbs.start() as run:
            run.wait_menu()
            run.choose(2)
            run.wait_menu()
            time.sleep(0.3)
            s = run.line
            before = (s.rows(), [s.attrs_row(y) for y in range(1, 25)])
            run.keys(Keys.ENTER)
            run.wait_bytes(b"ENTER")
            run.wait_menu()
            after = (s.rows(), [s.attrs_row(y) for y in range(1, 25)])
            # The prompt animates; everything else stays as it was.
            for y in range(24):
                if y + 1 != PROMPT_Y:
                    self.assertEqual(before[0][y], after[0][y])
                    self.assertEqual(before[1][y], after[1][y])
            self.assertNotIn(b"." * 79, run.since_mark())
            self.assertEqual(run.quit(here=2), 0)


class Layout(Case):
    def test_every_part_goes_where_the_configuration_says(self):
        config = dict(lines_x=10, lines_y=3, line_length=30, menu_x=3, menu_y=15,
                      top_ten_x=45, top_ten_y=4, color_bar_x=50, color_bar_y=18)
        bbs = self.bbs(config=config, wall=[HELLO], writers=[("Jane Roe", 4)])
        with bbs.start() as run:
            run.wait_menu()
            s = run.line
            self.assertEqual(s.rows()[2][9:41], "Hello World" + " " * 19 + "..")
            self.assertEqual(s.rows()[3][44:57], "Jane Roe [4].")
            self.assertEqual([s.rows()[y][2:21] for y in range(14, 19)],
                             [item.decode() for item in ITEMS])
            self.assertTrue(all(s.attr(x, 15) == 0x1F for x in range(3, 22)))
            self.assertEqual(s.rows()[20][4:19], "[▲],[▼],[ENTER]")
            run.keys(Keys.ENTER)
            run.wait_bytes(b"CURRENT COLOR")
            self.assertEqual(s.rows()[17][50:65], "[CURRENT COLOR]")
            self.assertEqual(s.rows()[3][9:40], "·" * 30 + ".")
            self.assertEqual(s.cursor(), (10, 4))
            run.keys(Keys.ENTER)
            run.wait_menu()
            run.choose(2)
            run.wait_bytes(b"JANE ROE")
            run.wait_menu()
            self.assertEqual(s.rows()[2][9:24], "[ JANE ROE ]...")
            # The confirmations, too, at the prompt's place: MenuX+2, MenuY+6.
            watch = FrameWatch(5, 21, {k: attrs(v) for k, v in CONFIRM.items()})
            watch.feed(s.raw())
            self.assertEqual([n for n, _ in watch.seen][-2:], ["down", "enter"])
            self.assertEqual(run.quit(here=2), 0)


class TopTen(Case):
    def test_names_fade_in_with_their_counts(self):
        writers = [("Jane Roe", 65535), ("Max", 12), ("Al", 1)]
        bbs = self.bbs(writers=writers)
        with bbs.start() as run:
            run.wait_menu()
            s = run.line
            self.assertEqual(s.rows()[11][:16], "Jane Roe [65535]")
            self.assertEqual(s.rows()[12][:9], "Max [12].")
            self.assertEqual(s.rows()[13][:7], "Al [1].")
            self.assertEqual([s.attr(x, 12) for x in range(1, 18)],
                             [15] * 9 + [7] + [8] * 5 + [7, 8])
            for y in range(15, 22):  # fewer than ten names: the backdrop stays
                self.assertEqual(s.rows()[y - 1][:40], "." * 40)
            watch = FrameWatch(1, 12, {
                "dark": attrs("`a8:Jane Roe "), "grey": attrs("`a7:Jane Roe "),
                "white": attrs("`a15:Jane Roe ")})
            watch.feed(s.raw())
            self.assertEqual([name for name, _ in watch.seen][:3], ["dark", "grey", "white"])
            self.assertEqual(run.quit(), 0)

    def test_only_the_first_ten(self):
        writers = [("W%02d" % i, 20 - i) for i in range(12)]
        bbs = self.bbs(writers=writers)
        with bbs.start() as run:
            run.wait_menu()
            rows = run.line.rows()
            self.assertEqual([r[:8] for r in rows[11:21]],
                             ["W%02d [%d]" % (i, 20 - i) + ("." if 20 - i < 10 else "")
                              for i in range(10)])
            self.assertEqual(rows[21][:10], "." * 10)
            self.assertEqual(run.quit(), 0)


class Menu(Case):
    def test_prompt_animation_cycles_through_six_frames(self):
        bbs = self.bbs()
        with bbs.start() as run:
            run.wait_menu()
            time.sleep(0.5)
            watch = prompt_watch(frame_looks())
            watch.feed(run.line.raw())
            seen = [name for name, _ in watch.seen]
            self.assertGreaterEqual(len(seen), 12, seen)
            for a, b in zip(seen, seen[1:]):
                self.assertEqual(b, a % 6 + 1, seen)
            self.assertEqual(run.quit(), 0)

    def test_arrows_wrap_and_confirm(self):
        bbs = self.bbs(wall=[HELLO])
        with bbs.start() as run:
            run.wait_menu()
            s = run.line
            self.assertTrue(bar_row(s, 1))
            self.assertTrue(all(s.attr(61, y) == 7 for y in range(3, 7)))
            run.keys(Keys.UP)
            run.wait_menu()
            self.assertTrue(bar_row(s, 5))
            self.assertEqual(s.attr(61, 2), 7)
            run.keys(Keys.DOWN)
            run.wait_menu()
            self.assertTrue(bar_row(s, 1))
            run.keys(Keys.DOWN)
            run.wait_menu()
            run.keys(Keys.ENTER)  # Toggle Writers
            run.wait_bytes(b"JANE ROE")
            run.wait_menu()
            watch = prompt_watch(CONFIRM)
            watch.feed(s.raw())
            self.assertEqual([n for n, _ in watch.seen], ["up", "down", "down", "enter"])
            self.assertEqual(run.quit(here=2), 0)

    def test_other_keys_restart_the_prompt(self):
        bbs = self.bbs()
        with bbs.start() as run:
            run.wait_menu()
            starts = []
            for key in (b"x", b"5", b"\x1b[C", b"q"):
                time.sleep(0.25)
                start = len(run.line.raw())
                run.keys(key)
                run.wait_menu()
                starts.append(start)
            # Frame 1 is the only frame in one colour, so its characters
            # arrive without a colour change between them.
            raw = run.line.raw()
            for start in starts:
                redraw = raw.index(ITEMS[0] + b"\r\n", start)
                first = raw.index(b"[\x1e]", redraw)
                self.assertEqual(raw[first:first + 15], b"[\x1e],[\x1f],[ENTER]")
            self.assertTrue(bar_row(run.line, 1))
            self.assertEqual(run.quit(), 0)

    def test_disabled_colours_after_a_line_was_written(self):
        bbs = self.bbs()
        with bbs.start() as run:
            run.wait_menu()
            run.keys(Keys.ENTER)
            run.wait_bytes(b"CURRENT COLOR")
            run.keys(b"hi\r")
            run.wait_bytes(b"bort")
            run.keys(b"s")
            run.wait_bytes(b"nonymous")
            run.keys(b"n")
            run.wait_menu()
            s = run.line
            self.assertTrue(all(s.attr(x, 2) == 0x74 for x in range(61, 80)))
            run.keys(Keys.DOWN)
            run.wait_menu()
            self.assertTrue(all(s.attr(x, 2) == 0x08 for x in range(61, 80)))
            self.assertTrue(bar_row(s, 2))
            self.assertEqual(run.quit(here=2), 0)


class FullScreens(Case):
    def wait_pause(self, run, y):
        """Waits until row y shows a key pause frame; returns its column."""
        def shown(s):
            row = s.rows()[y - 1]
            x = row.find("[")
            word = row[x + 1:x + 14] if x >= 0 else ""
            return (word.lower() == "press any key" and row[x + 14:x + 15] == "]"
                    and sum(c.isupper() for c in word) <= 1)
        run.line.wait_for(shown)
        x = run.line.rows()[y - 1].find("[") + 1
        # The lit letter walks through all thirteen frames, in order.
        time.sleep(0.4)
        watch = FrameWatch(x, y, {i + 1: attrs(f) for i, f in enumerate(PAUSE_FRAMES)})
        watch.feed(run.since_mark())  # from the key that opened the screen
        seen = [n for n, _ in watch.seen]
        self.assertGreaterEqual(len(seen), 14, seen)
        self.assertEqual(seen[0], 1, seen)
        for a, b in zip(seen, seen[1:]):
            self.assertEqual(b, a % 13 + 1, seen)
        return x

    def test_info_screen(self):
        bbs = self.bbs()
        with bbs.start() as run:
            run.wait_menu()
            run.choose(3)
            run.wait_bytes(b"INFO ABOUT LINER")
            s = run.line
            self.assertEqual(self.wait_pause(run, 23), 34)
            rows = s.rows()
            for y in (1, 3, 22):
                self.assertEqual(rows[y - 1], "─" * 80)
                self.assertEqual(s.attr(1, y), 1)
            self.assertEqual(rows[1].index("INFO ABOUT LINER"), 32)
            self.assertEqual(s.attr(33, 2), 11)
            self.assertEqual(rows[3].strip(), "")
            for y in (5, 6, 7, 9, 10, 12, 18, 19, 20, 21):
                text = rows[y - 1].strip()
                self.assertTrue(text, y)
                self.assertEqual(rows[y - 1].index(text[0]), 40 - len(text) // 2, y)
                self.assertEqual(s.attr(41 - len(text) // 2, y), 7)
            self.assertEqual(rows[8].strip(), "Over the time, so much new stuff is added that this")
            self.assertEqual(rows[13].strip(), "■ Anonymous writing (at a cost =])")
            x = rows[12].index("■") + 1
            self.assertEqual((s.attr(x, 13), s.attr(x + 2, 13)), (15, 7))
            # The key that ends the pause has no further effect.
            run.keys(Keys.DOWN)
            run.wait_bytes(b"." * 79)
            run.wait_menu()
            self.assertTrue(bar_row(s, 3))
            run.keys(Keys.ENTER)
            run.wait_bytes(b"INFO ABOUT LINER")
            self.assertEqual(self.wait_pause(run, 23), 34)
            run.keys(Keys.ENTER)
            run.wait_bytes(b"." * 79)
            run.wait_menu()
            time.sleep(0.3)
            self.assertNotIn(b"INFO", run.since_mark())
            self.assertTrue(bar_row(s, 3))
            self.assertEqual(run.quit(here=3), 0)

    def test_help_screen(self):
        bbs = self.bbs()
        with bbs.start() as run:
            run.wait_menu()
            run.choose(4)
            run.wait_bytes(b"HELP")
            s = run.line
            self.assertEqual(self.wait_pause(run, 25), 34)
            rows = s.rows()
            expected = {
                2: "HELP", 4: "WRITE LINE", 5: "─" * 12, 6: "Hmm.. take a guess...",
                8: "TOGGLE WRITERS", 9: "─" * 16, 10: "Lets you see who wrote what.",
                11: "Press again to return to lines", 13: "INFO ABOUT LINER",
                14: "─" * 18, 15: "Some general info about this liner.", 17: "HELP",
                18: "─" * 6, 19: "Hmm... what in heavens name could this be?", 21: "QUIT",
                22: "─" * 6, 23: "Erhmz.. I dunno..",
            }
            for y, text in expected.items():
                self.assertEqual(rows[y - 1].strip(), text, y)
            for y in (1, 3, 24):
                self.assertEqual(rows[y - 1], "─" * 80)
            self.assertEqual(rows[1].index("HELP"), 38)
            self.assertEqual((s.attr(39, 2), s.attr(36, 4), s.attr(35, 5), s.attr(32, 6)),
                             (11, 15, 1, 7))
            # "Lets you see who wrote what. " keeps its trailing blank.
            self.assertEqual(rows[9].index("Lets"), 40 - 29 // 2)
            run.keys(Keys.DOWN)
            run.wait_bytes(b"." * 79)
            run.wait_menu()
            self.assertTrue(bar_row(s, 4))
            self.assertEqual(run.quit(here=4), 0)

    def test_notice_after_a_line_was_written(self):
        bbs = self.bbs(wall=[HELLO])
        with bbs.start() as run:
            run.wait_menu()
            run.choose(2)  # the writers view, which must come back afterwards
            run.wait_bytes(b"JANE ROE")
            run.wait_menu()
            run.keys(Keys.UP)
            run.wait_menu()
            run.keys(Keys.ENTER)
            run.wait_bytes(b"CURRENT COLOR")
            run.keys(b"again\r")
            run.wait_bytes(b"bort")
            run.keys(b"s")
            run.wait_bytes(b"nonymous")
            run.keys(b"h")
            run.wait_menu()
            run.keys(Keys.ENTER)
            run.wait_bytes(b"YOU HAVE ALREADY WRITTEN A LINE!")
            s = run.line
            self.wait_pause(run, 2)
            self.assertEqual(s.rows()[0].index("YOU"), 40 - 32 // 2)
            self.assertEqual(s.attr(41 - 16, 1), 12)
            run.keys(Keys.DOWN)
            run.wait_bytes(b"." * 79)
            run.wait_menu()
            self.assertEqual(s.rows()[1][:12], "Hello World ")  # line entry reset the view
            self.assertEqual(s.rows()[2][:61], "again" + " " * 55 + " ")
            self.assertTrue(all(s.attr(x, 2) == 0x74 for x in range(61, 80)))
            self.assertEqual(run.quit(), 0)


if __name__ == "__main__":
    unittest.main()
