"""SIGTERM to `kiv-http-probe listen` drains: GOAWAY to HTTP/2 connections
whose calls in flight still answer, idle HTTP/1.1 connections closed, a close
frame to WebSockets, what is still open after the drain time ended, exit 0."""

import signal
import socket
import unittest

import h2.config
import h2.connection
import h2.events

from probe_support import Listening, frame
from test_one_port import closed, read_until, upgrade_request, ws_read

from kiv.api.daemon.v1 import run_pb2
from kiv.api.driver.v1 import input_pb2


def grpc_headers(path):
    return [(":method", "POST"), (":scheme", "http"), (":authority", "probe"), (":path", path),
            ("content-type", "application/grpc"), ("te", "trailers")]


class RawHttp2:
    """An HTTP/2 connection of the h2 library over a plain socket."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=60)
        self.conn = h2.connection.H2Connection(h2.config.H2Configuration(client_side=True, header_encoding="utf-8"))
        self.conn.initiate_connection()
        self.flush()
        self.events = []
        self.ended = False
        self.pending = b""
        self.goaway_last_stream = None

    def flush(self):
        data = self.conn.data_to_send()
        if data:
            self.sock.sendall(data)

    def call(self, stream_id, path, message):
        self.conn.send_headers(stream_id, grpc_headers(path))
        self.conn.send_data(stream_id, frame(message), end_stream=True)
        self.flush()

    def pump(self):
        """Reads once; False once the connection has ended."""
        try:
            data = self.sock.recv(65536)
        except ConnectionResetError:
            data = b""
        if not data:
            self.ended = True
            return False
        self.pending += data
        # Whole frames go to h2, except GOAWAY, which is recorded here: h2
        # closes its connection on GOAWAY and refuses the frames of the
        # streams that still finish.
        while len(self.pending) >= 9:
            length = int.from_bytes(self.pending[:3], "big")
            if len(self.pending) < 9 + length:
                break
            raw, self.pending = self.pending[:9 + length], self.pending[9 + length:]
            if raw[3] == 0x7:
                self.goaway_last_stream = int.from_bytes(raw[9:13], "big") & 0x7FFFFFFF
                continue
            for event in self.conn.receive_data(raw):
                self.events.append(event)
                if isinstance(event, h2.events.DataReceived):
                    self.conn.acknowledge_received_data(event.flow_controlled_length, event.stream_id)
        try:
            self.flush()
        except OSError:
            pass
        return True

    def pump_until(self, condition):
        while not condition():
            if not self.pump():
                break
        return condition()

    def of_stream(self, stream_id, kind):
        return [e for e in self.events if isinstance(e, kind) and getattr(e, "stream_id", None) == stream_id]


class DrainTest(unittest.TestCase):
    def test_sigterm_drains_every_kind_of_connection_then_exits_0(self):
        probe = Listening("--drain", "5")
        try:
            # HTTP/2: a unary call answered 300 ms after it arrives, and a stream that never ends.
            raw = RawHttp2(probe.port)
            slow = run_pb2.GetRunRequest(run={"run_id": "after-300"}).SerializeToString()
            raw.call(1, "/kiv.api.daemon.v1.RunService/GetRun", slow)
            endless = input_pb2.MoveMouseRequest()
            endless.plan.options.sample_rate_hz = 1_000_000
            raw.call(3, "/kiv.api.driver.v1.InputService/MoveMouse", endless.SerializeToString())
            # Both calls have reached their handlers once the stream sends.
            self.assertTrue(raw.pump_until(lambda: raw.of_stream(3, h2.events.DataReceived)))
            # An idle keep-alive HTTP/1.1 connection, after one answer.
            idle = socket.create_connection(("127.0.0.1", probe.port), timeout=60)
            idle.sendall(b"GET /probe/echo HTTP/1.1\r\nHost: x\r\n\r\n")
            self.assertIn(b"200 OK", read_until(idle, b"}"))
            # An open WebSocket.
            ws = socket.create_connection(("127.0.0.1", probe.port), timeout=60)
            request, accept = upgrade_request(f"127.0.0.1:{probe.port}")
            ws.sendall(request)
            self.assertIn(accept.encode(), read_until(ws, b"\r\n\r\n"))

            probe.process.send_signal(signal.SIGTERM)

            self.assertTrue(raw.pump_until(lambda: raw.goaway_last_stream is not None))
            self.assertEqual(raw.goaway_last_stream, 3)
            self.assertTrue(raw.pump_until(lambda: raw.of_stream(1, h2.events.TrailersReceived)))
            trailers = dict(raw.of_stream(1, h2.events.TrailersReceived)[0].headers)
            self.assertEqual(trailers["grpc-status"], "0")
            answer = b"".join(e.data for e in raw.of_stream(1, h2.events.DataReceived))
            self.assertEqual(run_pb2.GetRunResponse.FromString(answer[5:]).run.ref.run_id, "after-300")

            self.assertTrue(closed(idle))
            opcode, _ = ws_read(ws)
            self.assertEqual(opcode, 0x8)

            # The endless stream ends with the drain, never with OK.
            raw.pump_until(lambda: raw.of_stream(3, h2.events.StreamReset))
            self.assertTrue(raw.of_stream(3, h2.events.StreamReset) or raw.ended)
            self.assertEqual(raw.of_stream(3, h2.events.TrailersReceived), [])
            self.assertEqual(probe.process.wait(timeout=60), 0)
            for sock in (raw.sock, idle, ws):
                sock.close()
        finally:
            probe.close()


if __name__ == "__main__":
    unittest.main()
