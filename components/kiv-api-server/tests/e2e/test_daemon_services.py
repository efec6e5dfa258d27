"""The daemon's own gRPC services through python3-grpcio, with their exact
texts."""

import unittest

from api_support import DaemonTest, grpc_call
from kiv.api.daemon.v1 import device_pb2, discovery_pb2, pairing_pb2, run_pb2, runner_pb2

D = "/kiv.api.daemon.v1."


class DaemonServicesTest(DaemonTest):
    def setUp(self):
        super().setUp()
        self.d = self.loopback()

    def call(self, method, request=None, response_type=None):
        code, details, body = grpc_call(self.d.address, D + method, request.SerializeToString() if request else b"")
        if code != 0:
            return code, details
        message = response_type()
        message.ParseFromString(body)
        return message

    def test_discovery(self):
        names = self.call("DiscoveryService/ListApiNamespaces", response_type=discovery_pb2.ListApiNamespacesResponse)
        self.assertEqual([n.name for n in names.namespaces], ["kiv"])
        self.assertEqual(self.call("DiscoveryService/GetApiNamespace", discovery_pb2.GetApiNamespaceRequest(namespace="KIV")),
                         (5, "unknown API namespace"))
        self.assertEqual(self.call("DiscoveryService/GetApiNamespace", discovery_pb2.GetApiNamespaceRequest(namespace=" kiv")),
                         (5, "unknown API namespace"))
        request = discovery_pb2.GetApiGroupVersionRequest(namespace="kiv", group="runtime", version="v2")
        self.assertEqual(self.call("DiscoveryService/GetApiGroupVersion", request), (5, "unknown KIV API group or version"))
        request.version = "v1"
        runtime = self.call("DiscoveryService/GetApiGroupVersion", request,
                            discovery_pb2.GetApiGroupVersionResponse)
        resources = {r.name: list(r.operations) for r in runtime.resources}
        self.assertEqual(resources["runners"], [1, 2, 3, 4])
        self.assertEqual(resources["runs"], [1, 2, 3, 4])
        self.assertEqual(resources["runnerclasses"], [1, 2])
        self.assertEqual(grpc_call(self.d.address, D + "HealthService/Check"), (0, "", b"\x08\x01"))

    def test_devices(self):
        devices = self.call("DeviceService/ListDevices", response_type=device_pb2.ListDevicesResponse).devices
        self.assertEqual(len(devices), 1)
        self.assertTrue(devices[0].local)
        self.assertEqual(devices[0].platform, device_pb2.DEVICE_PLATFORM_LINUX)
        self.assertEqual(self.call("DeviceService/GetDevice", device_pb2.GetDeviceRequest(device={"device_id": ""})),
                         (3, "device is required"))
        self.assertEqual(self.call("DeviceService/GetDevice", device_pb2.GetDeviceRequest(device={"device_id": "f" * 64})),
                         (5, "unknown Device: " + "f" * 64))

    def test_runs(self):
        self.assertEqual(self.call("RunService/CreateRun", run_pb2.CreateRunRequest(devices=[{"device_id": "a" * 63}])),
                         (3, "invalid control-plane argument: invalid Device ID"))
        local = self.call("DeviceService/ListDevices", response_type=device_pb2.ListDevicesResponse).devices[0]
        upper = local.ref.device_id.upper()
        created = self.call("RunService/CreateRun", run_pb2.CreateRunRequest(devices=[{"device_id": upper}]),
                            run_pb2.CreateRunResponse).run
        self.assertEqual(created.devices[0].device_id, local.ref.device_id)
        implicit = self.call("RunService/CreateRun", run_pb2.CreateRunRequest(), run_pb2.CreateRunResponse).run
        self.assertEqual(implicit.devices[0].device_id, local.ref.device_id)

        self.assertEqual(self.call("RunService/StopRun", run_pb2.StopRunRequest(outcome=7)), (3, "Run outcome is unknown"))
        self.assertEqual(self.call("RunService/StopRun", run_pb2.StopRunRequest(outcome=0)), (3, "run is required"))
        run_ref = {"run_id": created.ref.run_id}
        self.assertEqual(self.call("RunService/StopRun", run_pb2.StopRunRequest(run=run_ref, outcome=0)),
                         (3, "invalid control-plane argument: Run outcome is required"))
        first = self.call("RunService/StopRun", run_pb2.StopRunRequest(run=run_ref, outcome=1), run_pb2.StopRunResponse).run
        again = self.call("RunService/StopRun", run_pb2.StopRunRequest(run=run_ref, outcome=1), run_pb2.StopRunResponse).run
        self.assertEqual(first.completed_at, again.completed_at)
        code, details = self.call("RunService/StopRun", run_pb2.StopRunRequest(run=run_ref, outcome=2))
        self.assertEqual(code, 3)
        self.assertTrue(details.startswith("invalid control-plane argument: "), details)

    def test_runners_and_classes(self):
        self.assertEqual(self.call("RunnerService/CreateRunner", runner_pb2.CreateRunnerRequest(lifecycle=0)),
                         (3, "invalid control-plane argument: Runner lifecycle is required"))
        self.assertEqual(self.call("RunnerService/CreateRunner",
                                   runner_pb2.CreateRunnerRequest(lifecycle=1, runner_class={"runner_class": ""})),
                         (3, "invalid control-plane argument: invalid RunnerClass ID"))
        self.assertEqual(self.call("RunnerService/DeleteRunner", runner_pb2.DeleteRunnerRequest()), (3, "runner is required"))
        request = runner_pb2.DeleteRunnerRequest(runner={"runner_id": "r"}, grace_period={"nanos": -1})
        self.assertEqual(self.call("RunnerService/DeleteRunner", request),
                         (3, "invalid control-plane argument: duration is outside its valid range"))
        self.assertEqual(self.call("RunnerClassService/GetRunnerClass", runner_pb2.GetRunnerClassRequest()),
                         (3, "runner_class is required"))

    def test_pairing_is_not_configured(self):
        for method, request in (("CreatePairingToken", pairing_pb2.CreatePairingTokenRequest(ttl={"seconds": 60})),
                                ("PairDevice", pairing_pb2.PairDeviceRequest(token="t", device_id="d")),
                                ("RevokeDeviceCredential", pairing_pb2.RevokeDeviceCredentialRequest(device_id="d")),
                                ("SetPairedDeviceEnabled", pairing_pb2.SetPairedDeviceEnabledRequest(device_selector="s")),
                                ("UnpairDevice", pairing_pb2.UnpairDeviceRequest(device_selector="s"))):
            self.assertEqual(self.call("PairingService/" + method, request), (12, "pairing is not configured"), method)
            self.assertEqual(self.call("PairingService/" + method), (12, "pairing is not configured"), method)


if __name__ == "__main__":
    unittest.main()
