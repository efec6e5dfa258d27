"""What the WebSockets of a daemon buffer is held to one budget, across its
listeners: clients that send large Inputs to a Runner call that no longer
reads them, and read nothing until all is sent, are refused (1009) once the budget
is spent, and the daemon's memory (VmHWM from /proc) stays within the
budget. The probe daemon takes a small budget (a test knob)."""

import socket
import sys
import threading
import time
import unittest

from api_support import DaemonTest
from websocket_frames import unmasked_frame, ws_read_frame

MIB = 1 << 20
# Less than one operation's input queue (8 messages) holds: every client
# meets the budget before its queue is full.
BUDGET = 48 * MIB
# What the daemon's memory may grow beyond the budget: its threads, the
# Runner's connection, each WebSocket's read buffers and allocator slack
# (33-37 MiB measured for 8 clients). Without one budget the queued Inputs
# alone would hold hundreds of MiB.
SLACK = 48 * MIB
MESSAGE = 8 * MIB
CLIENTS = 8
# Each client offers more than the budget.
PER_CLIENT = 12
INVOKE = "/apis/kiv/runtime/v1/invoke"


def varint(n):
    out = bytearray()
    while True:
        byte = n & 0x7F
        n >>= 7
        out.append(byte | (0x80 if n else 0))
        if not n:
            return bytes(out)


def field(number, data):
    return varint(number << 3 | 2) + varint(len(data)) + data


def open_message(service, method, runner_class):
    return field(1, field(2, service.encode()) + field(3, method.encode()) + field(4, runner_class.encode()))


def input_message(payload):
    return field(2, field(1, payload))


def binary_frame(payload):
    return unmasked_frame(0x2, payload)


def upgraded(port):
    sock = socket.create_connection(("127.0.0.1", port), timeout=120)
    sock.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                  "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"
                  % (INVOKE, port)).encode())
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = sock.recv(1)
        if not chunk:
            raise ConnectionError("closed during the upgrade")
        head += chunk
    assert head.startswith(b"HTTP/1.1 101 "), head
    return sock


def memory_kib(pid, name):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(name + ":"):
                return int(line.split()[1])
    raise AssertionError(name + " missing")


class WebSocketBudgetTest(DaemonTest):
    def test_clients_that_never_read_are_held_to_one_budget(self):
        # Its Stall method answers its head and never reads the request.
        runner = self.sandbox.manifest("tc.json", "test.child", {"KIV_TEST_RUNNER_MODE": "echo"})
        # Two listeners share the daemon's one budget.
        daemon = self.daemon("--listen", "http://127.0.0.1:0", "--listen", "http://127.0.0.1:0", "--no-discovery",
                             "--store-root", self.sandbox.path("s"), "--runner-provider", runner,
                             "--websocket-budget", str(BUDGET))
        ports = [int(e.rsplit(":", 1)[1]) for e in daemon.endpoints if e.startswith("http://")]
        pid = daemon.process.pid
        opening = binary_frame(open_message("kiv.test.T", "Stall", "test.child"))
        large = binary_frame(input_message(b"x" * MESSAGE))
        # One call first: the daemon's modules are loaded and its Runner runs
        # before what it holds is measured.
        self.assertEqual(echo(ports[0], b"warm-up")[-1:], [b"\x1a\x00"])
        with open(f"/proc/{pid}/clear_refs", "w") as peak:
            peak.write("5")  # the peak (VmHWM) starts again from here
        started = memory_kib(pid, "VmRSS")
        outcomes = []

        def client(port):
            try:
                sock = upgraded(port)
            except OSError as error:
                outcomes.append(("upgrade failed", error))
                return
            with sock:
                try:
                    sock.sendall(opening)
                    for _ in range(PER_CLIENT):
                        sock.sendall(large)
                except OSError:
                    pass  # the daemon closed the connection; what it sent before is still to be read
                outcomes.append(close_code(sock))

        threads = [threading.Thread(target=client, args=(ports[k % 2],), daemon=True) for k in range(CLIENTS)]
        for thread in threads:
            thread.start()
        limit_kib = (BUDGET + SLACK) // 1024
        deadline = time.monotonic() + 300
        grown = 0
        # Until every client is refused, or the daemon holds more than it may.
        while any(t.is_alive() for t in threads) and time.monotonic() < deadline:
            grown = memory_kib(pid, "VmHWM") - started
            if grown > limit_kib:
                break
            time.sleep(0.1)
        grown = memory_kib(pid, "VmHWM") - started
        print("peak growth %.1f MiB (bound %.1f)" % (grown / 1024, limit_kib / 1024), file=sys.stderr)
        self.assertLessEqual(grown, limit_kib, f"{grown} KiB more than at the start")
        # Refused as too big (1009) or to try again later (1013), never served whole.
        self.assertEqual([code in (1009, 1013) for code in outcomes], [True] * CLIENTS, outcomes)
        self.assertIsNone(daemon.process.poll())

        # What the refused clients held is free again: a client that reads
        # gets half the budget through to a Runner call that reads it.
        messages = echo(ports[0], b"x" * (BUDGET // 2))
        self.assertEqual(messages[0], b"\x0a\x00")  # Ready
        self.assertEqual(messages[1][:1], b"\x12")  # Output
        self.assertEqual(messages[2:], [b"\x1a\x00"])  # End, code 0


class RealDaemonBudgetTest(DaemonTest):
    """`kiv serve` itself, its 256 MiB budget, and clients that never read."""

    CLIENTS = 16
    MESSAGE = 63 * MIB
    BUDGET = 256 * MIB
    # Each connection's buffers and state beyond what its messages charge,
    # and the daemon's own (threads, the Runner's connection, allocator
    # slack).
    PER_CONNECTION = 1 * MIB
    SLACK = 32 * MIB

    def test_clients_that_never_read_leave_the_daemon_within_its_budget(self):
        runner = self.sandbox.manifest("tc.json", "test.child", {"KIV_TEST_RUNNER_MODE": "echo"})
        daemon = self.daemon("--listen", "http://127.0.0.1:0", "--no-discovery", "--store-root",
                             self.sandbox.path("s"), "--runner-provider", runner)
        self.assertEqual(daemon.process.args[1], "serve")
        pid, port = daemon.process.pid, daemon.port
        self.assertEqual(echo(port, b"warm-up")[-1:], [b"\x1a\x00"])
        with open(f"/proc/{pid}/clear_refs", "w") as peak:
            peak.write("5")
        started = memory_kib(pid, "VmRSS")
        opening = binary_frame(open_message("kiv.test.T", "Stall", "test.child"))
        large = binary_frame(input_message(b"x" * (self.MESSAGE - 16)))
        held, outcomes = [], []

        def client():
            sock = upgraded(port)
            held.append(sock)
            try:
                sock.sendall(opening)
                sock.sendall(large)
                outcomes.append("sent whole")
            except OSError:
                outcomes.append("closed by the daemon")

        threads = [threading.Thread(target=client, daemon=True) for _ in range(self.CLIENTS)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(600)
        grown = (memory_kib(pid, "VmHWM") - started) * 1024
        for sock in held:
            sock.close()
        limit = self.BUDGET + self.CLIENTS * self.PER_CONNECTION + self.SLACK
        print("peak growth %.1f MiB (bound %.1f), sent whole %d of %d" %
              (grown / MIB, limit / MIB, outcomes.count("sent whole"), len(outcomes)), file=sys.stderr)
        self.assertLessEqual(grown, limit, "%.1f MiB more than at the start" % (grown / MIB))
        # What fits is queued for the Runner, which reads nothing; every other
        # message is refused and its connection closed without reading on.
        # A message's frame is charged whole from its header, so one is
        # either refused at its first bytes (the rest cannot fit in the
        # sockets' buffers) or never: which fit varies, not how many.
        fitting = self.BUDGET // self.MESSAGE
        self.assertEqual(outcomes.count("sent whole"), fitting, outcomes)
        self.assertEqual(len(outcomes), self.CLIENTS)


def echo(port, payload):
    """The daemon's messages for an Echo call that sends `payload`."""
    with upgraded(port) as sock:
        sock.sendall(binary_frame(open_message("kiv.test.T", "Echo", "test.child")) +
                     binary_frame(input_message(payload)) + binary_frame(field(3, b"")))
        return server_messages(sock)


def close_code(sock):
    """The status of the daemon's close frame; what went wrong when none came."""
    try:
        while True:
            opcode, payload, _ = ws_read_frame(sock)
            if opcode == 0x8:
                return int.from_bytes(payload[:2], "big")
    except OSError as error:
        return f"no close frame: {error}"


def server_messages(sock):
    """The payloads of the frames the daemon sends until its close frame."""
    messages = []
    while True:
        opcode, payload, _ = ws_read_frame(sock)
        if opcode == 0x8:
            return messages
        messages.append(payload)


if __name__ == "__main__":
    unittest.main()
