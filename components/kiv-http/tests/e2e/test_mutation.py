"""A seeded run of mutated HTTP/2 frames, gRPC prefixes, HTTP/1.1 heads and
WebSocket frames sent at the probe: it never crashes and keeps serving."""

import os
import random
import socket
import struct
import unittest

import grpc

from probe_support import Listening, identity

SEED = int(os.environ.get("KIV_MUTATION_SEED", "1"))
ROUNDS = int(os.environ.get("KIV_MUTATION_ROUNDS", "1500"))
PREFACE = b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"
LIST_DISPLAYS = "/kiv.api.driver.v1.DisplayService/ListDisplays"


def frame(kind, flags, stream, payload):
    return struct.pack(">I", len(payload))[1:] + bytes([kind, flags]) + struct.pack(">I", stream) + payload


def literal(name, value):
    # HPACK literal without indexing, new name, no Huffman coding (short strings only).
    return b"\x00" + bytes([len(name)]) + name + bytes([len(value)]) + value


def grpc_request(path=LIST_DISPLAYS, message=b""):
    block = b"".join(literal(n, v) for n, v in (
        (b":method", b"POST"), (b":scheme", b"http"), (b":path", path.encode()), (b":authority", b"p"),
        (b"content-type", b"application/grpc"), (b"te", b"trailers")))
    prefixed = b"\x00" + struct.pack(">I", len(message)) + message
    return (PREFACE + frame(4, 0, 0, b"") + frame(1, 4, 1, block) + frame(0, 1, 1, prefixed)
            + frame(8, 0, 0, struct.pack(">I", 1 << 20)) + frame(6, 0, 0, b"12345678"))


def http1_request():
    return (b"POST /probe/echo HTTP/1.1\r\nHost: p\r\nContent-Length: 5\r\nTransfer-Encoding: identity\r\n"
            b"Expect: 100-continue\r\n\r\nhello")


def websocket_request(rng):
    head = (b"GET /probe/ws HTTP/1.1\r\nHost: p\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")
    payload = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 200)))
    mask = bytes(rng.randrange(256) for _ in range(4))
    masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
    length = bytes([0x80 | len(payload)]) if len(payload) < 126 else b"\xfe" + struct.pack(">H", len(payload))
    return head + b"\x82" + length + mask + masked + b"\x88\x80" + mask


def mutate(rng, data):
    data = bytearray(data)
    for _ in range(rng.randrange(1, 6)):
        choice = rng.randrange(5)
        at = rng.randrange(len(data)) if data else 0
        if choice == 0 and data:
            data[at] ^= 1 << rng.randrange(8)
        elif choice == 1 and data:
            data[at] = rng.choice((0x00, 0x7f, 0x80, 0xff, rng.randrange(256)))
        elif choice == 2:
            data[at:at] = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 16)))
        elif choice == 3 and data:
            del data[at:at + rng.randrange(1, 16)]
        else:
            data[at:at] = data[at:at + rng.randrange(1, 64)]
    return bytes(data)


def send(address, data):
    """Sends `data`, reads what comes back for a moment and closes."""
    host, port = address.split(":")
    with socket.create_connection((host, int(port)), timeout=5) as sock:
        sock.settimeout(0.1)
        try:
            sock.sendall(data)
            while sock.recv(65536):
                pass
        except (socket.timeout, ConnectionResetError, BrokenPipeError):
            pass


class MutationTest(unittest.TestCase):
    def test_mutated_input_never_crashes_the_probe_and_it_keeps_serving(self):
        rng = random.Random(SEED)
        samples = [grpc_request, lambda: grpc_request(message=b"\x0a\x03abc"), http1_request,
                   lambda: websocket_request(rng)]
        probe = Listening()
        try:
            with grpc.insecure_channel(probe.address) as channel:
                call = channel.unary_unary(LIST_DISPLAYS, request_serializer=identity,
                                           response_deserializer=identity)
                for round_number in range(ROUNDS):
                    data = mutate(rng, rng.choice(samples)())
                    send(probe.address, data)
                    if probe.process.poll() is not None:
                        self.fail(f"probe ended ({probe.process.returncode}) at round {round_number} (seed {SEED}): "
                                  + probe.process.stderr.read().decode(errors="replace")[-4000:])
                    if round_number % 50 == 49:
                        call(b"", timeout=30)
                call(b"", timeout=30)
            self.assertIsNone(probe.process.poll())
            self.assertEqual(probe.stop(), 0)
        finally:
            probe.close()


if __name__ == "__main__":
    unittest.main()
