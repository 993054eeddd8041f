"""FidoNet test tooling: a real tosser (Debian's crashmail) in a scratch
directory, and independent Python readers and writers of the two file
formats the door deals in.

- Crashmail(root, ...): a crashmail configuration under `root` with the
  board's address (its AKA), the door's address and the hub (both NODEs),
  the echo FSX_DAT as a JAM area exported to the hub and to the door, a BAD
  area, an inbound tossed without security, and the outbound where the
  packets for the hub land. toss() tosses a directory (or the inbound),
  packets_for(address) reads what was forwarded, jam() reads the area's base,
  pack() deletes old messages and renumbers the base.
- write_packet() / Message: a type-2+ packet with any header fields, any body
  bytes, any number of messages.
- read_packet(): a type-2 / 2+ packet back into its header and messages.
- read_jam(): a JAM base back into its messages with every subfield.

Everything here is written from the public descriptions of the formats
(FTS-0001, FSC-0039, FSC-0048 and the JAM layout), not from any program.
"""

import dataclasses
import glob
import os
import re
import shutil
import struct
import subprocess
import time

CRASHMAIL = shutil.which("crashmail") or "/usr/bin/crashmail"
CRASHMAINT = shutil.which("crashmaint") or "/usr/bin/crashmaint"

MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun",
          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]


def require_crashmail():
    """Raises with a clear message when the tosser is not installed (the
    tests need it: `make test` installs it through `make deps`)."""
    if not os.path.exists(CRASHMAIL) or not os.path.exists(CRASHMAINT):
        raise RuntimeError(
            "crashmail is not installed (needed by the FTN tests): run "
            "`make deps` as root, or `apt-get install crashmail`")


# --- Addresses -------------------------------------------------------------

_ADDRESS = re.compile(r"^(\d+):(\d+)/(\d+)(?:\.(\d+))?(?:@\S+)?$")


def parse_address(text):
    """'21:1/210.1' -> (21, 1, 210, 1); '21:1/100' -> (21, 1, 100, 0)."""
    m = _ADDRESS.match(text)
    if not m:
        raise ValueError("bad address %r" % text)
    return tuple(int(g or 0) for g in m.groups())


def format_address(addr):
    zone, net, node, point = addr
    return "%d:%d/%d" % (zone, net, node) + (".%d" % point if point else "")


# --- Packets ---------------------------------------------------------------

def fts_date(t=None):
    """The packed message's 20-byte date text 'DD Mon YY  HH:MM:SS' (without
    its NUL) for a local time in seconds (now when None)."""
    tm = time.localtime(time.time() if t is None else t)
    return "%02d %s %02d  %02d:%02d:%02d" % (
        tm.tm_mday, MONTHS[tm.tm_mon - 1], tm.tm_year % 100,
        tm.tm_hour, tm.tm_min, tm.tm_sec)


def _b(value):
    return value if isinstance(value, bytes) else value.encode("cp437")


@dataclasses.dataclass
class Message:
    """One packed message. `body` is the whole text as stored (bytes, or str
    taken as CP437); when `area` is set, 'AREA:<area>\\r' is put before it.
    `date` is the 19-character date text (fts_date() of now when None)."""
    from_name: object = "Sysop"
    to_name: object = "All"
    subject: object = ""
    body: object = b""
    area: object = None
    date: object = None
    attribute: int = 0
    cost: int = 0
    orig: tuple = None   # (zone, net, node, point); the packet's origin when None
    dest: tuple = None   # the packet's destination when None
    msg_type: int = 2


def echo_body(lines, msgid=None, tzutc=None, chrs=None, pid=None,
              kludges=(), origin=None, tear="--- test", seen_by=None, path=None):
    """The body bytes of an echomail message: kludges first (each '\\x01..'),
    then the text lines, the tear line, the origin, SEEN-BY and PATH; every
    line ends in CR. Items may be str (CP437) or bytes (as they are)."""
    out = []
    if msgid:
        out.append(b"\x01MSGID: " + _b(msgid))
    if tzutc is not None:
        out.append(b"\x01TZUTC: " + _b(tzutc))
    if chrs:
        out.append(b"\x01CHRS: " + _b(chrs))
    if pid:
        out.append(b"\x01PID: " + _b(pid))
    for k in kludges:
        out.append(b"\x01" + _b(k))
    out += [_b(line) for line in lines]
    if tear is not None:
        out.append(_b(tear))
    if origin is not None:
        out.append(b" * Origin: " + _b(origin))
    if seen_by:
        out.append(b"SEEN-BY: " + _b(seen_by))
    if path:
        out.append(b"\x01PATH: " + _b(path))
    return b"".join(line + b"\r" for line in out)


def build_packet(orig, dest, messages, password=b"", created=None,
                 product=0xFE, revision=(0, 1), capability=0x0001,
                 packet_type=2, baud=0, fsc0048_point=True):
    """The bytes of a type-2+ packet from `orig` to `dest` (address tuples or
    texts) holding `messages`. Every field is written little-endian at its
    offset. A point origin is written as FSC-0048 asks (origin net 0xFFFF,
    the real net in the auxiliary net field) unless fsc0048_point is False."""
    if isinstance(orig, str):
        orig = parse_address(orig)
    if isinstance(dest, str):
        dest = parse_address(dest)
    tm = time.localtime(time.time() if created is None else created)
    oz, onet, onode, opoint = orig
    dz, dnet, dnode, dpoint = dest
    aux = 0
    head_onet = onet
    if opoint and fsc0048_point:
        head_onet, aux = 0xFFFF, onet
    pw = _b(password)[:8].ljust(8, b"\0")
    head = struct.pack(
        "<HHHHHHHHHHHHBB8sHHHHBBHHHHH4s",
        onode, dnode, tm.tm_year, tm.tm_mon - 1, tm.tm_mday,
        tm.tm_hour, tm.tm_min, tm.tm_sec, baud, packet_type,
        head_onet, dnet, product & 0xFF, revision[0], pw,
        oz, dz, aux, ((capability & 0xFF) << 8) | (capability >> 8),
        (product >> 8) & 0xFF, revision[1], capability,
        oz, dz, opoint, dpoint, b"\0\0\0\0")
    assert len(head) == 58
    out = [head]
    for m in messages:
        mo = m.orig or orig
        md = m.dest or dest
        date = _b(m.date if m.date is not None else fts_date())
        text = _b(m.body)
        if m.area is not None:
            text = b"AREA:" + _b(m.area) + b"\r" + text
        out.append(struct.pack("<HHHHHHH", m.msg_type, mo[2], md[2], mo[1], md[1],
                               m.attribute, m.cost))
        out.append(date[:19].ljust(19, b" ") + b"\0")
        for field in (m.to_name, m.from_name, m.subject):
            out.append(_b(field) + b"\0")
        out.append(text + b"\0")
    out.append(b"\0\0")
    return b"".join(out)


def write_packet(path, orig, dest, messages, **kw):
    """Writes build_packet(...) to `path` (a temporary name first, then
    renamed, as a mailer would leave it); returns the path."""
    data = build_packet(orig, dest, messages, **kw)
    temp = path + ".tmp"
    with open(temp, "wb") as f:
        f.write(data)
    os.replace(temp, path)
    return path


def _cstr(data, pos, cap=None):
    end = data.index(b"\0", pos)
    if cap is not None and end - pos > cap:
        raise ValueError("field at %d longer than %d" % (pos, cap))
    return data[pos:end], end + 1


def read_packet(data):
    """A packet's bytes -> dict with the header fields ('orig', 'dest' as
    address tuples, 'password', 'date' as a tuple, 'capability', 'cw_copy',
    'product', 'baud', 'type', 'aux_net', and the raw 'orig_net') and
    'messages', a list of dicts (type, orig_node, dest_node, orig_net,
    dest_net, attribute, cost, date (bytes, 20 with NUL), to, from, subject,
    body: all bytes). Raises ValueError on a malformed packet."""
    if isinstance(data, str):
        with open(data, "rb") as f:
            data = f.read()
    if len(data) < 60:
        raise ValueError("packet too short")
    f = struct.unpack_from("<HHHHHHHHHHHHBB8sHHHHBBHHHHH4s", data, 0)
    (onode, dnode, year, month, day, hour, minute, second, baud, ptype,
     onet, dnet, prod_lo, rev_major, pw, qoz, qdz, aux, cw_copy,
     prod_hi, rev_minor, cw, oz, dz, opoint, dpoint, _) = f
    real_onet = aux if (onet == 0xFFFF and opoint) else onet
    head = dict(
        orig=(oz, real_onet, onode, opoint), dest=(dz, dnet, dnode, dpoint),
        orig_net=onet, aux_net=aux, qzones=(qoz, qdz),
        date=(year, month, day, hour, minute, second), baud=baud, type=ptype,
        password=pw, product=(prod_hi << 8) | prod_lo,
        revision=(rev_major, rev_minor), capability=cw, cw_copy=cw_copy)
    pos = 58
    msgs = []
    while True:
        if pos + 2 > len(data):
            raise ValueError("packet not closed by two zero bytes")
        (mtype,) = struct.unpack_from("<H", data, pos)
        if mtype == 0:
            pos += 2
            break
        if mtype != 2 or pos + 34 > len(data):
            raise ValueError("bad packed message at %d" % pos)
        mt, mon, mdn, monet, mdnet, attr, cost = struct.unpack_from("<HHHHHHH", data, pos)
        date = data[pos + 14:pos + 34]
        pos += 34
        to, pos = _cstr(data, pos, 36)
        frm, pos = _cstr(data, pos, 36)
        subj, pos = _cstr(data, pos, 72)
        body, pos = _cstr(data, pos)
        msgs.append(dict(type=mt, orig_node=mon, dest_node=mdn, orig_net=monet,
                         dest_net=mdnet, attribute=attr, cost=cost, date=date,
                         to=to, **{"from": frm}, subject=subj, body=body))
    head["messages"] = msgs
    head["trailing"] = data[pos:]
    return head


def body_lines(body):
    """A stored body split at CR, kludge lines (starting with ^A) and text
    apart: (kludges without the ^A, other lines)."""
    lines = body.split(b"\r")
    if lines and lines[-1] == b"":
        lines.pop()
    kl = [line[1:] for line in lines if line.startswith(b"\x01")]
    text = [line for line in lines if not line.startswith(b"\x01")]
    return kl, text


# --- JAM -------------------------------------------------------------------

JAM_SUBFIELDS = {
    0: "OADDRESS", 1: "DADDRESS", 2: "SENDERNAME", 3: "RECEIVERNAME",
    4: "MSGID", 5: "REPLYID", 6: "SUBJECT", 7: "PID", 8: "TRACE",
    9: "ENCLOSEDFILE", 10: "ENCLOSEDFILEWALIAS", 11: "ENCLOSEDFREQ",
    12: "ENCLOSEDFILEWCARD", 13: "ENCLOSEDINDIRECTFILE", 1000: "EMBINDAT",
    2000: "FTSKLUDGE", 2001: "SEENBY2D", 2002: "PATH2D", 2003: "FLAGS",
    2004: "TZUTCINFO",
}
JAM_DELETED = 0x80000000


def _jam_file(base, ext):
    for e in (ext, ext.upper()):
        if os.path.exists(base + e):
            return base + e
    return base + ext


def read_jam(base):
    """A JAM base (path without extension) -> dict with the base header
    ('base_msg_num', 'date_created', 'mod_counter', 'active_msgs') and
    'messages': one dict per used index slot in number order (number,
    attribute, deleted, date_written, date_received, date_processed,
    txt_offset, txt_len, 'subfields' as a list of (name, bytes), the
    convenience keys from/to/subject/msgid/pid/kludges (FTSKLUDGE list), and
    'text' (bytes from .jdt))."""
    with open(_jam_file(base, ".jhr"), "rb") as f:
        jhr = f.read()
    with open(_jam_file(base, ".jdx"), "rb") as f:
        jdx = f.read()
    with open(_jam_file(base, ".jdt"), "rb") as f:
        jdt = f.read()
    if jhr[:4] != b"JAM\0":
        raise ValueError("not a JAM base")
    created, modc, active, _pwcrc, basenum = struct.unpack_from("<IIIII", jhr, 4)
    out = dict(base_msg_num=basenum, date_created=created, mod_counter=modc,
               active_msgs=active, messages=[])
    for i in range(len(jdx) // 8):
        to_crc, off = struct.unpack_from("<II", jdx, i * 8)
        if off == 0xFFFFFFFF:
            continue
        if jhr[off:off + 4] != b"JAM\0":
            raise ValueError("slot %d: no header at %d" % (i, off))
        (_rev, _res, sublen, _times, _idcrc, _replycrc, _replyto, _r1, _rn,
         dw, dr, dp, num, attr, attr2, txtoff, txtlen, _pw, cost) = \
            struct.unpack_from("<HHIIIIIIIIIIIIIIIII", jhr, off + 4)
        subs = []
        p = off + 76
        end = p + sublen
        while p + 8 <= end:
            lo, hi, dlen = struct.unpack_from("<HHI", jhr, p)
            sid = lo | (hi << 16)
            subs.append((JAM_SUBFIELDS.get(sid, str(sid)), jhr[p + 8:p + 8 + dlen]))
            p += 8 + dlen

        def first(name):
            for n, v in subs:
                if n == name:
                    return v
            return b""
        out["messages"].append(dict(
            number=num, slot=i, index_number=basenum + i, attribute=attr,
            attribute2=attr2, deleted=bool(attr & JAM_DELETED), to_crc=to_crc,
            date_written=dw, date_received=dr, date_processed=dp,
            txt_offset=txtoff, txt_len=txtlen, cost=cost, subfields=subs,
            **{"from": first("SENDERNAME")}, to=first("RECEIVERNAME"),
            subject=first("SUBJECT"), msgid=first("MSGID"), pid=first("PID"),
            kludges=[v for n, v in subs if n == "FTSKLUDGE"],
            text=jdt[txtoff:txtoff + txtlen]))
    return out


def _jam_slots(base):
    """(jhr, jdx, jdt bytes, [(slot, to_crc, header offset, header length,
    message number, attribute, txt offset, txt len)]) of the used slots."""
    with open(_jam_file(base, ".jhr"), "rb") as f:
        jhr = f.read()
    with open(_jam_file(base, ".jdx"), "rb") as f:
        jdx = f.read()
    with open(_jam_file(base, ".jdt"), "rb") as f:
        jdt = f.read()
    slots = []
    for i in range(len(jdx) // 8):
        to_crc, off = struct.unpack_from("<II", jdx, i * 8)
        if off == 0xFFFFFFFF:
            continue
        (sublen,) = struct.unpack_from("<I", jhr, off + 8)
        num, attr, _a2, txtoff, txtlen = struct.unpack_from("<IIIII", jhr, off + 48)
        slots.append((i, to_crc, off, 76 + sublen, num, attr, txtoff, txtlen))
    return jhr, jdx, jdt, slots


def mark_jam_deleted(base, numbers):
    """Sets MSG_DELETED on the messages with these numbers, in place (the
    Attribute field only), and lowers ActiveMsgs, as a message reader does."""
    numbers = set(numbers)
    jhr, _jdx, _jdt, slots = _jam_slots(base)
    path = _jam_file(base, ".jhr")
    with open(path, "r+b") as f:
        gone = 0
        for _i, _crc, off, _hl, num, attr, _to, _tl in slots:
            if num in numbers and not attr & JAM_DELETED:
                f.seek(off + 52)
                f.write(struct.pack("<I", attr | JAM_DELETED))
                gone += 1
        created, modc, active = struct.unpack_from("<III", jhr, 4)
        f.seek(8)
        f.write(struct.pack("<II", modc + 1, max(0, active - gone)))


def pack_jam(base, keep_last=None, renumber=True, first=None):
    """Rewrites a JAM base without its deleted messages (and, with
    keep_last, without all but the newest keep_last of the others), each
    file replaced whole by rename as a packer does. With renumber the kept
    messages are numbered again from the base's first number, so numbers
    seen before the pack now name other messages; without it they keep
    their numbers and the base's first number moves up to the first kept
    one (the slots before it dropped). first, with renumber, numbers them
    from there instead (0 as some tools start). Returns {old number: new
    number}."""
    jhr, _jdx, jdt, slots = _jam_slots(base)
    created, modc, _active, pwcrc, basenum = struct.unpack_from("<IIIII", jhr, 4)
    live = [s for s in slots if not s[5] & JAM_DELETED]
    if keep_last is not None:
        live = live[len(live) - keep_last:] if keep_last else []
    if renumber or not live:
        new_base = basenum if first is None else first
        numbers = {s[4]: new_base + k for k, s in enumerate(live)}
    else:
        new_base = live[0][4]
        numbers = {s[4]: s[4] for s in live}
    head = bytearray(jhr[:1024])
    struct.pack_into("<IIIII", head, 4, created, modc + 1, len(live), pwcrc, new_base)
    new_jhr, new_jdt = bytearray(head), bytearray()
    index = {}
    for _i, crc, off, hlen, num, _attr, txtoff, txtlen in live:
        h = bytearray(jhr[off:off + hlen])
        struct.pack_into("<I", h, 48, numbers[num])
        struct.pack_into("<II", h, 60, len(new_jdt), txtlen)
        new_jdt += jdt[txtoff:txtoff + txtlen]
        index[numbers[num] - new_base] = (crc, len(new_jhr))
        new_jhr += h
    slots_out = (max(index) + 1) if index else 0
    new_jdx = b"".join(struct.pack("<II", *index.get(k, (0xFFFFFFFF, 0xFFFFFFFF)))
                       for k in range(slots_out))
    for ext, data in ((".jdt", new_jdt), (".jdx", new_jdx), (".jhr", new_jhr)):
        path = _jam_file(base, ext)
        with open(path + ".pack", "wb") as f:
            f.write(data)
        os.replace(path + ".pack", path)
    return numbers


# --- crashmail ---------------------------------------------------------------

class Crashmail:
    """A crashmail setup in `root` (created). Addresses are texts.

    board:  the tosser's own address (its AKA); the door sends its packets
            to it (the door's `uplink`).
    door:   the door's address, a NODE of the board (a point of it by
            default), subscribed to the echo.
    hub:    the board's uplink in the network, the echo's feed; tossed mail
            for it is packed in `outbound`.
    Paths: inbound (self.inbound), outbound (self.outbound: the flow files
    for the hub, Binkley style, naming the packets in self.packets), the JAM
    bases under msg/ (the echo's is self.jam_base), the log (self.log_path).

    crashmail tosses only packets named with eight characters before
    ".pkt" (any case): "0000abcd.pkt" is taken, "liner-1.pkt" is left.
    Without security (the default here) it takes packets from any origin,
    configured or not; with it, the origin must be a NODE and the packet
    password match. Bodies must end their lines in CR: crashmail drops LF,
    so an LF-only body comes out as one line (inside the first kludge)."""

    def __init__(self, root, board="21:1/210", door="21:1/210.1",
                 hub="21:1/100", area="FSX_DAT", password="", hub_password="",
                 dupes=True, keepnum=0, extra_nodes=()):
        require_crashmail()
        self.root = os.path.abspath(root)
        self.board, self.door, self.hub, self.area = board, door, hub, area
        self.password, self.hub_password = password, hub_password
        self.dupes, self.keepnum, self.extra_nodes = dupes, keepnum, list(extra_nodes)
        self.inbound = os.path.join(self.root, "inbound")
        self.outbound = os.path.join(self.root, "outbound")
        self.temp = os.path.join(self.root, "temp")
        self.packets = os.path.join(self.root, "packets")
        self.msgdir = os.path.join(self.root, "msg")
        for d in (self.inbound, self.outbound, self.temp, self.packets, self.msgdir):
            os.makedirs(d, exist_ok=True)
        self.jam_base = os.path.join(self.msgdir, area.lower())
        self.bad_base = os.path.join(self.msgdir, "bad")
        self.prefs = os.path.join(self.root, "crashmail.prefs")
        self.log_path = os.path.join(self.root, "crashmail.log")
        self.write_prefs()

    def prefs_text(self):
        zone = parse_address(self.board)[0]
        q = lambda s: '"%s"' % s  # noqa: E731
        lines = [
            "SYSOP " + q("Test Sysop"),
            "LOGFILE " + q(self.log_path),
            "LOGLEVEL 6",
            "DUPEFILE %s 1000" % q(os.path.join(self.root, "dupes")),
            "DUPEMODE " + ("KILL" if self.dupes else "IGNORE"),
            "DEFAULTZONE %d" % zone,
            "INBOUND " + q(self.inbound),
            "OUTBOUND " + q(self.outbound),
            "TEMPDIR " + q(self.temp),
            "CREATEPKTDIR " + q(self.temp),
            "PACKETDIR " + q(self.packets),
            "STATSFILE " + q(os.path.join(self.root, "stats")),
            "AKA " + self.board,
            "DOMAIN " + q("fsxnet"),
            # The packer name empty: mail for a node goes out as plain
            # packets (<net><node>.out in the outbound), no archiver needed.
            "NODE %s %s %s" % (self.hub, q(""), q(self.hub_password)),
        ]
        # A door that uses the board's own address is no node of its own.
        if self.door != self.board:
            lines.append("NODE %s %s %s" % (self.door, q(""), q(self.password)))
        for n in self.extra_nodes:
            lines.append("NODE %s %s %s" % (n, q(""), q("")))
        lines += [
            "AREA %s %s JAM %s" % (q("BAD"), self.board, q(self.bad_base)),
            "AREA %s %s JAM %s" % (q(self.area), self.board, q(self.jam_base)),
            "EXPORT %" + self.hub + " " + " ".join(
                ([self.door] if self.door != self.board else []) + self.extra_nodes),
        ]
        if self.keepnum:
            lines.append("KEEPNUM %d" % self.keepnum)
        return "\n".join(lines) + "\n"

    def drop(self, messages, orig=None, dest=None, directory=None, **kw):
        """Writes the messages as one packet into the inbound (or
        `directory`) under a fresh eight-character name crashmail takes;
        from the hub to the board unless told otherwise. Returns its path."""
        directory = directory or self.inbound
        self._dropped = getattr(self, "_dropped", 0) + 1
        path = os.path.join(directory, "%08x.pkt" % (0x7e570000 + self._dropped))
        return write_packet(path, orig or self.hub, dest or self.board, messages, **kw)

    def write_prefs(self):
        with open(self.prefs, "w") as f:
            f.write(self.prefs_text())

    def run(self, *args, program=None, timeout=60):
        """Runs crashmail (or `program`) with our settings; returns the
        CompletedProcess; raises with its output when it fails."""
        cmd = [program or CRASHMAIL, "SETTINGS", self.prefs] + list(args)
        p = subprocess.run(cmd, cwd=self.root, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=timeout)
        if p.returncode != 0:
            raise RuntimeError("%s failed (%d):\n%s\nlog:\n%s" % (
                " ".join(cmd), p.returncode, p.stdout.decode("latin-1"), self.log()))
        return p

    def toss(self, directory=None, security=False):
        """Tosses every packet in `directory` (the inbound when None),
        without security checks unless `security`; the packets tossed are
        removed by crashmail."""
        args = ["TOSSDIR", directory] if directory else ["TOSS"]
        if not security:
            args.append("NOSECURITY")
        return self.run(*args)

    def toss_file(self, path, security=False):
        args = ["TOSSFILE", path] + ([] if security else ["NOSECURITY"])
        return self.run(*args)

    def log(self):
        try:
            with open(self.log_path, encoding="latin-1") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def outbound_files(self):
        out = []
        for dirpath, _dirs, files in os.walk(self.outbound):
            out += [os.path.join(dirpath, f) for f in files]
        return sorted(out)

    def packet_files_for(self, address=None):
        """The packet files crashmail left for `address` (the hub when
        None): the plain packets its Binkley-style flow files in the
        outbound (<net><node>.flo, .clo, .dlo, .hlo; <net><node>.pnt/ for a
        point) list, and any <net><node>.out-style packet there, oldest
        first."""
        zone, net, node, point = parse_address(address or self.hub)
        stem = "%04x%04x" % (net, node)
        found = []
        for path in self.outbound_files():
            name = os.path.basename(path).lower()
            if point:
                if os.path.basename(os.path.dirname(path)).lower() != stem + ".pnt" \
                        or not name.startswith("%08x." % point):
                    continue
            elif not name.startswith(stem + "."):
                continue
            ext = name.rsplit(".", 1)[1]
            if ext in ("out", "cut", "dut", "hut"):
                found.append(path)
            elif ext in ("flo", "clo", "dlo", "hlo"):
                with open(path, encoding="latin-1") as f:
                    for line in f:
                        line = line.strip().lstrip("^#~-!@")
                        if line.lower().endswith(".pkt") and os.path.exists(line):
                            found.append(line)
        found.sort(key=os.path.getmtime)
        return found

    def packets_for(self, address=None):
        """packet_files_for(address), each read with read_packet."""
        return [read_packet(p) for p in self.packet_files_for(address)]

    def jam(self, base=None):
        return read_jam(base or self.jam_base)

    def delete(self, numbers):
        """Marks the echo's messages with these numbers deleted."""
        mark_jam_deleted(self.jam_base, numbers)

    def pack(self, keep_last=None, renumber=True, first=None):
        """Packs the echo's base with pack_jam (crashmaint's own MAINT and
        PACK damage JAM headers on 64-bit systems: MAINT writes garbled
        header fields, PACK then fails "Failed to read message")."""
        return pack_jam(self.jam_base, keep_last=keep_last, renumber=renumber, first=first)
