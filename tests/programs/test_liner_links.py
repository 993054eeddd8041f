"""Links in place of the files the door replaces, with the real liner:
TESKORN.DAT, TESKORN.USR and USERDOES.<n>, each as a link to a file outside
the BBS, a dangling link into a directory outside it, and a link to a
device node of the test's own (made where the test may, as root; never a
system device, which a fault would destroy). Each runs as the test's user
and, when that is root, also as nobody in a tree nobody may write, as BBSes
that run doors as one shared user have them.

Whatever the link points to, the door refuses to write through it: what it
points to, the directory it points into and the link itself stay as they
were, nothing is created anywhere, and the log names the link. A data file
that cannot be saved ends Quit with run-time error 5, the call handed back
and both data files as they were; a USERDOES.<n> that cannot be written
leaves the call going on, and the link stays at its end."""

import os
import shutil
import stat
import tempfile
import unittest

import linerfiles
from linerfiles import line
from linerrun import LinerBbs

NOBODY = 65534
TARGETS = ("file outside", "dangling", "device")
# The name, where it lies and what the door does: "save fails" (Quit ends
# with run-time error 5) or "carries on" (Quit saves and ends with 0).
FILES = [
    ("TESKORN.DAT", "door", "save fails"),
    ("TESKORN.USR", "door", "save fails"),
    ("USERDOES.1", "ra", "carries on"),
]
# The outside file's contents: a whole record the door could load, so the
# door starts and reaches Quit as it would with a sysop's link.
OUTSIDE = {
    "TESKORN.DAT": linerfiles.wall([line("from outside", 12, "Mallory")]),
    "TESKORN.USR": linerfiles.writers([("Mallory", 99)]),
    "USERDOES.1": b"precious root-only text\r\n",
}


def snapshot(folder):
    """Every entry below folder: its kind, mode, owner and bytes."""
    seen = {}
    for top, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(top, name)
            st = os.lstat(path)
            data = None
            if stat.S_ISREG(st.st_mode):
                with open(path, "rb") as f:
                    data = f.read()
            elif stat.S_ISLNK(st.st_mode):
                data = os.readlink(path)
            seen[os.path.relpath(path, folder)] = (stat.S_IFMT(st.st_mode), st.st_mode & 0o7777,
                                                   st.st_uid, st.st_gid, data)
    return seen


def plain_file(path):
    """The bytes of a plain file under the name itself, never through a link."""
    if not os.path.lexists(path) or os.path.islink(path):
        return None
    with open(path, "rb") as f:
        return f.read()


class LinksInPlaceOfFiles(unittest.TestCase):
    def users(self):
        if os.geteuid() != 0:
            return ["self"]
        if not shutil.which("setpriv"):
            self.skipTest("running as root without setpriv")
        return ["root", "nobody"]

    def make_target(self, outside, target, name):
        if target == "file outside":
            path = os.path.join(outside, name + ".precious")
            with open(path, "wb") as f:
                f.write(OUTSIDE[name])
            os.chmod(path, 0o640)
            return path
        if target == "dangling":
            return os.path.join(outside, name + ".not-there")
        path = os.path.join(outside, "null")
        os.mknod(path, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
        return path

    def open_to(self, user, tmp, root):
        """The prefix that runs the door as user; for nobody the BBS's tree
        becomes its to write, the outside directory stays root's."""
        if user != "nobody":
            return []
        os.chmod(tmp, 0o755)
        for top, dirs, files in os.walk(root):
            os.chmod(top, 0o777)
            for f in files:
                path = os.path.join(top, f)
                if not os.path.islink(path):
                    os.chmod(path, 0o666)
        return ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups"]

    def run_case(self, name, where, outcome, target, user):
        with tempfile.TemporaryDirectory() as tmp:
            bbs = LinerBbs(os.path.join(tmp, "bbs"), wall=[line("kept", 7, "Ann")],
                           writers=[("Ann", 1)])
            outside = os.path.join(tmp, "outside")
            os.mkdir(outside, 0o755)
            folder = bbs.door_dir if where == "door" else bbs.bbs.ra_dir
            link = os.path.join(folder, name)
            if os.path.lexists(link):
                os.unlink(link)
            points_to = self.make_target(outside, target, name)
            os.symlink(points_to, link)
            prefix = self.open_to(user, tmp, bbs.bbs.root)
            outside_before = snapshot(outside)
            dat = os.path.join(bbs.door_dir, "TESKORN.DAT")
            usr = os.path.join(bbs.door_dir, "TESKORN.USR")
            data_before = plain_file(dat), plain_file(usr)

            with bbs.start(prefix=prefix) as run:
                run.wait_menu()
                code = run.quit()

            # The link, what it points to and the directory around it.
            self.assertEqual(snapshot(outside), outside_before)
            self.assertEqual(os.readlink(link), points_to)
            left = [n for n in os.listdir(folder) if n.startswith("." + name + ".")]
            self.assertEqual(left, [], "temporary files left beside the link")
            # The call went back to the BBS.
            self.assertEqual(len(bbs.bbs.read_exitinfo()), 2363)
            log = bbs.log()
            self.assertIn("%s is a link: not saved" % link, log)
            if outcome == "save fails":
                self.assertEqual(code, 5)
                self.assertRegex(log, r"Runtime error 5 at [0-9A-F]{4}:[0-9A-F]{4} within door")
                self.assertNotIn("LINER: Liner succesfully terminated.", log)
                self.assertEqual((plain_file(dat), plain_file(usr)), data_before)
            else:
                self.assertEqual(code, 0)
                self.assertIn("LINER: Liner succesfully terminated.", log)
                self.assertEqual(len(plain_file(dat)), linerfiles.WALL_SIZE)
                self.assertEqual(len(plain_file(usr)), linerfiles.WRITERS_SIZE)

    def test_each_file_as_each_kind_of_link(self):
        for user in self.users():
            for name, where, outcome in FILES:
                for target in TARGETS:
                    with self.subTest(user=user, file=name, link=target):
                        if target == "device" and os.geteuid() != 0:
                            self.skipTest("no right to make a device node of the test's own")
                        self.run_case(name, where, outcome, target, user)


if __name__ == "__main__":
    unittest.main()
