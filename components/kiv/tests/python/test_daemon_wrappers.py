"""The daemon service wrappers against a fake daemon on grpcio."""

import json
import os
import tempfile
import unittest

import grpc

from kiv.api.daemon.v1 import pairing_pb2, resource_pb2, run_pb2, runner_pb2
from peers import FakeDaemon, Failure, probe


class WrapperTest(unittest.TestCase):
    def setUp(self):
        self.daemon = FakeDaemon()
        self.addCleanup(self.daemon.close)

    def call(self, *args):
        return probe("--endpoint", self.daemon.endpoint, *args)

    def test_empty_lists_are_answers(self):
        for operation in ("list-runs", "list-devices", "list-runners", "list-runner-classes"):
            with self.subTest(operation=operation):
                self.assertEqual(self.call(operation), (0, "[]\n", ""))

    def test_missing_records_are_internal_errors(self):
        cases = [
            ("GetRun", ["get-run", "x"], "GetRun response omitted Run"),
            ("CreateRun", ["create-run"], "CreateRun response omitted Run"),
            ("StopRun", ["stop-run", "x"], "StopRun response omitted Run"),
            ("CreateRunner", ["create-runner", "kiv.core.local"], "CreateRunner response omitted Runner"),
            ("GetRunner", ["get-runner", "r"], "GetRunner response omitted Runner"),
            ("DeleteRunner", ["delete-runner", "r", "5", "--force"], "DeleteRunner response omitted Runner"),
        ]
        for method, args, message in cases:
            with self.subTest(method=method):
                code, _, err = self.call(*args)
                self.assertEqual((code, err), (1, f"code: 'Internal error', message: \"{message}\"\n"))

    def test_records_and_requests(self):
        run = run_pb2.Run(ref=resource_pb2.RunRef(run_id="0123"), phase=run_pb2.RUN_PHASE_RUNNING)
        self.daemon.script["GetRun"] = run_pb2.GetRunResponse(run=run)
        self.daemon.script["ListRuns"] = run_pb2.ListRunsResponse(runs=[run, run])
        code, out, err = self.call("get-run", " ab ")
        self.assertEqual(code, 0, err)
        self.assertEqual(json.loads(out)["ref"]["runId"], "0123")
        self.assertEqual(self.daemon.last("GetRun").request.run.run_id, " ab ")
        code, out, _ = self.call("list-runs")
        self.assertEqual(len(json.loads(out)), 2)
        self.call("delete-runner", "r", "5", "--force")
        request = self.daemon.last("DeleteRunner").request
        self.assertEqual((request.runner.runner_id, request.grace_period.seconds, request.force), ("r", 5, True))

    def test_daemon_status_passes_unchanged(self):
        self.daemon.script["GetRun"] = Failure(grpc.StatusCode.NOT_FOUND, "unknown Run: x")
        code, _, err = self.call("get-run", "x")
        self.assertEqual((code, err), (1, "code: 'Some requested entity was not found', message: \"unknown Run: x\"\n"))

    def test_plain_client_sends_no_authorization(self):
        self.call("list-runs")
        self.assertIsNone(self.daemon.last("ListRuns").header("authorization"))


class PairedWrapperTest(unittest.TestCase):
    def test_paired_calls_carry_bearer_and_pairing_never_does(self):
        daemon = FakeDaemon(tcp=True)
        self.addCleanup(daemon.close)
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        credential = os.path.join(folder.name, "credential")
        with open(credential, "w", encoding="utf-8") as file:
            file.write("c0ffee\n")
        daemon.script["CreateRunner"] = runner_pb2.CreateRunnerResponse(runner=runner_pb2.Runner())
        daemon.script["PairDevice"] = pairing_pb2.PairDeviceResponse(device_id="d", device_credential="secret")
        paired = ["--paired", daemon.endpoint, "--credential-file", credential]
        for args in (["list-runs"], ["list-devices"], ["list-runners"], ["list-runner-classes"],
                     ["create-runner", "kiv.core.local"], ["create-pairing-token", "60"]):
            code, _, err = probe(*paired, *args)
            self.assertEqual(code, 0, err)
        code, out, err = probe("pair-device", daemon.endpoint, "token", "device", "label")
        self.assertEqual(code, 0, err)
        self.assertEqual(json.loads(out)["deviceCredential"], "secret")
        for call in daemon.calls:
            with self.subTest(method=call.method):
                expected = None if call.method.endswith("/PairDevice") else "Bearer c0ffee"
                self.assertEqual(call.header("authorization"), expected)
        self.assertEqual(daemon.last("CreatePairingToken").request.ttl.seconds, 60)
        code, _, err = probe("pair-device", "https://127.0.0.1:1", "token")
        self.assertEqual((code, err), (1, "code: 'Client specified an invalid argument', message: \"invalid URI\"\n"))


if __name__ == "__main__":
    unittest.main()
