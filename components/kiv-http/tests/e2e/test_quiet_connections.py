"""Connections must make progress: an HTTP/2 connection without a stream
after its preface, a request body or a WebSocket that sends nothing while a
read waits for it are closed after the progress time (a WebSocket is pinged
first and stays while it answers); a full listener closes the connection
that has waited longest for its peer to admit a new one."""

import socket
import unittest

import h2.config
import h2.connection

from probe_support import Listening, frames, wait_until
from test_one_port import open_websocket, read_exact, read_until, ws_frame, ws_read

PREFACE = b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"
EMPTY_SETTINGS = b"\x00\x00\x00\x04\x00\x00\x00\x00\x00"


def ends(sock):
    """True once the server closes `sock` (what it sends before is read and dropped)."""
    try:
        while sock.recv(65536):
            pass
        return True
    except ConnectionResetError:
        return True
    except socket.timeout:
        return False


def at_end(sock):
    """Without waiting: whether the server has closed `sock` (unread data dropped)."""
    sock.setblocking(False)
    try:
        while True:
            data = sock.recv(65536)
            if not data:
                return True
    except BlockingIOError:
        return False
    except ConnectionResetError:
        return True
    finally:
        sock.setblocking(True)


def quiet_http2(port):
    sock = socket.create_connection(("127.0.0.1", port), timeout=60)
    sock.sendall(PREFACE + EMPTY_SETTINGS)
    return sock


class ProgressTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.probe = Listening("--progress", "1")

    @classmethod
    def tearDownClass(cls):
        cls.probe.close()

    def test_an_http2_connection_without_a_stream_is_closed(self):
        with quiet_http2(self.probe.port) as sock:
            self.assertTrue(ends(sock))

    def test_an_http1_body_that_stops_coming_closes_the_connection(self):
        with socket.create_connection(("127.0.0.1", self.probe.port), timeout=60) as sock:
            sock.sendall(b"POST /probe/echo HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n0123456789")
            self.assertTrue(ends(sock))

    def test_an_http2_body_that_stops_coming_resets_its_stream(self):
        with socket.create_connection(("127.0.0.1", self.probe.port), timeout=60) as sock:
            conn = h2.connection.H2Connection(h2.config.H2Configuration(client_side=True))
            conn.initiate_connection()
            conn.send_headers(1, [(":method", "POST"), (":scheme", "http"), (":authority", "x"),
                                  (":path", "/probe/echo")])
            conn.send_data(1, b"0123456789")
            sock.sendall(conn.data_to_send())
            reset = next(payload for kind, _, stream, payload in frames(sock) if kind == 0x3 and stream == 1)
            self.assertEqual(int.from_bytes(reset, "big"), 0x8)  # CANCEL

    def test_a_quiet_websocket_is_pinged_then_closed(self):
        with open_websocket(self.probe.port) as sock:
            opcode, payload = ws_read(sock)
            self.assertEqual(opcode, 0x9)
            self.assertTrue(ends(sock))

    def test_a_websocket_that_answers_pings_stays(self):
        with open_websocket(self.probe.port) as sock:
            for _ in range(3):  # quiet for longer than the progress time
                opcode, payload = ws_read(sock)
                self.assertEqual(opcode, 0x9)
                sock.sendall(ws_frame(0xA, payload))
            sock.sendall(ws_frame(0x2, b"still here"))
            self.assertEqual(ws_read(sock), (0x2, b"still here"))


class FullListenerTest(unittest.TestCase):
    def test_a_new_connection_closes_the_quietest_one(self):
        probe = Listening()
        quiet = []
        try:
            for _ in range(256):
                sock = quiet_http2(probe.port)
                read_exact(sock, 9)  # the server's SETTINGS: the connection is served
                quiet.append(sock)
            with socket.create_connection(("127.0.0.1", probe.port), timeout=30) as sock:
                sock.sendall(b"GET /probe/echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
                self.assertIn(b"200 OK", read_until(sock, b"}"))
            self.assertTrue(wait_until(lambda: sum(at_end(s) for s in quiet) >= 1))
            self.assertEqual(sum(at_end(s) for s in quiet), 1)
        finally:
            for sock in quiet:
                sock.close()
            probe.close()


if __name__ == "__main__":
    unittest.main()
