"""WebSocket buffers: a client that stops reading and then leaves costs
nothing afterwards and does not hold up SIGTERM; a delivered message's
buffers are released; what the WebSockets of a listener buffer together is
bounded, an incoming message past the bound closing its WebSocket with 1009."""

import os
import socket
import unittest

from probe_support import Listening, resident_kib, wait_until
from test_one_port import open_websocket, ws_frame, ws_message, ws_read
from websocket_frames import read_exact, unmasked_frame

MIB = 1 << 20


def sockets_open(pid):
    """The process's socket descriptors (its two listeners and its connections)."""
    folder = f"/proc/{pid}/fd"
    count = 0
    for name in os.listdir(folder):
        try:
            count += os.readlink(os.path.join(folder, name)).startswith("socket:")
        except FileNotFoundError:
            pass
    return count


def close_code(sock):
    """The status code of the server's close frame, skipping what comes before it."""
    while True:
        opcode, payload = ws_read(sock)
        if opcode == 0x8:
            return int.from_bytes(payload[:2], "big")


class StalledClientTest(unittest.TestCase):
    def test_a_client_that_stops_reading_and_leaves_is_forgotten_and_sigterm_ends(self):
        probe = Listening()
        try:
            pid = probe.process.pid
            level = sockets_open(pid)
            with open_websocket(probe.port) as warm:
                warm.sendall(ws_frame(0x2, b"warm"))
                self.assertEqual(ws_read(warm), (0x2, b"warm"))
            self.assertTrue(wait_until(lambda: sockets_open(pid) <= level))

            # The route keeps the WebSocket: what the host holds must go with the socket.
            stalled = open_websocket(probe.port, "/probe/ws-kept")
            stalled.settimeout(2)
            message = unmasked_frame(0x2, b"x" * MIB)
            try:
                # The echoes fill both socket buffers, then the server's write waits.
                for _ in range(256):
                    stalled.sendall(message)
            except socket.timeout:
                pass
            stalled.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\1\0\0\0\0\0\0\0")
            stalled.close()  # a reset: the server's write fails
            self.assertTrue(wait_until(lambda: sockets_open(pid) <= level, timeout=30),
                            f"{sockets_open(pid)} sockets, {level} before")
            self.assertEqual(probe.stop(timeout=60), 0)
        finally:
            probe.close()


class BufferTest(unittest.TestCase):
    def test_idle_websockets_keep_no_buffers_of_their_last_message(self):
        probe = Listening()
        sockets = []
        try:
            pid = probe.process.pid
            before = resident_kib(pid)
            payload = b"m" * (60 * MIB)
            for _ in range(4):
                sock = open_websocket(probe.port)
                sock.sendall(unmasked_frame(0x2, payload))
                opcode, echo = ws_message(sock)
                self.assertEqual((opcode, len(echo)), (0x2, len(payload)))
                sockets.append(sock)  # left open and idle
            grown = resident_kib(pid) - before
            self.assertLess(grown, 120 * 1024, f"{grown} KiB more with 4 idle WebSockets")
        finally:
            for sock in sockets:
                sock.close()
            probe.close()

    def test_the_listener_bounds_what_its_websockets_buffer_together(self):
        probe = Listening("--websocket-budget", str(8 * MIB))
        try:
            # A's echo is never read: it stays buffered, charged to the listener.
            a = open_websocket(probe.port)
            a.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            a.sendall(unmasked_frame(0x2, b"a" * (6 * MIB)))
            read_exact(a, 10)  # its echo has begun: the message was taken whole
            # B's message does not fit beside it: refused, and B closed
            # without the rest of it being read.
            b = open_websocket(probe.port)
            try:
                b.sendall(unmasked_frame(0x2, b"b" * (4 * MIB)))
            except OSError:
                pass  # what the server sent before closing is still to be read
            self.assertEqual(close_code(b), 1009)
            b.close()
            # Once A is gone its bytes are free again.
            a.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\1\0\0\0\0\0\0\0")
            a.close()

            def fits():
                with open_websocket(probe.port) as c:
                    c.sendall(unmasked_frame(0x2, b"c" * (4 * MIB)))
                    opcode, echo = ws_message(c)
                    return opcode == 0x2 and len(echo) == 4 * MIB
            self.assertTrue(wait_until(fits, timeout=30, step=0.2))
        finally:
            probe.close()


if __name__ == "__main__":
    unittest.main()
