"""The layering check on small scratch trees: each bad include is reported
with its file and line, and the includes the layers may make pass."""

import pathlib
import tempfile
import unittest

import check_layers

# (file, its text, the reports expected as "file:line" prefixes)
CASES = [
    ("door/io/ok.cpp",
     '#include <string>\n#include "platform/platform.h"\n'
     '#include "textutil/textutil.h"\n#include "door/door.h"\n', []),
    ("textutil/up.cpp",
     '#include <vector>\n\n#include "door/door.h"\n', ["textutil/up.cpp:3"]),
    ("platform/up.h", '  #  include "textutil/textutil.h"\n', ["platform/up.h:1"]),
    ("door/side.cpp", '#include "formkit/formkit.h"\n', ["door/side.cpp:1"]),
    ("formkit/side.cpp", '#include "door/door.h"\n', ["formkit/side.cpp:1"]),
    ("linercfg/ok.cpp",
     '#include "formkit/formkit.h"\n#include "textutil/version.h"\n', []),
    ("liner/up.cpp", '#include "linercfg/linercfg.h"\n', ["liner/up.cpp:1"]),
    # The wall's library lies below the application and above the door.
    ("liner/app.cpp", '#include "liner/wall/wall.h"\n#include "door/door.h"\n', []),
    ("liner/wall/ok.cpp", '#include "liner/wall/wall.h"\n#include "door/door.h"\n', []),
    ("liner/wall/up.cpp", '#include "liner/liner.h"\n#include "liner/networks.h"\n',
     ["liner/wall/up.cpp:1", "liner/wall/up.cpp:2"]),
    ("tests/liner/w_test.cpp", '#include "liner/wall/wall.h"\n', []),
    ("door/inside.cpp", '#include "platform/console_internal.h"\n',
     ["door/inside.cpp:1"]),
    ("liner/inside.cpp", '#include "platform/fossil_line.h"\n',
     ["liner/inside.cpp:1"]),
    ("formkit/own.cpp", '#include "formkit/formkit_internal.h"\n', []),
    ("door/posix.cpp", '#include <cstdio>\n#include <unistd.h>\n',
     ["door/posix.cpp:2"]),
    ("liner/net.cpp",
     '#include <ini.h>\n#include <sys/socket.h>\n#include <netinet/in.h>\n',
     ["liner/net.cpp:2", "liner/net.cpp:3"]),
    ("formkit/curses.cpp", '#include <ncursesw/curses.h>\n', ["formkit/curses.cpp:1"]),
    ("platform/posix.cpp", '#include <unistd.h>\n', []),
    ("door/nowhere.cpp", '#include "other/thing.h"\n', ["door/nowhere.cpp:1"]),
    ("tests/door/t_test.cpp",
     '#include <unistd.h>\n#include "support/door_fixture.h"\n'
     '#include "door/door.h"\n#include "liner/liner.h"\n',
     ["tests/door/t_test.cpp:4"]),
    ("tests/platform/t_test.cpp", '#include "platform/fossil_line.h"\n', []),
    ("tests/tools/textutil_tool.cpp", '#include "door/door.h"\n',
     ["tests/tools/textutil_tool.cpp:1"]),
    ("tests/tools/note.txt", '#include "liner/liner.h"\n', []),
    ("door/io/across.cpp",
     '#include "door/door_internal.h"\n#include "door/call/ra_records.h"\n'
     '#include "door/call/call_internal.h"\n',
     ["door/io/across.cpp:2", "door/io/across.cpp:3"]),
    ("door/call/back.cpp",
     '#include "door/call/ra_records.h"\n#include "door/door_internal.h"\n', []),
    ("door/door.h", '#include "door/call/ra_records.h"\n', ["door/door.h:1"]),
    ("door/state.cpp", '#include "door/call/ra_records.h"\n', []),
    ("door/iox/near.cpp", '#include "door/call/ra_records.h"\n', []),
    ("tests/door/io_test.cpp", '#include "door/call/ra_records.h"\n', []),
    ("liner/store/ok.cpp",
     '#include <sqlite3.h>\n#include "liner/store/store.h"\n'
     '#include "textutil/textutil.h"\n#include "platform/platform.h"\n', []),
    ("liner/store/up.cpp",
     '#include "liner/liner.h"\n#include "door/door.h"\n'
     '#include "liner/wall/wall.h"\n',
     ["liner/store/up.cpp:1", "liner/store/up.cpp:2", "liner/store/up.cpp:3"]),
    ("liner/store/posix.cpp", '#include <unistd.h>\n', ["liner/store/posix.cpp:1"]),
    ("liner/uses_store.cpp", '#include "liner/store/store.h"\n', []),
    ("formkit/side_store.cpp", '#include "liner/store/store.h"\n',
     ["formkit/side_store.cpp:1"]),
    ("door/up_store.cpp", '#include "liner/store/store.h"\n', ["door/up_store.cpp:1"]),
    ("liner/outside.cpp", '#include "liner/store/store_internal.h"\n',
     ["liner/outside.cpp:1"]),
    ("tests/liner/store/s_test.cpp",
     '#include <sys/wait.h>\n#include "liner/store/store_internal.h"\n'
     '#include "liner/liner.h"\n',
     ["tests/liner/store/s_test.cpp:3"]),
    # The networks inside liner/: below the application, beside each other.
    ("liner/net/ibol/ok.cpp",
     '#include "liner/net/network.h"\n#include "liner/net/ftn/ftn.h"\n'
     '#include "door/door.h"\n#include "liner/net/ibol/ibol.h"\n', []),
    ("liner/net/ibol/up.cpp", '#include "liner/liner.h"\n', ["liner/net/ibol/up.cpp:1"]),
    ("liner/net/ftn/side.cpp",
     '#include "platform/platform.h"\n#include "liner/net/ibol/ibol.h"\n'
     '#include "door/door.h"\n', ["liner/net/ftn/side.cpp:2", "liner/net/ftn/side.cpp:3"]),
    ("liner/net/seam.h", '#include <string>\n#include "liner/net/ftn/ftn.h"\n',
     ["liner/net/seam.h:2"]),
    ("liner/net/hub/new.cpp", '#include "door/door.h"\n', ["liner/net/hub/new.cpp:1"]),
    ("liner/net/hub/ok.cpp",
     '#include <nlohmann/json.hpp>\n#include "liner/net/network.h"\n'
     '#include "platform/tcp_client.h"\n#include "liner/net/hub/hub.h"\n', []),
    # The hub takes text helpers from textutil, as IBOL does; the wall, the
    # door, another network and raw sockets stay out of its reach.
    ("liner/net/hub/side.cpp",
     '#include "liner/net/ibol/ibol.h"\n#include "textutil/textutil.h"\n'
     '#include <sys/socket.h>\n#include "liner/wall/wall.h"\n',
     ["liner/net/hub/side.cpp:1", "liner/net/hub/side.cpp:3", "liner/net/hub/side.cpp:4"]),
    ("liner/net/ibol/side.cpp", '#include "liner/net/hub/hub.h"\n',
     ["liner/net/ibol/side.cpp:1"]),
    ("liner/hub_side.cpp", '#include "liner/net/hub/hub.h"\n', []),
    ("liner/door_side.cpp",
     '#include "liner/net/ibol/ibol.h"\n#include "liner/net/network.h"\n', []),
    # The wall and the networks know nothing of each other: the door's side
    # (liner/) joins them.
    ("liner/wall/net.cpp", '#include "liner/net/network.h"\n', ["liner/wall/net.cpp:1"]),
    ("liner/net/ibol/wall.cpp",
     '#include "liner/wall/wall.h"\n#include "liner/store/store.h"\n',
     ["liner/net/ibol/wall.cpp:1", "liner/net/ibol/wall.cpp:2"]),
    ("tests/liner/net/ibol/t_test.cpp",
     '#include "liner/net/ibol/ibol.h"\n#include "liner/liner.h"\n',
     ["tests/liner/net/ibol/t_test.cpp:2"]),
]


class LayeringTest(unittest.TestCase):
    def test_each_include_reported_at_its_line(self):
        with tempfile.TemporaryDirectory() as scratch:
            root = pathlib.Path(scratch)
            for name, text, _ in CASES:
                (root / name).parent.mkdir(parents=True, exist_ok=True)
                (root / name).write_text(text)
            reports = check_layers.check_tree(root)
            for name, _, expected in CASES:
                with self.subTest(name=name):
                    got = [r.split(": ", 1)[0] for r in reports
                           if r.startswith(name + ":")]
                    self.assertEqual(got, expected)
            self.assertEqual(check_layers.main(["check", str(root)]), 1)

    def test_clean_tree_passes(self):
        with tempfile.TemporaryDirectory() as scratch:
            root = pathlib.Path(scratch)
            (root / "door").mkdir()
            (root / "door" / "a.cpp").write_text('#include "platform/platform.h"\n')
            self.assertEqual(check_layers.main(["check", str(root)]), 0)


if __name__ == "__main__":
    unittest.main()
