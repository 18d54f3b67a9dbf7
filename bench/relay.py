#!/usr/bin/python3
"""A TCP relay that delays what it passes on: the round trip of a slow link, for the benchmark.

Usage: relay.py LISTEN_PORT TARGET_HOST TARGET_PORT RTT_MS [--rate-mbit R] [--reset-at BYTES]

Listens on 127.0.0.1:LISTEN_PORT and passes every connection on to TARGET_HOST:TARGET_PORT, each
piece of data held for half the round trip in each direction. The rate is not its business (tc
sets it on the link behind it). It holds at most what the link carries at R Mbit/s (default 1000)
in half a round trip, plus 16 KB, per direction, with a small socket buffer towards the target,
so that the server's view of what was sent stays close to what reached the client. With --reset-at, the first connection that
has passed BYTES towards the client is reset (the client sees "Connection reset by peer"), once.
The port is written on standard output once the relay listens.
"""
import argparse
import asyncio
import socket
import struct
import sys


class Pipe:
    """One direction of a connection: reads, holds each piece for `delay`, writes."""

    def __init__(self, reader, writer, delay, limit):
        self.reader, self.writer, self.delay, self.limit = reader, writer, delay, limit
        self.queue = asyncio.Queue()
        self.held = 0
        self.room = asyncio.Event()
        self.room.set()
        self.passed = 0

    async def read(self, on_data=None):
        loop = asyncio.get_running_loop()
        try:
            while True:
                await self.room.wait()
                data = await self.reader.read(65536)
                if not data:
                    break
                self.held += len(data)
                if self.held > self.limit:
                    self.room.clear()
                self.queue.put_nowait((loop.time() + self.delay, data))
        except (ConnectionError, OSError):
            pass
        self.queue.put_nowait((loop.time() + self.delay, None))

    async def write(self, on_passed=None):
        loop = asyncio.get_running_loop()
        try:
            while True:
                due, data = await self.queue.get()
                wait = due - loop.time()
                if wait > 0:
                    await asyncio.sleep(wait)
                if data is None:
                    break
                self.writer.write(data)
                await self.writer.drain()
                self.held -= len(data)
                self.passed += len(data)
                if self.held <= self.limit:
                    self.room.set()
                if on_passed and on_passed(self.passed):
                    return "reset"
        except (ConnectionError, OSError):
            pass
        try:
            self.writer.write_eof()
        except (OSError, RuntimeError):
            pass
        return "closed"


class Relay:
    def __init__(self, host, port, delay, limit, reset_at):
        self.host, self.port, self.delay, self.limit = host, port, delay, limit
        self.reset_at = reset_at

    async def handle(self, client_reader, client_writer):
        try:
            sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 256 * 1024)
            sock.setblocking(False)
            await asyncio.get_running_loop().sock_connect(sock, (self.host, self.port))
            server_reader, server_writer = await asyncio.open_connection(sock=sock)
        except OSError:
            client_writer.close()
            return
        up = Pipe(client_reader, server_writer, self.delay, self.limit)
        down = Pipe(server_reader, client_writer, self.delay, self.limit)

        def passed(total):
            if self.reset_at is not None and total >= self.reset_at:
                self.reset_at = None
                return True
            return False

        tasks = [asyncio.create_task(up.read()), asyncio.create_task(up.write()),
                 asyncio.create_task(down.read())]
        if await down.write(passed) == "reset":
            client_socket = client_writer.get_extra_info("socket")
            client_socket.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            client_writer.transport.abort()
            server_writer.transport.abort()
        for task in tasks:
            task.cancel()
        for writer in (client_writer, server_writer):
            writer.close()


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("listen_port", type=int)
    parser.add_argument("target_host")
    parser.add_argument("target_port", type=int)
    parser.add_argument("rtt_ms", type=float)
    parser.add_argument("--rate-mbit", type=float, default=1000.0)
    parser.add_argument("--reset-at", type=int)
    args = parser.parse_args()
    delay = args.rtt_ms / 2000.0
    # What the link carries in half a round trip, and some room besides.
    limit = 2 * int(args.rate_mbit * 1e6 / 8 * delay) + 65536
    relay = Relay(args.target_host, args.target_port, delay, limit, args.reset_at)
    server = await asyncio.start_server(relay.handle, "127.0.0.1", args.listen_port)
    print(server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    try:
        sys.exit(asyncio.run(main()))
    except KeyboardInterrupt:
        pass
