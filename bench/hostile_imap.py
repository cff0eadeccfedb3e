#!/usr/bin/env python3
"""IMAP servers that misbehave on purpose, for the memory benchmark.

Usage: hostile_imap.py SCENARIO
Listens on 127.0.0.1 (a free port, printed on the first line of output),
serves connections until killed. Each scenario answers like a small IMAP
server (an empty INBOX, IDLE) except for what it is named after:

  endless-greeting      a greeting line that never ends
  endless-lf-line       one endless line, in writes that each end in a
                        bare LF (no CR)
  endless-literals      a FETCH whose line announces literal after literal
  endless-untagged      untagged responses without end after the greeting
  idle-endless-lf-line  the endless bare-LF line once the client idles
  idle-endless-untagged untagged responses without end once it idles
"""
from hostile_pop3 import flood, lines, serve_forever

GREETING = b"* OK [CAPABILITY IMAP4rev1 IDLE AUTH=PLAIN SASL-IR] hostile\r\n"

FLOODS = {
    "endless-lf-line": b"x" * 4095 + b"\n",
    "endless-literals": b" {1000}\r\n" + b"y" * 1000,
    "endless-untagged": b"* OK still here\r\n",
}


def serve(conn, scenario):
    try:
        if scenario == "endless-greeting":
            conn.sendall(b"* OK ")
            flood(conn, b"g" * 4096)
            return
        conn.sendall(GREETING)
        if scenario in FLOODS:
            if scenario == "endless-literals":
                conn.sendall(b"* 1 FETCH (X")
            flood(conn, FLOODS[scenario])
            return
        for line in lines(conn):
            tag, _, rest = line.partition(b" ")
            command = rest.split(b" ")[0].upper()
            if command == b"EXAMINE":
                conn.sendall(b"* 0 EXISTS\r\n* OK [UIDVALIDITY 1] x\r\n* OK [UIDNEXT 1] x\r\n" +
                             tag + b" OK [READ-ONLY] done\r\n")
            elif command == b"UID":
                conn.sendall(b"* SEARCH\r\n" + tag + b" OK done\r\n")
            elif command == b"IDLE":
                conn.sendall(b"+ idling\r\n")
                flood(conn, FLOODS[scenario.removeprefix("idle-")])
                return
            elif tag:
                conn.sendall(tag + b" OK done\r\n")
    except OSError:
        pass
    finally:
        conn.close()


if __name__ == "__main__":
    serve_forever(serve)
