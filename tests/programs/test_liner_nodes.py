"""Several nodes in the door at once: each caller writes a line and all of
them quit at the same moment. Every line must be on the wall (the oldest
scrolled out first once MaxLines is reached) and every count right."""

import tempfile
import time
import unittest

import linerfiles
from linerfiles import line
from linerrun import Keys, LinerBbs


def caller(n):
    """Odd nodes sign with their own name, even nodes with a shared handle."""
    return "Caller %02d" % n, "Crew"


class Nodes(unittest.TestCase):
    def run_nodes(self, count, max_lines, old_lines):
        with tempfile.TemporaryDirectory() as tmp:
            useron = [(caller(n)[0], n, caller(n)[1], "") for n in range(1, count + 1)]
            old = [line("old %d" % i, 7, "Old") for i in range(1, old_lines + 1)]
            first = None
            bbss = []
            for n in range(1, count + 1):
                name, handle = caller(n)
                bbs = LinerBbs(tmp, node=n, useron=useron,
                               exitinfo=dict(user_name=name, handle=handle),
                               door_dir=first.door_dir if first else None,
                               config=dict(max_lines=max_lines), wall=old,
                               writers=[("Old", 5)])
                first = first or bbs
                bbss.append(bbs)
            runs = [bbs.start(speed=1) for bbs in bbss]
            try:
                for run in runs:
                    run.wait_menu(timeout=60)
                for n, run in enumerate(runs, 1):
                    run.keys(Keys.ENTER)
                for n, run in enumerate(runs, 1):
                    run.wait_bytes(b"CURRENT COLOR", timeout=60)
                    run.keys(b"from node %d\rs%s" % (n, b"n" if n % 2 else b"h"))
                for run in runs:
                    run.wait_menu(timeout=60)
                    run.keys(Keys.UP)
                for run in runs:
                    run.wait_menu(timeout=60)
                # All of them choose Quit at once.
                for run in runs:
                    run.send_line(Keys.ENTER)
                codes = [run.wait_exit(60) for run in runs]
            finally:
                for run in runs:
                    run.close()
            self.assertEqual(codes, [0] * count)
            log = first.log()
            self.assertEqual(log.count("LINER: Liner succesfully terminated."), count)
            for n in range(1, count + 1):
                self.assertIn("RA%02d LINER: Liner succesfully terminated." % n, log)
            return first.dat(), first.usr()

    def check(self, dat, usr, count, max_lines, old_lines):
        lines = linerfiles.wall_lines(dat)
        total = old_lines + count
        kept_old = ["old %d" % i for i in range(1, old_lines + 1)][max(0, total - max_lines):]
        shown = [text.decode() for _, text, _ in lines[:max_lines]]
        self.assertEqual(shown[:len(kept_old)], kept_old)
        self.assertEqual(sorted(shown[len(kept_old):]),
                         sorted("from node %d" % n for n in range(1, count + 1)))
        for author, text, colours in lines[len(kept_old):max_lines]:
            n = int(text.split()[-1])
            self.assertEqual(author.decode(), caller(n)[0] if n % 2 else "Crew")
            self.assertEqual(colours, [3] * len(text))
        self.assertTrue(all(not text for _, text, _ in lines[max_lines:]))
        expected = {"Old": 5, "Crew": count // 2}
        expected.update({caller(n)[0]: 1 for n in range(1, count + 1, 2)})
        got = dict((name.decode(), c) for name, c in linerfiles.writer_entries(usr))
        self.assertEqual(got, {k: v for k, v in expected.items() if v})
        counts = [c for _, c in linerfiles.writer_entries(usr)]
        self.assertEqual(counts, sorted(counts, reverse=True))

    def test_a_full_writer_list_on_screen_and_after_another_node_saved(self):
        # 1700 writers, the two with the most lines at the very end of the
        # file: the top ten has them first only when the whole list is read.
        def full(first_count, callers_count):
            entries = [("W%04d" % i, 1) for i in range(linerfiles.ENTRIES - 2)]
            entries[0] = ("W0000", first_count)
            return linerfiles.writers(entries + [("Top Writer", 900),
                                                 ("John Doe", callers_count)])

        with tempfile.TemporaryDirectory() as tmp:
            bbs = LinerBbs(tmp, writers=full(1, 500))
            with bbs.start() as run:
                run.wait_menu()
                rows = run.line.rows()
                self.assertEqual([r[:16] for r in rows[11:14]],
                                 ["Top Writer [900]", "John Doe [500]..", "W0000 [1]......."])
                run.keys(Keys.ENTER)
                run.wait_bytes(b"CURRENT COLOR")
                run.keys(b"mine\rsn")
                run.wait_menu()
                # Another node saves a list of the same size meanwhile.
                bbs.put("TESKORN.USR", full(1000, 600))
                self.assertEqual(run.quit(), 0)
            got = [(name.decode(), c) for name, c in linerfiles.writer_entries(bbs.usr())]
            self.assertEqual(got[:3], [("W0000", 1000), ("Top Writer", 900), ("John Doe", 601)])
            self.assertEqual(got[3:], [("W%04d" % i, 1) for i in range(1, linerfiles.ENTRIES - 2)])

    def test_two_callers(self):
        dat, usr = self.run_nodes(2, max_lines=6, old_lines=5)
        self.check(dat, usr, 2, 6, 5)

    def test_twenty_callers(self):
        dat, usr = self.run_nodes(20, max_lines=21, old_lines=3)
        self.check(dat, usr, 20, 21, 3)


if __name__ == "__main__":
    unittest.main()
