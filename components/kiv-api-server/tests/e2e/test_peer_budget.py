"""What peers make the daemon hold is held to one budget: strangers on the
public routes (bodies that never end, header lists amplified by HPACK,
gRPC messages declared large) and a paired Device (raw invoke bodies on
HTTP/2 and HTTP/1.1, daemon messages declared large), all at once, keep the
daemon's peak within its stated bound above idle, and it returns near idle
once they leave. Witnesses: python3-h2 and raw sockets as the peers, the
daemon's /proc status."""

import http.client
import json
import unittest

import peer_shapes
from api_support import DaemonTest, curl, grpc_call, wait_until
from kiv.api.daemon.v1 import pairing_pb2

MIB = 1 << 20
# The README's bound: what the daemon holds above idle, whatever its peers send.
BOUND = 320 * MIB
# Where it is back to once they left.
AFTER = 32 * MIB
RUNS = 1000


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
        # The Device at its cap of running Runs, each with 16 labels at their
        # bounds: a list of them is about 6 MB.
        door = http.client.HTTPConnection("127.0.0.1", self.d.port, timeout=120)
        self.addCleanup(door.close)
        for n in range(RUNS):
            run_labels = {("%d-%02d-" % (n, i)).ljust(64, "k"): "v" * 256 for i in range(16)}
            door.request("POST", "/apis/kiv/runtime/v1/runs", body=json.dumps({"labels": run_labels}),
                         headers={"content-type": "application/json", "authorization": "Bearer " + self.credential})
            answer = door.getresponse()
            self.assertEqual(answer.status, 200, answer.read()[:200])
            answer.read()

    def rss(self):
        return peer_shapes.status_kib(self.d.process.pid, "VmRSS") * 1024

    def test_a_public_route_reads_a_few_kib_and_a_daemon_message_is_refused_from_its_prefix(self):
        pairing = self.d.url(peer_shapes.PAIR_PATH)
        for size, status in ((4096, 400), (4097, 413)):
            body = self.sandbox.path("body.json")
            with open(body, "w") as f:
                f.write(" " * size)
            got, _, _ = curl(["-X", "POST", "-H", "content-type: application/json", "--data-binary", "@" + body, pairing])
            self.assertEqual(got, status, size)
        code, details, _ = grpc_call(self.d.address, peer_shapes.GRPC_CREATE_RUN, b"\x0a" * 70000,
                                     metadata=[("authorization", "Bearer " + self.credential)])
        self.assertEqual((code, details), (11, "Error, decoded message length too large: found 70000 bytes, "
                                               "the limit is: 65536 bytes"))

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
            peer_shapes.unread_lists(port, credential),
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
        # resets, 413, 503 or gRPC errors; none was served, but for the
        # lists that fit before the answers waiting filled the budgets.
        for name, outcome in outcomes.items():
            served = sum(n for how, n in outcome.items() if how.startswith("status 200") and "grpc" not in how)
            self.assertLessEqual(served, 16 if "lists" in name else 0, (name, outcome))
        self.assertTrue(wait_until(lambda: self.rss() - idle <= AFTER, timeout=60),
                        "%d MiB above idle after the peers left" % ((self.rss() - idle) // MIB))
        # And the daemon serves the next caller.
        code, details, _ = grpc_call(self.d.address, "/kiv.api.daemon.v1.DeviceService/ListDevices",
                                     metadata=[("authorization", "Bearer " + credential)])
        self.assertEqual(code, 0, details)


if __name__ == "__main__":
    unittest.main()
