"""Pairing administration is the local owner's; a paired Device sees and
manages only its own Runners, at most 32 of them."""

import filecmp
import json
import shutil
import subprocess
import unittest

from api_support import DaemonTest, curl, grpc_call
from kiv.api.daemon.v1 import pairing_pb2, runner_pb2

D = "/kiv.api.daemon.v1."


class OwnerOnlyTest(DaemonTest):
    def setUp(self):
        super().setUp()
        manifest = self.sandbox.manifest("tc.json", "test.child")
        self.d = self.bearer("--runner-provider", manifest)
        self.owner = "unix:" + self.sandbox.path("k.sock")
        code, details, body = grpc_call(self.owner, D + "PairingService/CreatePairingToken",
                                        pairing_pb2.CreatePairingTokenRequest(ttl={"seconds": 600}).SerializeToString())
        self.assertEqual(code, 0, details)
        token = pairing_pb2.CreatePairingTokenResponse.FromString(body).token
        code, details, body = grpc_call(self.d.address, D + "PairingService/PairDevice",
                                        pairing_pb2.PairDeviceRequest(token=token, device_id="dev-1", label="lab").SerializeToString())
        self.assertEqual(code, 0, details)
        self.credential = pairing_pb2.PairDeviceResponse.FromString(body).device_credential
        self.assertTrue(self.credential)
        self.auth = [("authorization", "Bearer " + self.credential)]

    def paired(self, method, request=b""):
        return grpc_call(self.d.address, D + method, request, metadata=self.auth)

    def owned(self, method, request=b""):
        return grpc_call(self.owner, D + method, request)

    def create_runner(self, call):
        request = runner_pb2.CreateRunnerRequest(lifecycle=runner_pb2.RUNNER_LIFECYCLE_UNLESS_SHUTDOWN,
                                                 runner_class={"runner_class": "test.child"})
        code, details, body = call("RunnerService/CreateRunner", request.SerializeToString())
        if code != 0:
            return code, details
        return runner_pb2.CreateRunnerResponse.FromString(body).runner

    def runner_ids(self, call):
        code, details, body = call("RunnerService/ListRunners")
        self.assertEqual(code, 0, details)
        return [r.ref.runner_id for r in runner_pb2.ListRunnersResponse.FromString(body).runners]

    def test_pairing_administration_is_reserved_for_the_local_owner(self):
        self.assertEqual(self.paired("DeviceService/ListDevices")[0], 0)
        store = self.sandbox.path("pair.json")
        snapshot = self.sandbox.path("pair.before")
        shutil.copy(store, snapshot)
        requests = {
            "CreatePairingToken": pairing_pb2.CreatePairingTokenRequest(ttl={"seconds": 60}),
            "RevokeDeviceCredential": pairing_pb2.RevokeDeviceCredentialRequest(device_id="dev-1"),
            "SetPairedDeviceEnabled": pairing_pb2.SetPairedDeviceEnabledRequest(device_selector="dev-1", enabled=False),
            "UnpairDevice": pairing_pb2.UnpairDeviceRequest(device_selector="dev-1"),
        }
        for method, request in requests.items():
            self.assertEqual(self.paired("PairingService/" + method, request.SerializeToString())[:2],
                             (7, "pairing administration is reserved for the local owner"), method)
        # The request's own checks come first.
        self.assertEqual(self.paired("PairingService/UnpairDevice")[:2], (3, "device_selector is required"))
        status, _, body = curl(["-H", "authorization: Bearer " + self.credential, "-H", "content-type: application/json",
                                "--data-binary", '{"deviceSelector":"dev-1"}', self.d.url("/apis/kiv/daemon/v1/pairing/devices/unpair")])
        self.assertEqual(status, 403)
        self.assertEqual(json.loads(body)["title"], "permission_denied")
        self.assertTrue(filecmp.cmp(store, snapshot, shallow=False))
        # The owner's SetPairedDeviceEnabled of an enabled Device changes nothing.
        status, _, body = curl(["--unix-socket", self.sandbox.path("k.sock"), "-H", "content-type: application/json",
                                "--data-binary", '{"deviceSelector":"dev-1","enabled":true}',
                                "http://localhost/apis/kiv/daemon/v1/pairing/devices/enabled"])
        self.assertEqual((status, body), (200, b"{}"))

    def test_runners_are_scoped_by_caller(self):
        mine = self.create_runner(self.owned)
        theirs = self.create_runner(self.paired)
        self.assertNotIn(mine.ref.runner_id, self.runner_ids(self.paired))
        self.assertIn(theirs.ref.runner_id, self.runner_ids(self.paired))
        get = runner_pb2.GetRunnerRequest(runner={"runner_id": mine.ref.runner_id}).SerializeToString()
        self.assertEqual(self.paired("RunnerService/GetRunner", get)[:2], (5, "unknown Runner: " + mine.ref.runner_id))
        delete = runner_pb2.DeleteRunnerRequest(runner={"runner_id": mine.ref.runner_id}).SerializeToString()
        self.assertEqual(self.paired("RunnerService/DeleteRunner", delete)[:2], (5, "unknown Runner: " + mine.ref.runner_id))
        self.assertEqual(set(self.runner_ids(self.owned)), {mine.ref.runner_id, theirs.ref.runner_id})
        for runner in (mine, theirs):
            delete = runner_pb2.DeleteRunnerRequest(runner={"runner_id": runner.ref.runner_id}).SerializeToString()
            self.assertEqual(self.owned("RunnerService/DeleteRunner", delete)[0], 0)
        self.assertEqual(self.runner_ids(self.owned), [])

    def test_a_paired_caller_may_hold_32_runners(self):
        for _ in range(32):
            runner = self.create_runner(self.paired)
            self.assertIsInstance(runner, runner_pb2.Runner, runner)
        children = subprocess.run(["ps", "--ppid", str(self.d.process.pid), "-o", "pid="], capture_output=True, text=True)
        count = len(children.stdout.split())
        self.assertEqual(self.create_runner(self.paired),
                         (14, "Runner operation failed: failed to start Runner: Runner limit of 32 per caller reached"))
        children = subprocess.run(["ps", "--ppid", str(self.d.process.pid), "-o", "pid="], capture_output=True, text=True)
        self.assertEqual(len(children.stdout.split()), count)
        self.assertIsInstance(self.create_runner(self.owned), runner_pb2.Runner)


if __name__ == "__main__":
    unittest.main()
