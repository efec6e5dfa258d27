"""10,000 streams opened and reset at once on one connection: they never
reach a handler, a parallel client is answered normally throughout, and the
probe's memory goes back to its level."""

import socket
import threading
import unittest

import grpc
import h2.config
import h2.connection
import h2.errors

from probe_support import Listening, frame, resident_kib, wait_until

from kiv.api.daemon.v1 import run_pb2

STREAMS = 10_000


def get_run(channel):
    return channel.unary_unary("/kiv.api.daemon.v1.RunService/GetRun",
                                request_serializer=run_pb2.GetRunRequest.SerializeToString,
                                response_deserializer=run_pb2.GetRunResponse.FromString)


class RapidResetTest(unittest.TestCase):
    def test_streams_reset_at_once_leave_other_clients_served(self):
        probe = Listening("--report")
        try:
            with grpc.insecure_channel(probe.address) as channel:
                call = get_run(channel)
                # The level, after the paths are warm.
                for i in range(50):
                    call(run_pb2.GetRunRequest(run={"run_id": f"warm-{i}"}), timeout=30)
                before = resident_kib(probe.process.pid)

                answered = []
                failures = []
                stop = threading.Event()

                def parallel_client():
                    i = 0
                    while not stop.is_set():
                        try:
                            response = call(run_pb2.GetRunRequest(run={"run_id": f"p-{i}"}), timeout=30)
                            answered.append(response.run.ref.run_id == f"p-{i}")
                        except grpc.RpcError as error:
                            failures.append(error)
                        i += 1

                worker = threading.Thread(target=parallel_client)
                worker.start()
                try:
                    self.attack(probe.port)
                finally:
                    stop.set()
                    worker.join(timeout=60)
                self.assertEqual(failures, [])
                self.assertTrue(answered and all(answered))
                # Still served afterwards, and memory back at its level.
                response = call(run_pb2.GetRunRequest(run={"run_id": "after"}), timeout=30)
                self.assertEqual(response.run.ref.run_id, "after")
                self.assertTrue(wait_until(lambda: resident_kib(probe.process.pid) < before + 16 * 1024, timeout=30),
                                f"{before} KiB before, {resident_kib(probe.process.pid)} KiB after")
            self.assertEqual(probe.stop(), 0)
            report = dict(line.split(": ") for line in probe.process.stderr.read().decode().splitlines())
            # A stream reset in the same read as its head costs no handler:
            # only those whose reset came in a later read reached the fake.
            reached = int(report["GetRun calls"]) - (50 + len(answered) + 1)
            self.assertGreaterEqual(reached, 0)
            self.assertLess(reached, STREAMS // 10)
        finally:
            probe.close()

    def attack(self, port):
        """Opens and resets STREAMS streams in large writes. nghttp2 ends a
        connection that resets streams faster than its rate limit allows
        (GOAWAY); the rest then goes on new connections."""
        headers = [(":method", "POST"), (":scheme", "http"), (":authority", "probe"),
                   (":path", "/kiv.api.daemon.v1.RunService/GetRun"), ("content-type", "application/grpc"),
                   ("te", "trailers")]
        body = frame(run_pb2.GetRunRequest(run={"run_id": "reset"}).SerializeToString())
        sent = 0
        connections = 0
        while sent < STREAMS and connections < 100:
            connections += 1
            sock = socket.create_connection(("127.0.0.1", port), timeout=60)
            conn = h2.connection.H2Connection(h2.config.H2Configuration(client_side=True))
            conn.initiate_connection()
            stream_id = 1
            written = 0  # streams of this connection already sent
            try:
                while sent < STREAMS:
                    for _ in range(min(250, STREAMS - sent)):
                        conn.send_headers(stream_id, headers)
                        conn.send_data(stream_id, body)
                        conn.reset_stream(stream_id, h2.errors.ErrorCodes.CANCEL)
                        stream_id += 2
                    sock.sendall(conn.data_to_send())
                    sent += (stream_id - 1) // 2 - written
                    written = (stream_id - 1) // 2
            except (ConnectionResetError, BrokenPipeError):
                pass
            finally:
                sock.close()
        self.assertGreaterEqual(sent, STREAMS)

if __name__ == "__main__":
    unittest.main()
