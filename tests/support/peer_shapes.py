"""Peers that make a daemon hold what they send: many HTTP/2 streams whose
bodies never end, header lists amplified by HPACK, gRPC messages declared
large, HTTP/1.1 bodies sent all but their last byte. Each shape pushes all
the daemon takes, tells how its streams ended, and holds its connections
open until released. Built on python3-h2 and raw sockets."""

import select
import socket
import struct
import threading
import time

import h2.config
import h2.connection
import h2.events
import h2.exceptions
import h2.settings

MIB = 1 << 20
PAIR_PATH = "/apis/kiv/daemon/v1/pairing/devices"
INVOKE_PATH = "/apis/kiv/runtime/v1/invoke/kiv.api.driver.v1.DisplayService/ListDisplays"
GRPC_PAIR = "/kiv.api.daemon.v1.PairingService/PairDevice"
GRPC_CREATE_RUN = "/kiv.api.daemon.v1.RunService/CreateRun"
# How long a peer waits without progress before it counts as having pushed
# all the daemon takes.
QUIET = 1.5


class H2Peer:
    """One HTTP/2 connection whose streams send what flow control allows."""

    def __init__(self, port, streams, window=None):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=60)
        self.conn = h2.connection.H2Connection(h2.config.H2Configuration(client_side=True, header_encoding="utf-8"))
        if window is not None:  # the answers' window: 0 takes none of them
            self.conn.local_settings = h2.settings.Settings(
                client=True, initial_values={h2.settings.SettingCodes.INITIAL_WINDOW_SIZE: window})
        self.conn.initiate_connection()
        # Streams open before the daemon's SETTINGS is read, as a peer that
        # ignores its limits would.
        self.left = {}
        self.ended = {}
        for headers, body_size in streams:
            try:
                stream_id = self.conn.get_next_available_stream_id()
                self.conn.send_headers(stream_id, headers, end_stream=body_size == 0 and dict(headers)[":method"] == "GET")
                self.left[stream_id] = body_size
            except h2.exceptions.ProtocolError:
                self.ended["not opened"] = self.ended.get("not opened", 0) + 1
        self.sock.sendall(self.conn.data_to_send())
        self.closed = False

    def end(self, stream_id, how):
        if self.left.pop(stream_id, None) is not None or how.startswith("status"):
            self.ended[how] = self.ended.get(how, 0) + 1

    def step(self, wait):
        """Sends what the windows allow, reads what came; whether anything moved."""
        moved = False
        if self.closed:
            return False
        for stream_id, size in list(self.left.items()):
            if size <= 0:
                continue
            try:
                room = min(self.conn.local_flow_control_window(stream_id), self.conn.max_outbound_frame_size, size)
            except (h2.exceptions.StreamClosedError, h2.exceptions.NoSuchStreamError, KeyError):
                continue
            if room > 0:
                self.conn.send_data(stream_id, b"x" * room)
                self.left[stream_id] = size - room
                moved = True
        out = self.conn.data_to_send()
        try:
            if out:
                self.sock.sendall(out)
            readable, _, _ = select.select([self.sock], [], [], wait)
            if readable:
                data = self.sock.recv(1 << 20)
                if not data:
                    self.closed = True
                    return True
                moved = True
                for event in self.conn.receive_data(data):
                    if isinstance(event, h2.events.ResponseReceived):
                        status = dict(event.headers).get(":status")
                        grpc = dict(event.headers).get("grpc-status")
                        self.end(event.stream_id, "status %s" % status + (" grpc %s" % grpc if grpc else ""))
                    elif isinstance(event, h2.events.TrailersReceived):
                        grpc = dict(event.headers).get("grpc-status")
                        self.ended["grpc %s" % grpc] = self.ended.get("grpc %s" % grpc, 0) + 1
                    elif isinstance(event, h2.events.StreamReset):
                        self.end(event.stream_id, "reset %d" % event.error_code)
                    elif isinstance(event, h2.events.DataReceived):
                        self.conn.acknowledge_received_data(event.flow_controlled_length, event.stream_id)
                    elif isinstance(event, h2.events.ConnectionTerminated):
                        self.closed = True
                out = self.conn.data_to_send()
                if out:
                    self.sock.sendall(out)
        except OSError:
            self.closed = True
        return moved

    def waiting(self):
        """Whether the daemon owes this peer answers it waits for."""
        return False

    def close(self):
        self.sock.close()


class Shape:
    """Runs its peers in a thread until they push nothing more, then holds them."""

    def __init__(self, name, make):
        self.name = name
        self.make = make
        self.pushed = threading.Event()
        self.release = threading.Event()
        self.peers = []
        self.thread = threading.Thread(target=self.run, daemon=True)

    def run(self):
        try:
            self.peers = self.make()
            quiet_since = started = time.monotonic()
            while (time.monotonic() - quiet_since < QUIET or any(peer.waiting() for peer in self.peers)) and \
                    time.monotonic() - started < 120:
                if any([peer.step(0.05) for peer in self.peers if isinstance(peer, H2Peer)]):
                    quiet_since = time.monotonic()
                if all(getattr(peer, "closed", False) for peer in self.peers):
                    break
        finally:
            self.pushed.set()
        self.release.wait()
        for peer in self.peers:
            peer.close()

    def outcome(self):
        total = {}
        for peer in self.peers:
            for how, n in getattr(peer, "ended", {}).items():
                total[how] = total.get(how, 0) + n
        return total


def h2_headers(method, path, extra=()):
    return [(":method", method), (":scheme", "http"), (":path", path), (":authority", "127.0.0.1")] + list(extra)


def public_rest(port, connections=2, streams=100, size=2 * MIB):
    """No credential: pairing requests whose JSON bodies never end."""
    def make():
        return [H2Peer(port, [(h2_headers("POST", PAIR_PATH, [("content-type", "application/json")]), size - 1)] * streams)
                for _ in range(connections)]
    return Shape("public REST bodies", make)


def hpack_amplified(port, connections=2, streams=100):
    """No credential: one 3,900-byte field repeated 15 times by index, a body promised and never sent."""
    pad = "p" * 3900

    def make():
        headers = h2_headers("POST", PAIR_PATH, [("content-type", "application/json"), ("content-length", "100")] +
                             [("x-pad", pad)] * 15)
        return [H2Peer(port, [(headers, 0)] * streams) for _ in range(connections)]
    return Shape("HPACK-amplified header lists", make)


def grpc_prefix(length):
    return b"\x00" + struct.pack(">I", length)


class GrpcH2Peer(H2Peer):
    """Streams whose one message declares `declared` bytes and sends what flow control allows."""

    def __init__(self, port, path, streams, declared, metadata=()):
        headers = h2_headers("POST", path, [("content-type", "application/grpc"), ("te", "trailers")] + list(metadata))
        super().__init__(port, [(headers, declared)] * streams)
        for stream_id in list(self.left):
            self.conn.send_data(stream_id, grpc_prefix(declared))
        self.sock.sendall(self.conn.data_to_send())


def public_grpc(port, streams=200, declared=4_000_000):
    """No credential: PairDevice messages declared at 4 MB."""
    return Shape("public gRPC messages", lambda: [GrpcH2Peer(port, GRPC_PAIR, streams, declared)])


def device_grpc(port, credential, streams=100, declared=4_000_000):
    """A paired Device: CreateRun messages declared at 4 MB."""
    auth = [("authorization", "Bearer " + credential)]
    return Shape("a Device's gRPC messages",
                 lambda: [GrpcH2Peer(port, GRPC_CREATE_RUN, streams, declared, auth)])


def device_raw_h2(port, credential, streams=8, size=64 * MIB, connections=1):
    """A paired Device: raw invoke bodies of `size` on HTTP/2 connections, all but their last byte."""
    headers = h2_headers("POST", INVOKE_PATH, [("authorization", "Bearer " + credential),
                                               ("kiv-runner-class", "kiv.core.local"),
                                               ("content-type", "application/x-protobuf")])
    return Shape("a Device's raw invoke bodies of %d MiB (HTTP/2)" % (size // MIB),
                 lambda: [H2Peer(port, [(headers, size - 1)] * streams) for _ in range(connections)])


class ListsPeer(H2Peer):
    """Lists asked on one connection that takes none of the answers: the
    first alone, the others once it authenticated the connection."""

    def __init__(self, port, headers, streams):
        super().__init__(port, [(headers, 0)], window=0)
        deadline = time.monotonic() + 60
        while not self.ended and time.monotonic() < deadline:
            self.step(0.05)
        for _ in range(streams - 1):
            self.conn.send_headers(self.conn.get_next_available_stream_id(), headers, end_stream=True)
        self.sock.sendall(self.conn.data_to_send())
        self.streams = streams

    def waiting(self):
        return not self.closed and sum(self.ended.values()) < self.streams


def unread_lists(port, credential, streams=100):
    """A paired Device: lists of its Runs it never reads."""
    headers = h2_headers("GET", "/apis/kiv/runtime/v1/runs", [("authorization", "Bearer " + credential)])
    return Shape("a Device's lists never read", lambda: [ListsPeer(port, headers, streams)])


class H1Body:
    """One HTTP/1.1 raw invoke whose chunked body goes on until `size` and never ends."""

    def __init__(self, port, credential, size):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=60)
        self.sock.sendall(("POST %s HTTP/1.1\r\nhost: 127.0.0.1\r\nauthorization: Bearer %s\r\n"
                           "kiv-runner-class: kiv.core.local\r\ncontent-type: application/x-protobuf\r\n"
                           "transfer-encoding: chunked\r\n\r\n" % (INVOKE_PATH, credential)).encode())
        self.ended = {}
        self.closed = False
        chunk = b"40000\r\n" + b"x" * (256 << 10) + b"\r\n"
        left = size - 1
        self.sock.setblocking(False)
        quiet_since = time.monotonic()
        answer = b""
        while left > 0 and time.monotonic() - quiet_since < QUIET:
            _, writable, _ = select.select([], [self.sock], [], 0.05)
            if writable:
                try:
                    sent = self.sock.send(chunk)
                    left -= sent
                    chunk = chunk[sent:] or b"40000\r\n" + b"x" * (256 << 10) + b"\r\n"
                    quiet_since = time.monotonic()
                except BlockingIOError:
                    pass
                except OSError:
                    break
        try:
            answer = self.sock.recv(4096)
        except (BlockingIOError, OSError):
            pass
        if answer:
            line = answer.split(b"\r\n")[0].decode(errors="replace")
            self.ended["status " + (line.split()[1] if len(line.split()) > 1 else "?")] = 1

    def waiting(self):
        return False

    def close(self):
        self.sock.close()


def device_raw_h1(port, credential, connections=12, size=64 * MIB):
    """A paired Device: raw invoke bodies on HTTP/1.1 connections, never ended."""
    return Shape("a Device's raw invoke bodies (HTTP/1.1)",
                 lambda: [H1Body(port, credential, size) for _ in range(connections)])


def status_kib(pid, name):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(name + ":"):
                return int(line.split()[1])
    raise AssertionError(name + " missing")


def reset_peak(pid):
    """Starts VmHWM afresh (the process owner's right)."""
    with open("/proc/%d/clear_refs" % pid, "w") as refs:
        refs.write("5")


def run_together(shapes):
    """Starts every shape, waits until each pushed all the daemon takes."""
    for shape in shapes:
        shape.thread.start()
    for shape in shapes:
        shape.pushed.wait(600)


def release(shapes):
    for shape in shapes:
        shape.release.set()
    for shape in shapes:
        shape.thread.join(60)
