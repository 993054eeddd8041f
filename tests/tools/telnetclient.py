"""A bare telnet client, as Debian's telnet behaves toward a server that
negotiates nothing or offers character mode. Run on a terminal (a pty of the
test's): python3 telnetclient.py PORT connects to 127.0.0.1:PORT.

Line mode, as it starts: the terminal keeps its own echo and line editing,
and each line goes out ending in CR LF. When the server offers ECHO and
SUPPRESS-GO-AHEAD (WILL ECHO, WILL SGA) the client agrees (DO) and goes to
character mode: the terminal raw, without local echo, each key sent as typed
and Enter as CR NUL. Other offers are refused (DONT), requests refused (WONT)
once each. What the server sends goes to the terminal with telnet commands
taken out."""

import os
import select
import socket
import sys
import termios
import tty

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
ECHO, SGA = 1, 3


def main():
    sock = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
    tty_fd = sys.stdin.fileno()
    saved = termios.tcgetattr(tty_fd)
    remote = set()     # options the server has on
    answered = set()   # (command, option) already sent
    state, command = "data", 0
    char_mode = False

    def send(cmd, opt):
        if (cmd, opt) not in answered:
            answered.add((cmd, opt))
            sock.sendall(bytes([IAC, cmd, opt]))

    try:
        while True:
            ready, _, _ = select.select([sock, tty_fd], [], [])
            if sock in ready:
                data = sock.recv(4096)
                if not data:
                    return
                out = bytearray()
                for b in data:
                    if state == "data":
                        if b == IAC:
                            state = "iac"
                        else:
                            out.append(b)
                    elif state == "iac":
                        if b in (WILL, WONT, DO, DONT):
                            command, state = b, "option"
                        elif b == SB:
                            state = "sb"
                        else:
                            if b == IAC:
                                out.append(b)
                            state = "data"
                    elif state == "option":
                        if command == WILL:
                            if b in (ECHO, SGA):
                                remote.add(b)
                                send(DO, b)
                            else:
                                send(DONT, b)
                        elif command == WONT:
                            remote.discard(b)
                        elif command == DO:
                            send(WONT, b)
                        state = "data"
                    elif state == "sb":
                        state = "sbiac" if b == IAC else "sb"
                    elif state == "sbiac":
                        state = "data" if b == SE else "sb"
                os.write(sys.stdout.fileno(), bytes(out))
                if not char_mode and {ECHO, SGA} <= remote:
                    tty.setraw(tty_fd)
                    char_mode = True
            if tty_fd in ready:
                keys = os.read(tty_fd, 1024)
                if not keys:
                    return
                if char_mode:
                    sock.sendall(keys.replace(b"\r", b"\r\0"))
                else:
                    sock.sendall(keys.replace(b"\n", b"\r\n"))
    finally:
        termios.tcsetattr(tty_fd, termios.TCSANOW, saved)


if __name__ == "__main__":
    main()
