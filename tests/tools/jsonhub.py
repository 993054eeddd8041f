"""A hub of the tests' own: the one-liner database of a JSON service, as
Synchronet's speaks it to remote clients, byte for byte.

    hub = JsonHub()                 # listening on 127.0.0.1, a free port
    hub.port, hub.records           # the ONELINERS array (dicts), oldest first;
                                    # None: no ONELINERS yet (JsonHub(records=None))
    hub.push_record(rec)            # as another board's client pushes one
    hub.ping_all()                  # a keep-alive to every client
    hub.stop(); hub.start()         # the hub down and up on the same port
    hub.close()

Packets are JSON objects on one line ended by CR LF, without blanks
between tokens. Queries (scope ONELINERS, func QUERY) with oper READ,
SLICE, PUSH, SUBSCRIBE and UNSUBSCRIBE are answered with the scope in
lower case; PUSH with "timeout":-1 gets no answer. Subscribers of
ONELINERS or LATEST get an UPDATE of LATEST for every line pushed. Keep-
alives are SOCKET PING packets, answered with SOCKET PONG; the PONGs a
client sent are counted in hub.pongs.

The hub writes what it sends in pieces: with split=True (the default)
every answer goes out behind a keep-alive PING in one run of bytes, cut in
two writes a little apart, so that two packets share a segment and one
packet spans two.

Hostile hubs: mode is one of
    None        the protocol as above
    "silent"    takes the connection and never says a word
    "garbage"   a line of noise and half a JSON object before each answer
    "endless"   an answer that is a line without end (until the client goes)
    "huge"      a 10 MB line before each answer
    "million"   a SLICE answered with a million records in one packet
    "all"       a SLICE answered with every record, whatever was asked
    "cut"       the answer cut off halfway and the connection closed

Clients of the tests' own: slice_records(port, n) and push(port, record).
"""

import json
import socket
import threading
import time


def dumps(obj):
    return json.dumps(obj, separators=(",", ":"))


def packet(obj):
    return (dumps(obj) + "\r\n").encode("utf-8")


def record(alias, system, text, when, qwkid="far", host="far.example.org", client="10.0.0.1"):
    return {"time": when, "client": client, "alias": alias, "systemName": system,
            "systemHost": host, "qwkid": qwkid, "oneliner": text}


class Client:
    def __init__(self, hub, sock):
        self.hub = hub
        self.sock = sock
        self.subscribed = set()
        self.lock = threading.Lock()

    def send(self, data):
        with self.lock:
            try:
                if self.hub.split and len(data) > 4:
                    half = len(data) // 2
                    self.sock.sendall(data[:half])
                    time.sleep(0.02)
                    self.sock.sendall(data[half:])
                else:
                    self.sock.sendall(data)
            except OSError:
                pass


class JsonHub:
    def __init__(self, mode=None, split=True, port=0, records=()):
        self.mode = mode
        self.split = split
        self.records = None if records is None else list(records)
        self.queries = []  # every query packet received, as parsed
        self.raw = []      # every query line received, as bytes
        self.pongs = 0
        self.connections = 0
        self.clients = []
        self.mutex = threading.Lock()
        self.port = port
        self.server = None
        self.start()

    # --- the service ------------------------------------------------------

    def start(self):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(("127.0.0.1", self.port))
        s.listen(16)
        self.port = s.getsockname()[1]
        self.server = s
        threading.Thread(target=self._accept, args=(s,), daemon=True).start()

    def stop(self):
        """The hub goes down: the listener and every connection closed."""
        if self.server:
            try:
                self.server.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            self.server.close()
            self.server = None
        with self.mutex:
            clients, self.clients = self.clients, []
        for c in clients:
            try:
                c.sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            c.sock.close()

    def close(self):
        self.stop()

    def _accept(self, server):
        while True:
            try:
                sock, _ = server.accept()
            except OSError:
                return
            c = Client(self, sock)
            with self.mutex:
                self.clients.append(c)
                self.connections += 1
            threading.Thread(target=self._serve, args=(c,), daemon=True).start()

    def _serve(self, c):
        buf = b""
        try:
            while True:
                data = c.sock.recv(65536)
                if not data:
                    break
                buf += data
                while b"\r\n" in buf:
                    line, buf = buf.split(b"\r\n", 1)
                    self._packet(c, line)
        except OSError:
            pass
        finally:
            with self.mutex:
                if c in self.clients:
                    self.clients.remove(c)
            c.sock.close()

    def _answer(self, c, oper, location, data=None, has_data=True):
        ans = {"scope": "oneliners", "func": "RESPONSE", "oper": oper, "location": location}
        if has_data:
            ans["data"] = data
        body = packet(ans)
        if self.split:
            body = packet({"scope": "SOCKET", "func": "PING",
                           "data": int(time.time() * 1000)}) + body
        mode = self.mode
        if mode == "garbage":
            body = b"\x00\xff noise }{ \r\n" + b'{"scope":"oneliners","func":\r\n' + body
        elif mode == "huge":
            body = b"[" + b"7," * (5 * 1024 * 1024) + b"7]\r\n" + body
        elif mode == "cut":
            c.send(body[:len(body) // 2])
            c.sock.shutdown(socket.SHUT_RDWR)
            return
        elif mode == "endless":
            try:
                c.sock.sendall(b'{"scope":"oneliners","func":"RESPONSE","data":"')
                chunk = b"x" * 65536
                while True:
                    c.sock.sendall(chunk)
            except OSError:
                return
        c.send(body)

    def _packet(self, c, line):
        self.raw.append(line)
        try:
            q = json.loads(line.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            return
        if not isinstance(q, dict):
            return
        self.queries.append(q)
        scope = str(q.get("scope", "")).upper()
        func = str(q.get("func", "")).upper()
        if scope == "SOCKET":
            if func == "PING":
                c.send(packet({"scope": "SOCKET", "func": "PONG", "data": q.get("data")}))
            elif func == "PONG":
                self.pongs += 1
            return
        if self.mode == "silent" or scope != "ONELINERS" or func != "QUERY":
            return
        oper = q.get("oper")
        loc = q.get("location", "")
        if self.records is None and oper in ("READ", "SLICE"):
            # A location that is not there: an answer without data.
            self._answer(c, oper, loc, has_data=False)
        elif oper == "READ":
            if loc == "ONELINERS.length":
                self._answer(c, "READ", loc, len(self.records))
            elif loc == "ONELINERS":
                self._answer(c, "READ", loc, self.records)
            else:
                self._answer(c, "READ", loc, has_data=False)
        elif oper == "SLICE":
            start = (q.get("data") or {}).get("start", 0)
            end = (q.get("data") or {}).get("end")
            if self.mode == "million":
                self._million(c)
                return
            if self.mode == "all":
                start, end = 0, None
            self._answer(c, "SLICE", loc, self.records[start:end])
        elif oper == "PUSH":
            self.push_record(q.get("data"))
            if q.get("timeout", -1) != -1:
                self._answer(c, "PUSH", loc, has_data=False)
        elif oper == "SUBSCRIBE":
            c.subscribed.add(loc)
        elif oper == "UNSUBSCRIBE":
            c.subscribed.discard(loc)

    def _million(self, c):
        head = b'{"scope":"oneliners","func":"RESPONSE","oper":"SLICE","location":"ONELINERS","data":['
        one = dumps(record("Flood", "Flood BBS", "line", 1893456000)).encode()
        try:
            c.sock.sendall(head)
            batch = b",".join([one] * 10000)
            for n in range(100):
                c.sock.sendall((b"," if n else b"") + batch)
            c.sock.sendall(b"]}\r\n")
        except OSError:
            pass

    # --- what the tests do ------------------------------------------------

    def push_record(self, rec):
        if self.records is None:
            self.records = []
        self.records.append(rec)
        note = packet({"scope": "oneliners", "func": "UPDATE", "oper": "WRITE",
                       "location": "LATEST", "data": rec})
        with self.mutex:
            clients = list(self.clients)
        for c in clients:
            if c.subscribed & {"ONELINERS", "LATEST"}:
                c.send(note)

    def ping_all(self):
        with self.mutex:
            clients = list(self.clients)
        for c in clients:
            c.send(packet({"scope": "SOCKET", "func": "PING", "data": int(time.time() * 1000)}))

    def subscribers(self):
        with self.mutex:
            return sum(1 for c in self.clients if c.subscribed)


def _talk(port, query, want_answer=True, timeout=5):
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(packet(query))
        if not want_answer:
            return None
        buf = b""
        while True:
            while b"\r\n" not in buf:
                data = s.recv(65536)
                if not data:
                    raise AssertionError("the hub closed without an answer")
                buf += data
            line, buf = buf.split(b"\r\n", 1)
            got = json.loads(line)
            if got.get("scope") != "SOCKET":  # keep-alives are not answers
                return got


def slice_records(port, n):
    """A second client: the newest n records."""
    ans = _talk(port, {"scope": "ONELINERS", "func": "QUERY", "oper": "SLICE",
                       "location": "ONELINERS", "data": {"start": -n}, "lock": 1,
                       "timeout": -1})
    return ans.get("data") or []


def push(port, rec):
    """A second client pushes a line, as the module's own client does."""
    _talk(port, {"scope": "ONELINERS", "func": "QUERY", "oper": "PUSH", "location": "ONELINERS",
                 "data": rec, "lock": 2, "timeout": -1}, want_answer=False)
