#!/usr/bin/env python3
"""POP3 servers that misbehave on purpose, for the memory benchmark.

Usage: hostile_pop3.py SCENARIO
Listens on 127.0.0.1 (a free port, printed on the first line of output),
serves connections until killed. Each scenario answers like a plain POP3
server except for what it is named after:

  endless-greeting      a greeting line that never ends
  endless-header-line   a header line in the TOP reply that never ends
  endless-header-block  a TOP reply of short lines that never ends
  flood-during-question stalls after USER until the client has given up
                        waiting, then sends an endless line
  flood-after-err       refuses USER, then sends an endless line
  replies-to-no-command sends "+OK" lines nobody asked for, without end
  huge-blocks           20 complete header blocks of 15 MiB each
  fat-fields            a million messages whose kept fields are 2 KiB each:
                        a mailbox as large as a check may hold
"""
import socket
import sys
import threading
import time

FLOOD_LIMIT = 4 * 1024 ** 3  # stop flooding after 4 GiB, whatever happens
MIB = 1024 * 1024


def flood(conn, unit):
    block = unit * max(1, (256 * 1024) // len(unit))
    sent = 0
    while sent < FLOOD_LIMIT:
        conn.sendall(block)
        sent += len(block)


def lines(conn):
    """The client's lines, without their CR LF, until it closes."""
    pending = b""
    while True:
        data = conn.recv(65536)
        if not data:
            return
        pending += data
        while b"\r\n" in pending:
            line, pending = pending.split(b"\r\n", 1)
            yield line


def header_block(i, size, fat=False):
    if fat:
        return (b"Message-ID: <" + b"m" * 2040 + b"%d>\r\n" % i +
                b"From: <" + b"f" * 2040 + b">\r\n" +
                b"Date: " + b"d" * 2040 + b"\r\n")
    filler = b"X-Filler: " + b"f" * 90 + b"\r\n"
    body = filler * (size // len(filler))
    return body + b"From: Bob <bob@example.org>\r\nMessage-ID: <big%d@example.org>\r\n" % i


def top_reply(block):
    lines = [(b"." + l if l.startswith(b".") else l) for l in block.split(b"\r\n") if l]
    return b"+OK\r\n" + b"\r\n".join(lines) + b"\r\n\r\n.\r\n"


def serve(conn, scenario):
    try:
        if scenario == "endless-greeting":
            conn.sendall(b"+OK ")
            flood(conn, b"x")
            return
        conn.sendall(b"+OK hostile POP3 ready\r\n")
        if scenario == "replies-to-no-command":
            flood(conn, b"+OK\r\n")
            return
        count = {"huge-blocks": 20, "fat-fields": 1000000}.get(scenario, 1)
        shared_block = header_block(0, 15 * MIB) if scenario == "huge-blocks" else None
        for line in lines(conn):
            command = line.split(b" ")[0].upper()
            if command == b"USER":
                if scenario == "flood-after-err":
                    conn.sendall(b"-ERR go away\r\n")
                    flood(conn, b"x")
                    return
                if scenario == "flood-during-question":
                    time.sleep(2.0)  # past the client's one-second time-out
                    flood(conn, b"x")
                    return
                conn.sendall(b"+OK\r\n")
            elif command == b"PASS":
                conn.sendall(b"+OK Logged in.\r\n")
            elif command == b"STAT":
                conn.sendall(b"+OK %d 1000\r\n" % count)
            elif command == b"TOP":
                k = int(line.split(b" ")[1])
                if scenario == "endless-header-line":
                    conn.sendall(b"+OK\r\nX-Long: ")
                    flood(conn, b"x")
                    return
                if scenario == "endless-header-block":
                    conn.sendall(b"+OK\r\n")
                    flood(conn, b"X-Filler: " + b"f" * 90 + b"\r\n")
                    return
                if scenario == "huge-blocks":
                    conn.sendall(top_reply(shared_block + b"X-Number: %d\r\n" % k))
                else:
                    conn.sendall(top_reply(header_block(k, 0, fat=True)))
            elif command == b"QUIT":
                conn.sendall(b"+OK Logging out.\r\n")
                return
            else:
                conn.sendall(b"-ERR unknown command\r\n")
    except OSError:
        pass  # the client closed on us: that is its right
    finally:
        conn.close()


def serve_forever(serve):
    """Listens on a free port of 127.0.0.1 (printed), and serves each
    connection with serve(conn, scenario) on a thread of its own, the
    scenario named on the command line."""
    scenario = sys.argv[1]
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print(listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn, scenario), daemon=True).start()


if __name__ == "__main__":
    serve_forever(serve)
