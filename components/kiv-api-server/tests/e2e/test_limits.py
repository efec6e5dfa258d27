"""The daemon listener's finite limits: connections, head size, silent
connections and idle HTTP/2 connections."""

import socket
import unittest

import h2.config
import h2.connection
import h2.events

from api_support import DaemonTest


def closed(sock, timeout=60):
    """True once the peer has closed `sock` (read end of file or a reset)."""
    sock.settimeout(timeout)
    try:
        while True:
            data = sock.recv(65536)
            if not data:
                return True
    except ConnectionResetError:
        return True
    except socket.timeout:
        return False


def read_to_end(sock, until=None, timeout=120):
    """What the daemon sends until it closes `sock` (or, with `until`, until that arrives)."""
    sock.settimeout(timeout)
    answer = b""
    try:
        while until is None or until not in answer:
            data = sock.recv(65536)
            if not data:
                break
            answer += data
    except ConnectionResetError:
        pass
    return answer


class LimitsTest(DaemonTest):
    def test_a_full_listener_closes_its_quietest_idle_connection_for_a_new_one(self):
        d = self.loopback()
        held = [socket.create_connection(("127.0.0.1", d.port)) for _ in range(256)]
        try:
            # Every one of them is accepted: the last one is answered (and is no longer quiet).
            self.assertIn(b'{"status":1}', self.health(held[-1]))
            held.append(socket.create_connection(("127.0.0.1", d.port)))
            self.assertIn(b'{"status":1}', self.health(held[-1]))
            # The first one, silent since it was accepted, made room; the next one is kept.
            self.assertTrue(closed(held[0]))
            held[1].setblocking(False)
            with self.assertRaises(BlockingIOError):
                held[1].recv(1)
            self.assertIn(b'{"status":1}', self.health(held[-2]))
        finally:
            for sock in held:
                sock.close()

    @staticmethod
    def health(sock):
        """GET /health on an open HTTP/1.1 connection: the answer's bytes."""
        sock.sendall(b"GET /health HTTP/1.1\r\nhost: localhost\r\n\r\n")
        sock.settimeout(60)
        answer = b""
        while b'{"status":1}' not in answer:
            data = sock.recv(4096)
            if not data:
                break
            answer += data
        return answer

    def test_large_heads_and_silent_connections(self):
        d = self.loopback()
        with socket.create_connection(("127.0.0.1", d.port)) as sock:
            sock.sendall(b"GET /health HTTP/1.1\r\nhost: localhost\r\nx-big: " + b"a" * 70000 + b"\r\n\r\n")
            self.assertIn(b" 431 ", sock.recv(4096).split(b"\r\n")[0])
        with socket.create_connection(("127.0.0.1", d.port)) as sock:
            self.assertTrue(closed(sock, timeout=90))

    def test_a_malformed_chunked_body_is_answered_400_naming_the_fault(self):
        d = self.loopback()
        head = (b"POST /apis/kiv/runtime/v1/runs HTTP/1.1\r\nhost: localhost\r\ncontent-type: application/json\r\n"
                b"transfer-encoding: chunked\r\n\r\n")
        bare = b"Failed to buffer the request body: malformed chunked body: a line ends in a line feed without a " \
               b"carriage return"
        for body, detail in ((b"2\n{}\n0\n\n", bare),
                             (b"2\r\n{}\r\n0\r\nx-trailer: 1\n\n", bare),
                             (b"2\r\n{}\n0\r\n\r\n", b"Failed to buffer the request body: malformed chunked body: ")):
            with self.subTest(body=body):
                with socket.create_connection(("127.0.0.1", d.port)) as sock:
                    sock.sendall(head + body)
                    # Answered, then closed; never a silent close once the progress time is over.
                    answer = read_to_end(sock)
                self.assertTrue(answer.startswith(b"HTTP/1.1 400 "), answer)
                self.assertIn(b"\r\n\r\n" + detail, answer)
        with socket.create_connection(("127.0.0.1", d.port)) as sock:
            sock.sendall(head + b"2\r\n{}\r\n0\r\n\r\n")
            self.assertTrue(read_to_end(sock, until=b"}").startswith(b"HTTP/1.1 200 "))

    def test_an_http2_connection_without_streams_is_closed_after_the_idle_time(self):
        manifest = self.sandbox.manifest("tc.json", "test.child")
        d = self.loopback("--h2-idle-timeout", "2", "--runner-provider", manifest)
        idle = self.h2(d.port)
        watching = self.h2(d.port)
        watching.send_headers(1, [(":method", "POST"), (":scheme", "http"), (":authority", "localhost"),
                                  (":path", "/grpc.health.v1.Health/Watch"), ("content-type", "application/grpc"),
                                  ("te", "trailers"), ("kiv-runner-class", "test.child")])
        watching.send_data(1, b"\0\0\0\0\0", end_stream=True)
        watching.sock.sendall(watching.data_to_send())
        # The idle one gets GOAWAY and is closed.
        goaway = False
        idle.sock.settimeout(60)
        while True:
            data = idle.sock.recv(65536)
            if not data:
                break
            for event in idle.receive_data(data):
                goaway |= isinstance(event, h2.events.ConnectionTerminated)
        self.assertTrue(goaway)
        # The one holding a Watch stream is still served.
        watching.ping(b"12345678")
        watching.sock.sendall(watching.data_to_send())
        watching.sock.settimeout(30)
        acked = False
        while not acked:
            data = watching.sock.recv(65536)
            self.assertTrue(data)
            acked = any(isinstance(e, h2.events.PingAckReceived) for e in watching.receive_data(data))
        watching.sock.close()

    def h2(self, port):
        conn = h2.connection.H2Connection(h2.config.H2Configuration(client_side=True, header_encoding="utf-8"))
        conn.sock = socket.create_connection(("127.0.0.1", port))
        conn.initiate_connection()
        conn.sock.sendall(conn.data_to_send())
        self.addCleanup(conn.sock.close)
        return conn


if __name__ == "__main__":
    unittest.main()
