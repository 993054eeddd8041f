#!/usr/bin/env python3
"""The include rules of the source tree, checked file by file.

Each top-level folder is one layer and may include only itself and the
layers below it, as its CMakeLists links them; a folder with a library of
its own inside a layer (liner/wall) is a layer of its own:

    platform <- textutil <- door <- liner/wall <- liner
                textutil <- liner/store <- liner/wall
                textutil <- formkit <- linercfg

liner/store/ is the wall's store: it knows nothing of the door or of the
liner's own headers, and the wall's files room and the liner use it.

Inside liner/, each network is a layer of its own below the application,
beside the others, with the seam they share below them all:

    liner/net (network.h) <- liner/net/ibol <- liner
    liner/net/ftn         <- liner/net/ibol
    liner/net (network.h) <- liner/net/hub  <- liner

A file belongs to the longest layer name its path starts with, and an
include to the layer of the longest name its target starts with. The hub
reaches the machine (its TCP client) through platform/ alone, takes its
text helpers from textutil/, and nothing of the door's. A new network's folder gets its own line below; until then
it follows the seam's rules and may include nothing but the seam.

Three more rules keep the layers' insides inside:
- a header named *_internal.h, and platform/fossil_line.h, belong to their
  layer: only that layer's sources and its tests include them;
- above platform/ nothing includes a header of the operating system or the
  terminal library (POSIX, Linux, sockets, ncurses): the machine is reached
  through platform/ alone; the C++ library's headers and other libraries'
  are fine;
- inside door/, the terminals' half (door/io) includes nothing of the
  call's half (door/call), and neither do door.h and door_internal.h,
  which door/io includes: what it needs of the call comes through them.

Tests follow the layer they test: tests/<layer>/ and tests/tools/<layer>_*
may include what <layer> may, and the test support under tests/; their
fixtures may use the system's headers.

Usage: check_layers.py [SOURCE_DIR]. Every bad include is printed as
file:line: reason, and the exit status is 1 if there was one.
"""

import pathlib
import re
import sys

# What each layer may include, itself among them.
ALLOWED = {
    "platform": {"platform"},
    "textutil": {"textutil", "platform"},
    "door": {"door", "textutil", "platform"},
    "liner/store": {"liner/store", "textutil", "platform"},
    "liner/wall": {"liner/wall", "liner/store", "door", "textutil", "platform"},
    "liner/net": {"liner/net"},
    "liner/net/ftn": {"liner/net/ftn", "textutil", "platform"},
    "liner/net/ibol": {"liner/net/ibol", "liner/net", "liner/net/ftn", "door", "textutil",
                       "platform"},
    "liner/net/hub": {"liner/net/hub", "liner/net", "textutil", "platform"},
    "liner": {"liner", "liner/wall", "liner/store", "liner/net", "liner/net/ibol",
              "liner/net/ftn", "liner/net/hub", "door", "textutil", "platform"},
    "formkit": {"formkit", "textutil", "platform"},
    "linercfg": {"linercfg", "formkit", "textutil", "platform"},
}

# Headers that only their own layer (and its tests) includes, beside the
# *_internal.h ones.
LAYER_PRIVATE = {"platform/fossil_line.h"}

# Folders (or single headers) of a layer's sources and the folders of the
# same layer that they may not include: door/io, and the door's headers
# that door/io includes, which would otherwise carry door/call into it.
FOLDER_FORBIDDEN = {
    "door/io/": ("door/call/",),
    "door/door.h": ("door/call/",),
    "door/door_internal.h": ("door/call/",),
}

# The machine's headers: folders of them, and single ones.
SYSTEM_FOLDERS = ("sys/", "netinet/", "arpa/", "net/", "linux/", "asm/", "bits/",
                  "ncursesw/", "ncurses/")
SYSTEM_HEADERS = {
    "unistd.h", "fcntl.h", "poll.h", "signal.h", "termios.h", "pthread.h", "dirent.h",
    "netdb.h", "pwd.h", "grp.h", "dlfcn.h", "spawn.h", "sched.h", "semaphore.h", "pty.h",
    "utmp.h", "syslog.h", "glob.h", "fnmatch.h", "wordexp.h", "errno.h", "time.h",
    "locale.h", "langinfo.h", "iconv.h", "ifaddrs.h", "mqueue.h", "aio.h", "libgen.h",
    "curses.h", "ncurses.h", "term.h", "termcap.h", "panel.h", "utime.h", "ftw.h",
    "stdlib.h", "stdio.h", "string.h", "strings.h",
}

SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def layer_named(path):
    """The layer a path (a file or an include) lies in: the longest layer
    folder it starts with, or None."""
    parts = pathlib.PurePosixPath(path).parts
    for n in range(len(parts) - 1, 0, -1):
        name = "/".join(parts[:n])
        if name in ALLOWED:
            return name
    return None


def layer_of(relative):
    """The layer whose rules a file follows, and whether it is a test."""
    parts = relative.parts
    layer = layer_named(relative.as_posix())
    if layer is not None:
        return layer, False
    if parts[0] == "tests" and len(parts) > 2:
        layer = layer_named("/".join(parts[1:]))
        if layer is not None:
            return layer, True
        if parts[1] == "tools":
            layer = parts[2].split("_", 1)[0]
            if layer in ALLOWED:
                return layer, True
    return None, False


def is_system_header(target):
    return target in SYSTEM_HEADERS or target.startswith(SYSTEM_FOLDERS)


def is_layer_private(target):
    return target in LAYER_PRIVATE or target.endswith("_internal.h")


def folder_problems(relative, target, where):
    """The includes a folder of a layer may not make of another one."""
    source = relative.as_posix()
    problems = []
    for folder, forbidden in FOLDER_FORBIDDEN.items():
        if not source.startswith(folder):
            continue
        for other in forbidden:
            if target.startswith(other):
                problems.append(f'{where}: {folder.rstrip("/")} includes '
                                f'"{target}" from {other.rstrip("/")}')
    return problems


def check_file(path, relative):
    layer, is_test = layer_of(relative)
    if layer is None:
        return []
    problems = []
    text = path.read_text(encoding="utf-8", errors="replace")
    for number, line in enumerate(text.splitlines(), 1):
        match = INCLUDE.match(line)
        if not match:
            continue
        kind, target = match.groups()
        where = f"{relative}:{number}"
        if kind == "<":
            if not is_test and layer != "platform" and is_system_header(target):
                problems.append(f"{where}: <{target}> is a system header; "
                                f"above platform/ the machine is reached "
                                f"through platform/platform.h")
            continue
        first = layer_named(target)
        if first is None:
            if not is_test:
                problems.append(f'{where}: "{target}" is not a header of '
                                f"any layer")
            continue  # test support, found through the tests' own folder
        if first not in ALLOWED[layer]:
            problems.append(f'{where}: {layer} includes "{target}" from '
                            f"{first}, which is not below it")
        elif is_layer_private(target) and first != layer:
            problems.append(f'{where}: "{target}" is inside {first}; '
                            f"{layer} may not include it")
        elif not is_test:
            problems.extend(folder_problems(relative, target, where))
    return problems


def check_tree(root):
    root = pathlib.Path(root)
    problems = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        relative = path.relative_to(root)
        if relative.parts[0].startswith("build"):
            continue
        problems.extend(check_file(path, relative))
    return problems


def main(argv):
    root = argv[1] if len(argv) > 1 else pathlib.Path(__file__).parents[2]
    problems = check_tree(root)
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) break the layering")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
