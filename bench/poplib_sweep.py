#!/usr/bin/env python3
"""The sweep's POP3 dialogue done by a plain poplib client, for comparison.

Usage: poplib_sweep.py HOST PORT USER PASSWORD
Sends the same lines as the program (USER, PASS, STAT, "TOP k 0" for
every message, QUIT) and prints the seconds the dialogue took.
"""
import poplib
import sys
import time


def main():
    host, port, user, password = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    started = time.perf_counter()
    client = poplib.POP3(host, port, timeout=30)
    client.user(user)
    client.pass_(password)
    count = int(client._shortcmd("STAT").split()[1])
    headers = []
    for k in range(1, count + 1):
        headers.append(client._longcmd("TOP %d 0" % k))
    client.quit()
    elapsed = time.perf_counter() - started
    if len(headers) != count:
        sys.exit("fetched %d of %d headers" % (len(headers), count))
    print("%.6f %d" % (elapsed, count))


if __name__ == "__main__":
    main()
