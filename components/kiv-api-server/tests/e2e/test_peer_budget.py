"""What peers make the daemon hold is held to one budget: strangers on the
public routes (bodies that never end, header lists amplified by HPACK,
gRPC messages declared large) and a paired Device (raw invoke bodies on
HTTP/2 and HTTP/1.1, daemon messages declared large), all at once, keep the
daemon's peak within its stated bound above idle, and it returns near idle
once they leave. Witnesses: python3-h2 and raw sockets as the peers, the
daemon's /proc status."""

import unittest

import peer_shapes
from api_support import DaemonTest, grpc_call, wait_until
from kiv.api.daemon.v1 import pairing_pb2

MIB = 1 << 20
# The README's bound: what the daemon holds above idle, whatever its peers send.
BOUND = 320 * MIB
# Where it is back to once they left.
AFTER = 32 * MIB


class PeerBudgetTest(DaemonTest):
    def setUp(self):
        super().setUp()
        self.d = self.bearer()
        owner = "unix:" + self.sandbox.path("k.sock")
        code, details, body = grpc_call(owner, "/kiv.api.daemon.v1.PairingService/CreatePairingToken",
                                        pairing_pb2.CreatePairingTokenRequest(ttl={"seconds": 600}).SerializeToString())
        self.assertEqual(code, 0, details)
        token = pairing_pb2.CreatePairingTokenResponse.FromString(body).token
        code, details, body = grpc_call(self.d.address, "/kiv.api.daemon.v1.PairingService/PairDevice",
                                        pairing_pb2.PairDeviceRequest(token=token, device_id="dev-1").SerializeToString())
        self.assertEqual(code, 0, details)
        self.credential = pairing_pb2.PairDeviceResponse.FromString(body).device_credential

    def rss(self):
        return peer_shapes.status_kib(self.d.process.pid, "VmRSS") * 1024

    def test_the_peer_shapes_together_stay_within_the_bound(self):
        port, credential = self.d.port, self.credential
        # Smaller than bench/peer_budget's, still past the bound many times
        # over where nothing holds them (about 1.5 GB).
        shapes = [
            peer_shapes.public_rest(port, connections=2, streams=50),
            peer_shapes.hpack_amplified(port),
            peer_shapes.public_grpc(port, streams=100),
            peer_shapes.device_raw_h2(port, credential),
            peer_shapes.device_raw_h2(port, credential, size=4 * MIB, connections=3),
            peer_shapes.device_raw_h1(port, credential, connections=4),
            peer_shapes.device_grpc(port, credential, streams=50),
        ]
        idle = self.rss()
        peer_shapes.reset_peak(self.d.process.pid)
        try:
            peer_shapes.run_together(shapes)
            peak = peer_shapes.status_kib(self.d.process.pid, "VmHWM") * 1024
            outcomes = {shape.name: shape.outcome() for shape in shapes}
        finally:
            peer_shapes.release(shapes)
        self.assertLessEqual(peak - idle, BOUND, "peak %d MiB above idle (%d MiB); %s" %
                             ((peak - idle) // MIB, idle // MIB, outcomes))
        # Every shape was told no, one way or another: refused streams,
        # resets, 413, 503 or gRPC errors; none was served.
        for name, outcome in outcomes.items():
            self.assertFalse([how for how in outcome if how.startswith("status 200") and "grpc" not in how],
                             (name, outcome))
        self.assertTrue(wait_until(lambda: self.rss() - idle <= AFTER, timeout=60),
                        "%d MiB above idle after the peers left" % ((self.rss() - idle) // MIB))
        # And the daemon serves the next caller.
        code, details, _ = grpc_call(self.d.address, "/kiv.api.daemon.v1.DeviceService/ListDevices",
                                     metadata=[("authorization", "Bearer " + credential)])
        self.assertEqual(code, 0, details)


if __name__ == "__main__":
    unittest.main()
