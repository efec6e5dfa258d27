"""One port for every protocol: gRPC and plain HTTP/2, HTTP/1.1 with
keep-alive and WebSocket on the TCP port; the same without WebSocket on the
Unix socket; and the connection limits."""

import base64
import hashlib
import json
import os
import socket
import subprocess
import unittest

import h2.config
import h2.connection

from probe_support import Listening, frames, wait_until
from websocket_frames import read_exact, ws_read_frame

WS_GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def curl(*args):
    result = subprocess.run(["curl", "-sS"] + list(args), capture_output=True, timeout=60)
    return result


def read_until(sock, marker, limit=1 << 20):
    data = b""
    while marker not in data and len(data) < limit:
        chunk = sock.recv(65536)
        if not chunk:
            break
        data += chunk
    return data


def ws_frame(opcode, payload):
    mask = os.urandom(4)
    head = bytes([0x80 | opcode])
    if len(payload) < 126:
        head += bytes([0x80 | len(payload)])
    else:
        head += bytes([0x80 | 126]) + len(payload).to_bytes(2, "big")
    return head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload))


def ws_read(sock):
    opcode, payload, _ = ws_read_frame(sock)
    return opcode, payload


def ws_message(sock):
    """One whole message, its frames joined: (opcode, payload)."""
    opcode, first, fin = ws_read_frame(sock)
    payload = bytearray(first)
    while not fin:
        _, more, fin = ws_read_frame(sock)
        payload += more
    return opcode, bytes(payload)


def closed(sock):
    """True when the peer closed the connection (an end of stream or a reset)."""
    try:
        return sock.recv(1) == b""
    except ConnectionResetError:
        return True


def upgrade_request(host, path="/probe/ws"):
    key = base64.b64encode(os.urandom(16)).decode()
    request = (f"GET {path} HTTP/1.1\r\nHost: {host}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode()
    accept = base64.b64encode(hashlib.sha1((key + WS_GUID).encode()).digest()).decode()
    return request, accept


def open_websocket(port, path="/probe/ws"):
    """A WebSocket to the probe's echo on `port`, upgraded."""
    sock = socket.create_connection(("127.0.0.1", port), timeout=60)
    request, _ = upgrade_request("x", path)
    sock.sendall(request)
    head = read_until(sock, b"\r\n\r\n")
    assert head.startswith(b"HTTP/1.1 101 "), head
    return sock


class OnePortTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.probe = Listening()

    @classmethod
    def tearDownClass(cls):
        cls.probe.close()

    def test_plain_requests_over_both_http_versions(self):
        url = f"http://{self.probe.address}/probe/echo"
        h2 = json.loads(curl("--http2-prior-knowledge", url).stdout)
        self.assertEqual((h2["protocol"], h2["method"]), ("HTTP/2", "GET"))
        self.assertEqual(h2["peer"]["address"], "127.0.0.1")
        h1 = curl(url, url, url, "-v")
        answers = [json.loads(line) for line in h1.stdout.decode().replace("}{", "}\n{").splitlines()]
        self.assertEqual([a["protocol"] for a in answers], ["HTTP/1.1"] * 3)
        # Keep-alive: the three came over one connection.
        self.assertEqual(len({a["peer"]["port"] for a in answers}), 1)
        self.assertEqual([h[0] for h in answers[0]["headers"]], ["host", "user-agent", "accept"])
        unix = json.loads(curl("--unix-socket", self.probe.socket, "http://p/probe/echo").stdout)
        self.assertEqual(unix["peer"], {"uid": os.getuid()})
        unix2 = json.loads(curl("--http2-prior-knowledge", "--unix-socket", self.probe.socket, "http://p/probe/echo").stdout)
        self.assertEqual(unix2["protocol"], "HTTP/2")

    def test_a_large_upload_with_expect_100_continue(self):
        body = b"x" * (1536 * 1024)
        result = subprocess.run(["curl", "-sS", "-v", "--data-binary", "@-", f"http://{self.probe.address}/probe/echo"],
                                input=body, capture_output=True, timeout=60)
        self.assertIn(b"Expect: 100-continue", result.stderr)
        self.assertIn(b"HTTP/1.1 100 Continue", result.stderr)
        self.assertEqual(json.loads(result.stdout)["method"], "POST")
        over = subprocess.run(["curl", "-sS", "-o", "/dev/null", "-w", "%{http_code}", "--data-binary", "@-",
                               f"http://{self.probe.address}/probe/echo"],
                              input=b"x" * (3 * 1024 * 1024), capture_output=True, timeout=60)
        self.assertEqual(over.stdout, b"413")  # the route's answer to "length limit exceeded"

    def test_a_head_over_64_kib_is_refused(self):
        big = "x-big: " + "a" * (70 * 1024)
        h1 = curl("-o", "/dev/null", "-w", "%{http_code}", "-H", big, f"http://{self.probe.address}/probe/echo")
        self.assertEqual(h1.stdout, b"431")
        h2 = curl("--http2-prior-knowledge", "-o", "/dev/null", "-w", "%{http_code}", "-H", big,
                  f"http://{self.probe.address}/probe/echo")
        self.assertNotEqual(h2.stdout, b"200")
        # The port still serves.
        self.assertEqual(json.loads(curl(f"http://{self.probe.address}/probe/echo").stdout)["method"], "GET")

    def test_websocket_binary_echo_and_close(self):
        with socket.create_connection(("127.0.0.1", self.probe.port), timeout=20) as sock:
            request, accept = upgrade_request(self.probe.address)
            sock.sendall(request)
            head = read_until(sock, b"\r\n\r\n").decode("latin-1")
            self.assertTrue(head.startswith("HTTP/1.1 101"), head)
            self.assertIn(f"Sec-WebSocket-Accept: {accept}".lower(), head.lower())
            payload = bytes(range(256)) * 3
            sock.sendall(ws_frame(0x2, payload))
            self.assertEqual(ws_read(sock), (0x2, payload))
            sock.sendall(ws_frame(0x8, b""))
            opcode, _ = ws_read(sock)
            self.assertEqual(opcode, 0x8)

    def test_the_unix_socket_serves_an_upgrade_as_a_plain_request(self):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as sock:
            sock.settimeout(20)
            sock.connect(self.probe.socket)
            request, _ = upgrade_request("p")
            sock.sendall(request)
            head = read_until(sock, b"\r\n\r\n").decode("latin-1")
            self.assertTrue(head.startswith("HTTP/1.1 426"), head)


class ConnectionLimitTest(unittest.TestCase):
    def test_while_256_connections_are_answered_a_new_one_is_closed_at_once(self):
        probe = Listening()
        sockets = []
        try:
            # Each of the 256 is taken: its answer has begun and goes on.
            for _ in range(256):
                sock = socket.create_connection(("127.0.0.1", probe.port), timeout=20)
                conn = h2.connection.H2Connection(h2.config.H2Configuration(client_side=True))
                conn.initiate_connection()
                conn.send_headers(1, [(":method", "GET"), (":scheme", "http"), (":authority", "x"),
                                      (":path", "/probe/hold")], end_stream=True)
                sock.sendall(conn.data_to_send())
                self.assertTrue(any(kind == 0x1 and stream == 1 for kind, _, stream, _ in frames(sock)))
                sockets.append(sock)
            extra = socket.create_connection(("127.0.0.1", probe.port), timeout=20)
            self.assertTrue(closed(extra))  # closed unanswered
            extra.close()
            sockets.pop(0).close()

            def served():
                try:
                    with socket.create_connection(("127.0.0.1", probe.port), timeout=20) as s:
                        s.sendall(b"GET /probe/echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
                        return b"200 OK" in read_until(s, b"}")
                except OSError:
                    return False  # still full: closed at once
            self.assertTrue(wait_until(served, timeout=30, step=0.2))
        finally:
            for s in sockets:
                s.close()
            probe.close()


class HeadTimeoutTest(unittest.TestCase):
    def test_a_stalled_preface_and_an_idle_keep_alive_connection_are_closed(self):
        probe = Listening()
        try:
            stalled = socket.create_connection(("127.0.0.1", probe.port), timeout=90)
            stalled.sendall(b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"[:10])
            idle = socket.create_connection(("127.0.0.1", probe.port), timeout=90)
            idle.sendall(b"GET /probe/echo HTTP/1.1\r\nHost: x\r\n\r\n")
            self.assertIn(b"200 OK", read_until(idle, b"}"))
            self.assertTrue(closed(stalled))
            self.assertTrue(closed(idle))
            stalled.close()
            idle.close()
        finally:
            probe.close()


if __name__ == "__main__":
    unittest.main()
