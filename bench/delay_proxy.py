#!/usr/bin/env python3
"""A TCP proxy on loopback that adds a fixed delay to every round trip.

Usage: delay_proxy.py UPSTREAM_PORT ROUND_TRIP_MS [HIDE ...]
Listens on 127.0.0.1 (a free port, printed on the first line of output)
and forwards every connection to 127.0.0.1:UPSTREAM_PORT. Data in either
direction is held for half the round trip before it is passed on, in
order; a new connection waits one round trip before it reaches the server,
as a TCP handshake over such a line would. Each HIDE word that appears as a
whole line in the server's data (a CAPA entry such as PIPELINING) is
replaced by one of the same length that no client knows.

When a connection ends, one line "closed UP DOWN" gives the bytes sent by
the client and by the server.
"""
import asyncio
import sys
import time


async def pump(reader, writer, delay, counter, key, hide):
    queue = asyncio.Queue()

    async def deliver():
        while True:
            due, data = await queue.get()
            if data is None:
                break
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            writer.write(data)
            await writer.drain()
        try:
            writer.write_eof()
        except (OSError, RuntimeError):
            pass

    sender = asyncio.ensure_future(deliver())
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            counter[key] += len(data)
            for word in hide:
                data = data.replace(b"\r\n" + word + b"\r\n", b"\r\nX" + word[1:] + b"\r\n")
            queue.put_nowait((time.monotonic() + delay, data))
    except (ConnectionError, OSError):
        pass
    queue.put_nowait((0, None))
    await sender


async def handle(client_reader, client_writer, upstream_port, delay, hide):
    await asyncio.sleep(2 * delay)
    try:
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", upstream_port)
    except OSError:
        client_writer.close()
        return
    counter = {"up": 0, "down": 0}
    await asyncio.gather(
        pump(client_reader, server_writer, delay, counter, "up", []),
        pump(server_reader, client_writer, delay, counter, "down", hide),
        return_exceptions=True)
    for w in (client_writer, server_writer):
        w.close()
    print("closed %d %d" % (counter["up"], counter["down"]), flush=True)


async def main():
    upstream_port = int(sys.argv[1])
    delay = float(sys.argv[2]) / 2000.0
    hide = [w.encode() for w in sys.argv[3:]]
    server = await asyncio.start_server(
        lambda r, w: handle(r, w, upstream_port, delay, hide), "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
