"""Requests a front and this server could frame differently (transfer
codings other than exactly "chunked", no Host or two, a WebSocket key that is
not 16 bytes) are answered 400 and their connection closed, so what follows
them is never served as a request; an HTTP/2 request on a stream id below one
already used ends the connection with PROTOCOL_ERROR."""

import base64
import os
import socket
import unittest

import h2.config
import h2.connection
import hyperframe.frame

from probe_support import Listening, frames
from test_one_port import read_until

SMUGGLED = b"DELETE /probe/echo HTTP/1.1\r\nHost: x\r\nx-smuggled: yes\r\nContent-Length: 0\r\n\r\n"


def exchange(port, request):
    """Everything the server sends for `request` until it closes (or 20 s pass)."""
    with socket.create_connection(("127.0.0.1", port), timeout=20) as sock:
        sock.sendall(request)
        data = b""
        try:
            while True:
                chunk = sock.recv(65536)
                if not chunk:
                    break
                data += chunk
        except (socket.timeout, ConnectionResetError):
            pass
        return data


class RequestFramingTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.probe = Listening()

    @classmethod
    def tearDownClass(cls):
        cls.probe.close()

    def assert_refused(self, request):
        answer = exchange(self.probe.port, request + SMUGGLED)
        self.assertTrue(answer.startswith(b"HTTP/1.1 400 "), answer[:200])
        self.assertEqual(answer.count(b"HTTP/1.1 "), 1, answer)
        self.assertNotIn(b"DELETE", answer)
        self.assertNotIn(b"smuggled", answer)

    def test_transfer_codings_other_than_chunked_alone_are_refused(self):
        for codings in ([b"xchunked"], [b"gzip"], [b"identity"], [b"chunked, identity"], [b"gzip, chunked"],
                        [b"chunked", b"chunked"], [b"chunked, chunked"], [b""]):
            with self.subTest(codings=codings):
                fields = b"".join(b"Transfer-Encoding: " + c + b"\r\n" for c in codings)
                self.assert_refused(b"POST /probe/echo HTTP/1.1\r\nHost: x\r\n" + fields + b"\r\n")

    def test_a_transfer_coding_beside_a_length_or_in_http_1_0_is_refused(self):
        self.assert_refused(b"POST /probe/echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
                            b"Content-Length: 5\r\n\r\n0\r\n\r\n")
        self.assert_refused(b"POST /probe/echo HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n")

    def test_chunked_bodies_are_still_read(self):
        for coding in (b"chunked", b"Chunked", b" chunked "):
            with self.subTest(coding=coding):
                answer = exchange(self.probe.port, b"POST /probe/echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: " +
                                  coding + b"\r\nConnection: close\r\n\r\n3\r\nabc\r\n0\r\n\r\n")
                self.assertTrue(answer.startswith(b"HTTP/1.1 200 "), answer[:200])

    def test_host_is_required_once(self):
        self.assert_refused(b"GET /probe/echo HTTP/1.1\r\n\r\n")
        self.assert_refused(b"GET /probe/echo HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n")
        self.assert_refused(b"GET /probe/echo HTTP/1.0\r\nHost: a\r\nHost: a\r\n\r\n")
        # HTTP/1.0 has no Host to require.
        answer = exchange(self.probe.port, b"GET /probe/echo HTTP/1.0\r\n\r\n")
        self.assertTrue(answer.startswith(b"HTTP/1.1 200 "), answer[:200])

    def test_a_websocket_key_that_is_not_16_bytes_of_base64_is_refused(self):
        sixteen = base64.b64encode(os.urandom(16))
        for key in (b"", b"abc", base64.b64encode(os.urandom(15)), base64.b64encode(os.urandom(17)),
                    sixteen[:21] + b"*==", sixteen[:22] + b"AA"):
            with self.subTest(key=key):
                request = (b"GET /probe/ws HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           b"Sec-WebSocket-Key: " + key + b"\r\nSec-WebSocket-Version: 13\r\n\r\n")
                answer = exchange(self.probe.port, request)
                self.assertTrue(answer.startswith(b"HTTP/1.1 400 "), answer[:200])
        with socket.create_connection(("127.0.0.1", self.probe.port), timeout=20) as sock:
            sock.sendall(b"GET /probe/ws HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                         b"Sec-WebSocket-Key: " + sixteen + b"\r\nSec-WebSocket-Version: 13\r\n\r\n")
            self.assertTrue(read_until(sock, b"\r\n\r\n").startswith(b"HTTP/1.1 101 "))


class StreamIdTest(unittest.TestCase):
    def test_a_request_on_a_lower_stream_id_is_a_protocol_error(self):
        probe = Listening()
        try:
            with socket.create_connection(("127.0.0.1", probe.port), timeout=30) as sock:
                conn = h2.connection.H2Connection(h2.config.H2Configuration(client_side=True))
                conn.initiate_connection()
                request = [(":method", "GET"), (":scheme", "http"), (":authority", "x"), (":path", "/probe/echo")]
                conn.send_headers(5, request, end_stream=True)
                sock.sendall(conn.data_to_send())
                seen = frames(sock)
                # Stream 5 is answered ...
                for kind, flags, stream, _ in seen:
                    if kind == 0x0 and stream == 5 and flags & 0x1:
                        break
                # ... then a request on stream 3, below it, ends the connection.
                lower = hyperframe.frame.HeadersFrame(3)
                lower.data = conn.encoder.encode(request)
                lower.flags.add("END_HEADERS")
                lower.flags.add("END_STREAM")
                sock.sendall(lower.serialize())
                goaway = [payload for kind, _, _, payload in seen if kind == 0x7]
                self.assertEqual(len(goaway), 1)
                self.assertEqual(int.from_bytes(goaway[0][4:8], "big"), 0x1)  # PROTOCOL_ERROR
        finally:
            probe.close()


if __name__ == "__main__":
    unittest.main()
