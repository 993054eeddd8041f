"""Writers (and a few readers) for the Remote Access files a door is handed.

Tests use this module to lay out a sample BBS in a temporary directory and to
look at what the door wrote back. Every record is built as a bytearray and
its fields are put at their offsets, little-endian, texts as a length byte
followed by room for their characters (``text[n]`` = n + 1 bytes).

Field helpers (work on any bytearray):
    put_byte(buf, at, v)   put_word(buf, at, v)   put_long(buf, at, v)
    put_text(buf, at, n, s)        s: str (latin-1/cp437 bytes) or bytes
    get_byte / get_word / get_int / get_long(buf, at)
    get_text(buf, at, n=255) -> bytes

Records (keyword arguments are optional; unknown keywords raise TypeError):
    exitinfo(filler=0, **fields) -> bytearray(2363)
        fields: line_speed, total_calls, last_caller, user_name, location,
        handle, comment, data_phone, voice_phone, last_time, last_date,
        attribute, attribute2, ansi (sets/clears bit 3 of attribute),
        avatar (bit 1 of attribute2), flags_a..flags_d, credit, msgs_posted,
        security, no_calls, uploads, downloads, uploads_k, downloads_k,
        minutes_used, screen_length, group, first_date, birth_date,
        sub_date, language, date_format, event_status, event_start,
        event_errorlevel, time_left, user_rec_num, times_paged,
        download_limit, time_of_creation, want_chat, error_free,
        sysop_next, emsi_session, emsi_requests, emsi_software,
        status_page, rip.
        ``filler`` fills every byte first, so a test can tell which bytes
        the door touched (use a non-zero filler and then set the fields).
    config_ra(size=6331, **fields) -> bytearray
        fields: version (default 0x0200), page_start / page_end (list of 7
        "HH:MM", Sunday first), text_path, msgbase_path, sys_path,
        system_name, log_file, direct_write, snow_check, ctrl_x,
        status_fore, status_back, chat_fore, chat_back, multi_node,
        short_log, alt_f (list of up to 10 texts), swap_shell,
        semaphore_path. ``size`` cuts (or pads) the record.
    modem_ra(size=1159, send_break=False, error_free_label="")
    dorinfo1(port=1, sysop="SYSOP", bbs="SAMPLE BBS") -> bytes
        four CR LF lines plus the rest of a usual drop file; the fourth line
        is "COM<port>" (port 0 for a local call).
    useron_record(name, line, handle="", city="", filler=0) -> bytearray(214)
    useron(records) -> bytes   records: list of useron_record() or tuples
                               (name, line[, handle[, city]])
    limits_record(security, minutes, limits=None, other=0, local=0)
        limits: {speed: kilobytes} for 300 .. 19200 bps -> bytearray(80)
    limits_ra(records) -> bytes
    language_record(name, ral_path, menu_path="") -> bytearray(466)
    language_ra(records) -> bytes  records: language_record() or tuples
    ral(texts) -> bytes            texts: list of bytes/str (colour 0) or
                                   (colour, text) pairs; text k is texts[k-1]
    ral_index_word(pos) -> int     an index word v with v - v // 256 == pos
    pagestat(n) -> bytes           b"<n>\\r\\n"

Sample layout:
    SampleBbs(root, multi_node=True, **options)
        Creates root/RA (the system directory, named in CONFIG.RA and in
        the RA environment variable) and root/NODE1 (the start-up directory
        the BBS starts the door in) and writes CONFIG.RA, MODEM.RA,
        USERON.BBS, LIMITS.RA, LANGUAGE.RA and ENGLISH.RAL to the system
        directory and EXITINFO.BBS and DORINFO1.DEF to the node directory
        (multi-node on) or the system directory (off).
        options: config={...} (config_ra fields), exitinfo={...},
        modem={...}, useron=[...], limits=[...], languages=[...],
        ral_texts=[...], port=0 (DORINFO1.DEF), node=1 (the caller's line
        in USERON.BBS).
        Attributes: root, ra_dir, node_dir, exitinfo_path, dorinfo_path,
        log_path (RA.LOG in the system directory, named in CONFIG.RA).
        env(**extra) -> dict for subprocess: RA set, DOOR_CONSOLE=none and
        no FOSSIL_COM<n> unless given in extra. path(name, where),
        write(name, data, where="ra"|"node") -> path, read_exitinfo().
        find(name, where="ra") -> the path of the entry whose name matches
        ignoring case, or None (the door writes names in its own spelling,
        e.g. "UserDoes.12", and finds existing files in any case).
        The door is started with cwd=node_dir.
"""

import os
import struct

EXITINFO_SIZE = 2363
CONFIG_SIZE = 6331
MODEM_SIZE = 1159
USERON_SIZE = 214
LIMITS_SIZE = 80
LANGUAGE_SIZE = 466

# EXITINFO.BBS offsets: (offset, kind, text width)
EXITINFO_FIELDS = {
    "line_speed": (0, "word"),
    "total_calls": (2, "long"),
    "last_caller": (6, "text", 35),
    "user_name": (241, "text", 35),
    "location": (277, "text", 25),
    "address1": (354, "text", 50),
    "address2": (405, "text", 50),
    "address3": (456, "text", 50),
    "handle": (507, "text", 35),
    "comment": (543, "text", 80),
    "data_phone": (628, "text", 15),
    "voice_phone": (644, "text", 15),
    "last_time": (660, "text", 5),
    "last_date": (666, "text", 8),
    "attribute": (675, "byte"),
    "attribute2": (676, "byte"),
    "flags_a": (677, "byte"),
    "flags_b": (678, "byte"),
    "flags_c": (679, "byte"),
    "flags_d": (680, "byte"),
    "credit": (681, "long"),
    "msgs_posted": (689, "word"),
    "security": (691, "word"),
    "last_read": (693, "long"),
    "no_calls": (697, "long"),
    "uploads": (701, "long"),
    "downloads": (705, "long"),
    "uploads_k": (709, "long"),
    "downloads_k": (713, "long"),
    "minutes_used": (721, "int"),
    "screen_length": (723, "word"),
    "group": (726, "word"),
    "first_date": (1128, "text", 8),
    "birth_date": (1137, "text", 8),
    "sub_date": (1146, "text", 8),
    "language": (1156, "byte"),
    "date_format": (1157, "byte"),
    "forward_to": (1158, "text", 35),
    "msg_area": (1194, "word"),
    "file_area": (1196, "word"),
    "protocol": (1198, "byte"),
    "file_group": (1199, "word"),
    "sex": (1202, "byte"),
    "msg_group": (1207, "word"),
    "event_status": (1257, "byte"),
    "event_start": (1258, "text", 5),
    "event_errorlevel": (1264, "byte"),
    "time_left": (1293, "word"),
    "user_rec_num": (1299, "int"),
    "times_paged": (1303, "word"),
    "download_limit": (1305, "word"),
    "time_of_creation": (1307, "text", 5),
    "want_chat": (1317, "byte"),
    "error_free": (1971, "byte"),
    "sysop_next": (1972, "byte"),
    "emsi_session": (1973, "byte"),
    "emsi_requests": (2097, "text", 40),
    "emsi_software": (2138, "text", 40),
    "status_page": (2263, "byte"),
    "rip": (2276, "byte"),
}

CONFIG_FIELDS = {
    "version": (0, "word"),
    "text_path": (812, "text", 60),
    "msgbase_path": (995, "text", 60),
    "sys_path": (1056, "text", 60),
    "system_name": (1258, "text", 60),
    "log_file": (1410, "text", 60),
    "direct_write": (1475, "byte"),
    "snow_check": (1476, "byte"),
    "ctrl_x": (1496, "byte"),
    "status_fore": (1524, "byte"),
    "status_back": (1525, "byte"),
    "chat_fore": (1528, "byte"),
    "chat_back": (1529, "byte"),
    "multi_node": (1538, "byte"),
    "short_log": (1547, "byte"),
    "swap_shell": (3026, "byte"),
    "semaphore_path": (3027, "text", 60),
}
CONFIG_PAGE_START = 595
CONFIG_PAGE_END = 637
CONFIG_ALT_F = 1552

MODEM_SEND_BREAK = 10
MODEM_ERROR_FREE = 843


def _bytes(s):
    if isinstance(s, (bytes, bytearray)):
        return bytes(s)
    return str(s).encode("cp437")


def put_byte(buf, at, v):
    buf[at] = int(v) & 0xFF


def put_word(buf, at, v):
    struct.pack_into("<H", buf, at, int(v) & 0xFFFF)


def put_int(buf, at, v):
    struct.pack_into("<h", buf, at, int(v))


def put_long(buf, at, v):
    struct.pack_into("<I", buf, at, int(v) & 0xFFFFFFFF)


def put_text(buf, at, n, s):
    """Length byte and characters; the bytes behind the text keep their value."""
    b = _bytes(s)[:n]
    buf[at] = len(b)
    buf[at + 1:at + 1 + len(b)] = b


def get_byte(buf, at):
    return buf[at]


def get_word(buf, at):
    return struct.unpack_from("<H", buf, at)[0]


def get_int(buf, at):
    return struct.unpack_from("<h", buf, at)[0]


def get_long(buf, at):
    return struct.unpack_from("<I", buf, at)[0]


def get_text(buf, at, n=255):
    length = min(buf[at], n)
    return bytes(buf[at + 1:at + 1 + length])


def _put_fields(buf, table, fields):
    for name, value in fields.items():
        if name not in table:
            raise TypeError("unknown field %r" % name)
        spec = table[name]
        at, kind = spec[0], spec[1]
        if kind == "byte":
            put_byte(buf, at, 1 if value is True else (0 if value is False else value))
        elif kind == "word":
            put_word(buf, at, value)
        elif kind == "int":
            put_int(buf, at, value)
        elif kind == "long":
            put_long(buf, at, value)
        else:
            put_text(buf, at, spec[2], value)


def exitinfo(filler=0, **fields):
    buf = bytearray([filler & 0xFF]) * EXITINFO_SIZE
    ansi = fields.pop("ansi", None)
    avatar = fields.pop("avatar", None)
    _put_fields(buf, EXITINFO_FIELDS, fields)
    if ansi is not None:
        buf[675] = (buf[675] | 0x08) if ansi else (buf[675] & ~0x08 & 0xFF)
    if avatar is not None:
        buf[676] = (buf[676] | 0x02) if avatar else (buf[676] & ~0x02 & 0xFF)
    return buf


def config_ra(size=CONFIG_SIZE, **fields):
    buf = bytearray(CONFIG_SIZE)
    fields.setdefault("version", 0x0200)
    page_start = fields.pop("page_start", None)
    page_end = fields.pop("page_end", None)
    alt_f = fields.pop("alt_f", None)
    _put_fields(buf, CONFIG_FIELDS, fields)
    for base, times in ((CONFIG_PAGE_START, page_start), (CONFIG_PAGE_END, page_end)):
        for i, t in enumerate(times or []):
            put_text(buf, base + 6 * i, 5, t)
    for i, t in enumerate(alt_f or []):
        put_text(buf, CONFIG_ALT_F + 61 * i, 60, t)
    if size <= CONFIG_SIZE:
        return buf[:size]
    return buf + bytearray(size - CONFIG_SIZE)


def modem_ra(size=MODEM_SIZE, send_break=False, error_free_label=""):
    buf = bytearray(MODEM_SIZE)
    put_byte(buf, MODEM_SEND_BREAK, 1 if send_break else 0)
    put_text(buf, MODEM_ERROR_FREE, 15, error_free_label)
    return buf[:size]


def dorinfo1(port=1, sysop="SYSOP", bbs="SAMPLE BBS"):
    lines = [bbs, sysop, "", "COM%d" % port, "0 BAUD,N,8,1", "0", "JOHN", "DOE",
             "SOMEWHERE", "1", "100", "60", "-1"]
    return ("\r\n".join(lines) + "\r\n").encode("cp437")


def useron_record(name, line, handle="", city="", filler=0):
    buf = bytearray([filler & 0xFF]) * USERON_SIZE
    put_text(buf, 0, 35, name)
    put_text(buf, 36, 35, handle)
    put_byte(buf, 72, line)
    put_text(buf, 75, 25, city)
    return buf


def useron(records):
    out = bytearray()
    for r in records:
        out += r if isinstance(r, (bytes, bytearray)) else useron_record(*r)
    return bytes(out)


LIMIT_SPEEDS = (300, 1200, 2400, 4800, 7200, 9600, 12000, 14400, 16800, 19200)


def limits_record(security, minutes, limits=None, other=0, local=0):
    buf = bytearray(LIMITS_SIZE)
    put_word(buf, 0, security)
    put_word(buf, 2, minutes)
    for i, speed in enumerate(LIMIT_SPEEDS):
        put_word(buf, 4 + 2 * i, (limits or {}).get(speed, 0))
    put_word(buf, 24, other)
    put_word(buf, 26, local)
    return buf


def limits_ra(records):
    out = bytearray()
    for r in records:
        out += r if isinstance(r, (bytes, bytearray)) else limits_record(*r)
    return bytes(out)


def language_record(name, ral_path, menu_path=""):
    buf = bytearray(LANGUAGE_SIZE)
    put_text(buf, 0, 20, name)
    put_text(buf, 22, 60, ral_path)
    put_text(buf, 144, 60, menu_path)
    return buf


def language_ra(records):
    out = bytearray()
    for r in records:
        out += r if isinstance(r, (bytes, bytearray)) else language_record(*r)
    return bytes(out)


def ral_index_word(pos):
    for v in range(pos, min(pos + pos // 255 + 2, 0x10000)):
        if v - v // 256 == pos:
            return v
    raise ValueError("no index word names position %d" % pos)


def ral(texts):
    """A .RAL file: count, index words, then colour byte + text per entry."""
    entries = []
    for t in texts:
        colour, body = (t if isinstance(t, tuple) else (0, t))
        entries.append(bytes([colour & 0xFF]) + _bytes(body))
    n = len(entries)
    pos = 2 + 2 * n
    index = []
    body = bytearray()
    for e in entries:
        index.append(ral_index_word(pos))
        body += e
        pos += len(e)
    return struct.pack("<H", n) + b"".join(struct.pack("<H", v) for v in index) + bytes(body)


def pagestat(n):
    return ("%s\r\n" % n).encode("ascii")


class SampleBbs:
    """A whole BBS on disk: system directory, node directory and drop files."""

    def __init__(self, root, multi_node=True, config=None, exitinfo=None,
                 modem=None, useron=None, limits=None, languages=None,
                 ral_texts=None, port=0, node=1):
        self.root = os.path.abspath(root)
        self.ra_dir = os.path.join(self.root, "RA")
        self.node_dir = os.path.join(self.root, "NODE%d" % node)
        os.makedirs(self.ra_dir, exist_ok=True)
        os.makedirs(self.node_dir, exist_ok=True)
        self.multi_node = multi_node
        self.log_path = os.path.join(self.ra_dir, "RA.LOG")
        cfg = dict(sys_path=self.ra_dir + "/", log_file=self.log_path,
                   multi_node=multi_node, system_name="Sample BBS",
                   status_fore=0, status_back=3, chat_fore=15, chat_back=4)
        cfg.update(config or {})
        ei = dict(line_speed=0, user_name="John Doe", handle="JD",
                  location="Somewhere", ansi=True, security=100, time_left=60,
                  minutes_used=5, status_page=1, language=1, date_format=4,
                  screen_length=24, last_caller="Jane Roe")
        ei.update(exitinfo or {})
        self.write("CONFIG.RA", config_ra(**cfg))
        self.write("MODEM.RA", modem_ra(**(modem or {})))
        self.write("USERON.BBS", globals()["useron"](
            useron if useron is not None else [(ei["user_name"], node, ei.get("handle", ""), "")]))
        self.write("LIMITS.RA", limits_ra(limits if limits is not None else
                                          [(100, 90, {}, 1000, 5000)]))
        self.write("LANGUAGE.RA", language_ra(
            languages if languages is not None else
            [("English", os.path.join(self.ra_dir, "ENGLISH.RAL"), "")]))
        self.write("ENGLISH.RAL", ral(ral_texts if ral_texts is not None else ["Y Yes", "N No"]))
        drop = "node" if multi_node else "ra"
        self.exitinfo_path = self.write("EXITINFO.BBS", globals()["exitinfo"](**ei), drop)
        self.dorinfo_path = self.write("DORINFO1.DEF", dorinfo1(port), drop)

    def path(self, name, where="ra"):
        return os.path.join(self.ra_dir if where == "ra" else self.node_dir, name)

    def write(self, name, data, where="ra"):
        p = self.path(name, where)
        with open(p, "wb") as f:
            f.write(bytes(data))
        return p

    def find(self, name, where="ra"):
        d = self.ra_dir if where == "ra" else self.node_dir
        for entry in os.listdir(d):
            if entry.upper() == name.upper():
                return os.path.join(d, entry)
        return None

    def read_exitinfo(self):
        with open(self.exitinfo_path, "rb") as f:
            return f.read()

    def env(self, **extra):
        e = {k: v for k, v in os.environ.items() if not k.startswith("FOSSIL_COM")}
        e["RA"] = self.ra_dir
        e["DOOR_CONSOLE"] = "none"
        e.update(extra)
        return e
