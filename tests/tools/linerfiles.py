"""Builders and readers for the liner's own files, for tests and the sample.

    config(**fields) -> bytes(44)        TESKORN.CFG; fields by name below,
                                         unnamed bytes 0
    SAMPLE_CONFIG                        the sample door's values (a dict)
    line(text=b"", colours=7, author=b"", filler=None) -> bytearray(156)
        one wall line: cells of text, colours a number or a list (one per
        character), empty cells 255/0; filler, when given, fills the record
        first (abort leaves a line of 255s)
    wall(lines) -> bytes(3276)           lines: line() records or texts;
                                         the rest empty lines
    wall_lines(data) -> list of 21 (author, text, colours)
    writers(entries) -> bytes(64600)     entries: (name, count) pairs
    writer_entries(data) -> list of (name, count) for the entries in use
    times(seconds) -> bytes(168)         TESKORN.TIM: one time per wall line
                                         (seconds since 1970, 0 unknown)
    wall_times(data) -> list of 21 ints

Texts are bytes of code page 437 or str (encoded as cp437).
"""

import struct

CONFIG_SIZE = 44
LINE_SIZE = 156
WALL_LINES = 21
CELLS = 60
WALL_SIZE = WALL_LINES * LINE_SIZE
TIMES_SIZE = WALL_LINES * 8
ENTRY_SIZE = 38
ENTRIES = 1700
WRITERS_SIZE = ENTRIES * ENTRY_SIZE
EMPTY = 255
ANONYMOUS = b"A Lame Anonymous Coward"

CONFIG_FIELDS = {
    "max_lines": 0, "line_length": 1, "default_color": 2,
    "text_normal_fg": 3, "text_normal_bg": 4, "text_disabled_fg": 5, "text_disabled_bg": 6,
    "menu_normal_fg": 7, "menu_normal_bg": 8, "menu_disabled_fg": 9, "menu_disabled_bg": 10,
    "menu_x": 11, "menu_y": 12, "lines_x": 13, "lines_y": 14, "top_ten_x": 15, "top_ten_y": 16,
    "color_bar_x": 19, "color_bar_y": 20, "center_text": 21,
    "edit_fg": 22, "edit_bg": 23, "edit_char": 24,
}

SAMPLE_CONFIG = dict(
    max_lines=15, line_length=50, default_color=11,
    text_normal_fg=7, text_normal_bg=0, text_disabled_fg=8, text_disabled_bg=0,
    menu_normal_fg=15, menu_normal_bg=1, menu_disabled_fg=8, menu_disabled_bg=1,
    menu_x=58, menu_y=7, lines_x=3, lines_y=7, top_ten_x=57, top_ten_y=15,
    color_bar_x=2, color_bar_y=23, center_text=1, edit_fg=8, edit_bg=0, edit_char=250)


def _b(s):
    return s.encode("cp437") if isinstance(s, str) else bytes(s)


def config(**fields):
    rec = bytearray(CONFIG_SIZE)
    for name, value in fields.items():
        rec[CONFIG_FIELDS[name]] = value
    return bytes(rec)


def line(text=b"", colours=7, author=b"", filler=None):
    text, author = _b(text), _b(author)
    rec = bytearray([filler] * LINE_SIZE) if filler is not None else bytearray(LINE_SIZE)
    if filler is None:
        for j in range(CELLS):
            rec[36 + 2 * j] = EMPTY
    if author or filler is None:
        rec[0] = len(author)
        rec[1:1 + len(author)] = author
    for j, ch in enumerate(text):
        rec[36 + 2 * j] = ch
        rec[37 + 2 * j] = colours[j] if isinstance(colours, (list, tuple)) else colours
    return rec


def wall(lines=()):
    data = bytearray()
    for item in lines:
        data += item if isinstance(item, (bytes, bytearray)) and len(item) == LINE_SIZE \
            else line(item, author=b"Someone")
    while len(data) < WALL_SIZE:
        data += line()
    return bytes(data)


def wall_lines(data):
    out = []
    for i in range(WALL_LINES):
        rec = data[i * LINE_SIZE:(i + 1) * LINE_SIZE]
        author = bytes(rec[1:1 + min(rec[0], 35)])
        text, colours = bytearray(), []
        for j in range(CELLS):
            ch = rec[36 + 2 * j]
            if ch != EMPTY:
                text.append(ch)
                colours.append(rec[37 + 2 * j])
        out.append((author, bytes(text), colours))
    return out


def writers(entries=()):
    data = bytearray(WRITERS_SIZE)
    for i, (name, count) in enumerate(entries):
        name = _b(name)
        data[i * ENTRY_SIZE] = len(name)
        data[i * ENTRY_SIZE + 1:i * ENTRY_SIZE + 1 + len(name)] = name
        data[i * ENTRY_SIZE + 36:i * ENTRY_SIZE + 38] = struct.pack("<H", count)
    return bytes(data)


def writer_entries(data):
    out = []
    for i in range(ENTRIES):
        n = data[i * ENTRY_SIZE]
        if n:
            name = bytes(data[i * ENTRY_SIZE + 1:i * ENTRY_SIZE + 1 + min(n, 35)])
            out.append((name, struct.unpack_from("<H", data, i * ENTRY_SIZE + 36)[0]))
    return out


def times(seconds=()):
    seconds = list(seconds) + [0] * (WALL_LINES - len(seconds))
    return struct.pack("<21q", *seconds)


def wall_times(data):
    return list(struct.unpack("<21q", data))
