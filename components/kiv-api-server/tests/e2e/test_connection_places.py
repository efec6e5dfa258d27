"""Nobody without access can close the owner's or a paired Device's
connections: a listener's authenticated connections have their own places,
which connections that were refused or never authenticated do not take, and
a connection with a call under way is never closed to make room. Witnesses:
raw sockets, python3-grpcio, a second Unix user made with useradd."""

import os
import socket
import subprocess
import sys
import threading
import unittest

import grpc

from api_support import DaemonTest, curl, grpc_call
from kiv.api.daemon.v1 import pairing_pb2
from test_websocket_budget import binary_frame, field, input_message, server_messages, upgraded

ECHO = ("kiv.test.T", "Echo", "test.child")
# More than a listener's 256 places.
FLOOD = 300


def open_message(credential=""):
    service, method, runner_class = ECHO
    return field(1, field(1, credential.encode()) + field(2, service.encode()) + field(3, method.encode()) +
                 field(4, runner_class.encode()))


def request(sock, path, headers=()):
    """One HTTP/1.1 request on an open connection: its answer's status line and body."""
    sock.sendall(("GET %s HTTP/1.1\r\nhost: 127.0.0.1\r\n%s\r\n" % (path, "".join(h + "\r\n" for h in headers)))
                 .encode())
    sock.settimeout(60)
    answer = b""
    while b"\r\n\r\n" not in answer:
        data = sock.recv(65536)
        if not data:
            raise ConnectionError("closed by the daemon: %r" % answer)
        answer += data
    head, _, body = answer.partition(b"\r\n\r\n")
    length = int([line.split(b":")[1] for line in head.split(b"\r\n") if line.lower().startswith(b"content-length")][0])
    while len(body) < length:
        body += sock.recv(65536)
    return head.split(b"\r\n")[0], body


def started_call(port, credential=""):
    """A WebSocket Echo call under way: Open and one Input sent, Ready read, no HalfClose."""
    sock = upgraded(port)
    sock.sendall(binary_frame(open_message(credential)) + binary_frame(input_message(b"still here")))
    # Ready: the call is admitted and its Input is on its way to the Runner.
    from websocket_frames import ws_read_frame
    opcode, payload, _ = ws_read_frame(sock)
    assert (opcode, payload) == (0x2, b"\x0a\x00"), (opcode, payload)
    return sock


def finish_call(sock):
    """HalfClose, then the daemon's messages: Output and End."""
    sock.sendall(binary_frame(field(3, b"")))
    return server_messages(sock)


# Run by the flooding user: holds FLOOD connections until told, then sends
# one request on each and reports how each was answered.
FLOODER = r"""
import socket, sys
port, path = int(sys.argv[1]), sys.argv[2]
held = [socket.create_connection(("127.0.0.1", port)) for _ in range(int(sys.argv[3]))]
print("held", flush=True)
sys.stdin.readline()
outcomes = {}
for sock in held:
    try:
        sock.sendall(("GET %s HTTP/1.1\r\nhost: 127.0.0.1\r\n\r\n" % path).encode())
        sock.settimeout(60)
        answer = sock.recv(4096)
        outcome = answer.split(b"\r\n")[0].decode() if answer else "closed"
    except OSError as error:
        outcome = type(error).__name__
    outcomes[outcome] = outcomes.get(outcome, 0) + 1
print(sorted(outcomes.items()), flush=True)
"""


class Flooder:
    """FLOOD connections of `argv_prefix`'s user to `port`, held, then each asked once."""

    def __init__(self, test, port, path, argv_prefix=()):
        self.process = subprocess.Popen(list(argv_prefix) + [sys.executable, "-c", FLOODER, str(port), path, str(FLOOD)],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        test.addCleanup(self.close)
        test.assertEqual(self.process.stdout.readline(), "held\n")

    def close(self):
        self.process.kill()
        self.process.wait()
        self.process.stdin.close()
        self.process.stdout.close()

    def ask(self):
        self.process.stdin.write("go\n")
        self.process.stdin.flush()
        return self.process.stdout.readline()


class ConnectionPlacesTest(DaemonTest):
    def setUp(self):
        super().setUp()
        self.runner = self.sandbox.manifest("tc.json", "test.child", {"KIV_TEST_RUNNER_MODE": "echo"})

    @unittest.skipUnless(os.geteuid() == 0, "needs root to create a second Unix user")
    def test_another_users_connections_never_close_the_owners(self):
        from second_user import SecondUser
        other = SecondUser()
        self.addCleanup(other.close)
        if not self.reachable_by(other.uid):
            self.skipTest("the second user cannot reach the build: a folder above it is closed to other users")
        d = self.loopback("--runner-provider", self.runner)
        keep = socket.create_connection(("127.0.0.1", d.port))
        self.addCleanup(keep.close)
        self.assertEqual(request(keep, "/apis/kiv/daemon/v1/devices")[0], b"HTTP/1.1 200 OK")
        call = started_call(d.port)
        self.addCleanup(call.close)

        flooder = Flooder(self, d.port, "/apis/kiv/daemon/v1/devices", other.command([]))
        # A new connection of the owner is answered: the flood ahead of it was taken in.
        self.assertEqual(curl([d.url("/health")])[0], 200)
        self.assertEqual(request(keep, "/apis/kiv/daemon/v1/devices")[0], b"HTTP/1.1 200 OK")
        # Every request of the other user is refused, and its connection closed.
        self.assertIn("403 Forbidden", flooder.ask())
        self.assertEqual(request(keep, "/apis/kiv/daemon/v1/devices")[0], b"HTTP/1.1 200 OK")
        messages = finish_call(call)
        self.assertEqual(messages[0][:1], b"\x12", messages)  # Output
        self.assertEqual(messages[-1], b"\x1a\x00")  # End, code 0

    def test_unauthenticated_connections_never_close_a_devices_calls(self):
        owner_socket = self.sandbox.path("k.sock")
        d = self.bearer("--runner-provider", self.runner)
        code, details, body = grpc_call("unix:" + owner_socket, "/kiv.api.daemon.v1.PairingService/CreatePairingToken",
                                        pairing_pb2.CreatePairingTokenRequest(ttl={"seconds": 600}).SerializeToString())
        self.assertEqual(code, 0, details)
        token = pairing_pb2.CreatePairingTokenResponse.FromString(body).token
        code, details, body = grpc_call(d.address, "/kiv.api.daemon.v1.PairingService/PairDevice",
                                        pairing_pb2.PairDeviceRequest(token=token, device_id="dev-1").SerializeToString())
        self.assertEqual(code, 0, details)
        credential = pairing_pb2.PairDeviceResponse.FromString(body).device_credential
        bearer = "authorization: Bearer " + credential

        keep = socket.create_connection(("127.0.0.1", d.port))
        self.addCleanup(keep.close)
        self.assertEqual(request(keep, "/apis/kiv/daemon/v1/devices", [bearer])[0], b"HTTP/1.1 200 OK")
        call = started_call(d.port, credential)
        self.addCleanup(call.close)
        # A gRPC stream whose request is still being sent: under way, owing no answer yet.
        release = threading.Event()

        def requests():
            yield b"first"
            release.wait(120)

        channel = grpc.insecure_channel(d.address)
        self.addCleanup(channel.close)
        echo = channel.stream_unary("/kiv.test.T/Echo", request_serializer=lambda b: b, response_deserializer=lambda b: b)
        streaming = echo.future(requests(), metadata=[("authorization", "Bearer " + credential),
                                                       ("kiv-runner-class", "test.child")], timeout=300)

        # Held, then each asked without a bearer (401); then as many again come and go.
        flooder = Flooder(self, d.port, "/apis/kiv/daemon/v1/devices")
        self.assertEqual(curl(["-H", bearer, d.url("/apis/kiv/daemon/v1/devices")])[0], 200)
        self.assertIn("401 Unauthorized", flooder.ask())
        for _ in range(FLOOD):
            with socket.create_connection(("127.0.0.1", d.port)) as churn:
                self.assertEqual(request(churn, "/apis/kiv/daemon/v1/devices")[0][9:12], b"401")

        self.assertEqual(request(keep, "/apis/kiv/daemon/v1/devices", [bearer])[0], b"HTTP/1.1 200 OK")
        release.set()
        self.assertIn(b"content-type", streaming.result(timeout=120))
        messages = finish_call(call)
        self.assertEqual(messages[0][:1], b"\x12", messages)
        self.assertEqual(messages[-1], b"\x1a\x00")


if __name__ == "__main__":
    unittest.main()
