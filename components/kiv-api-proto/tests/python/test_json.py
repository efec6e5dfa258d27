"""The JSON form against an independent reader and writer: Debian's
python3-protobuf json_format reads what the probe writes, and the probe reads
what json_format writes."""

import subprocess
import unittest

from google.protobuf import json_format
from google.protobuf.duration_pb2 import Duration
from google.protobuf.timestamp_pb2 import Timestamp

from kiv.api.daemon.v1 import (device_pb2, discovery_pb2, health_pb2, pairing_pb2, resource_pb2, run_pb2,
                               runner_pb2)
from probe_support import probe

NAME = "kiv.api.daemon.v1."


def stamp(seconds, nanos=0):
    return Timestamp(seconds=seconds, nanos=nanos)


def labels_with_unusual_text():
    return {"kiv.dev/platform": "DEVICE_PLATFORM_MACOS", "é": "ünï\u4e2d", "ctl": "a\u0001b\n\t\"\\", "": ""}


def written_messages():
    runner = runner_pb2.Runner(
        ref=resource_pb2.RunnerRef(runner_id="r1"), device=resource_pb2.DeviceRef(device_id=""),
        runner_class=resource_pb2.RunnerClassRef(runner_class="kiv.core.local"),
        labels=labels_with_unusual_text(), lifecycle=2, idle_timeout=Duration(seconds=-2, nanos=-500000000),
        phase=17, created_at=stamp(1735787045, 120000000), process_id=4294967295,
        active_operations=2**64 - 1, idle_deadline=stamp(1735787045, 120001000))
    bare_runner = runner_pb2.Runner(created_at=stamp(-62135596800), idle_deadline=stamp(253402300799, 999999999),
                                    idle_timeout=Duration(seconds=0, nanos=250))
    run = run_pb2.Run(ref=resource_pb2.RunRef(run_id="x"), phase=5,
                      devices=[resource_pb2.DeviceRef(device_id="a"), resource_pb2.DeviceRef()],
                      labels={"k": "v"}, created_at=stamp(1735787045), completed_at=stamp(1735787045, 1))
    runner_class = runner_pb2.RunnerClass(ref=resource_pb2.RunnerClassRef(runner_class="kiv.core.local"),
                                          display_name="Local", supported_lifecycles=[1, 9, 3, -4], available=True)
    device = device_pb2.Device(ref=resource_pb2.DeviceRef(device_id="d"), name="host", platform=7, local=True,
                               labels=labels_with_unusual_text())
    return [
        health_pb2.CheckResponse(status=1),
        health_pb2.CheckResponse(),
        discovery_pb2.ListApiNamespacesResponse(namespaces=[discovery_pb2.ApiNamespace(name="kiv"),
                                                            discovery_pb2.ApiNamespace()]),
        discovery_pb2.GetApiNamespaceResponse(namespace="kiv", groups=[discovery_pb2.ApiGroup(name="daemon",
                                                                                              versions=["v1", ""])]),
        discovery_pb2.GetApiGroupVersionResponse(namespace="kiv", group="runtime", version="v1", resources=[
            discovery_pb2.ApiResource(name="runs", kind="Run", operations=[1, 2, 3, 4, 12]),
            discovery_pb2.ApiResource()]),
        device_pb2.ListDevicesResponse(devices=[device, device_pb2.Device()]),
        device_pb2.GetDeviceResponse(device=device),
        device_pb2.GetDeviceResponse(),
        pairing_pb2.CreatePairingTokenResponse(token="tok", expires_at=stamp(1735787045, 123456789)),
        pairing_pb2.CreatePairingTokenResponse(),
        pairing_pb2.PairDeviceResponse(device_id="d", device_credential="c"),
        pairing_pb2.PairDeviceResponse(),
        pairing_pb2.RevokeDeviceCredentialResponse(revoked=True),
        pairing_pb2.SetPairedDeviceEnabledResponse(),
        pairing_pb2.UnpairDeviceResponse(removed=True),
        run_pb2.CreateRunResponse(run=run),
        run_pb2.ListRunsResponse(runs=[run, run_pb2.Run()]),
        run_pb2.GetRunResponse(run=run_pb2.Run()),
        run_pb2.GetRunResponse(),
        run_pb2.StopRunResponse(run=run),
        runner_pb2.CreateRunnerResponse(runner=runner),
        runner_pb2.ListRunnersResponse(runners=[runner, bare_runner, runner_pb2.Runner()]),
        runner_pb2.GetRunnerResponse(runner=runner_pb2.Runner()),
        runner_pb2.GetRunnerResponse(),
        runner_pb2.DeleteRunnerResponse(runner=bare_runner),
        runner_pb2.ListRunnerClassesResponse(runner_classes=[runner_class, runner_pb2.RunnerClass()]),
        runner_pb2.GetRunnerClassResponse(runner_class=runner_class),
        runner_pb2.GetRunnerClassResponse(),
    ]


def body_requests():
    ref = resource_pb2.DeviceRef(device_id="d1")
    return [
        device_pb2.GetDeviceRequest(device=ref),
        device_pb2.GetDeviceRequest(device=resource_pb2.DeviceRef()),
        device_pb2.GetDeviceRequest(),
        pairing_pb2.CreatePairingTokenRequest(ttl=Duration(seconds=600)),
        pairing_pb2.CreatePairingTokenRequest(ttl=Duration(seconds=-1, nanos=-5)),
        pairing_pb2.CreatePairingTokenRequest(ttl=Duration()),
        pairing_pb2.PairDeviceRequest(token="t", device_id="d", label="Lab ü"),
        pairing_pb2.RevokeDeviceCredentialRequest(device_id="d"),
        pairing_pb2.SetPairedDeviceEnabledRequest(device_selector="lab", enabled=True),
        pairing_pb2.UnpairDeviceRequest(device_selector="lab"),
        run_pb2.CreateRunRequest(devices=[ref, resource_pb2.DeviceRef(), ref], labels=labels_with_unusual_text()),
        run_pb2.CreateRunRequest(),
        run_pb2.GetRunRequest(run=resource_pb2.RunRef(run_id="r")),
        run_pb2.StopRunRequest(run=resource_pb2.RunRef(run_id="r"), outcome=3),
        run_pb2.StopRunRequest(outcome=77),
        runner_pb2.CreateRunnerRequest(device=ref, runner_class=resource_pb2.RunnerClassRef(runner_class="c"),
                                       labels={"a": "b"}, lifecycle=2, idle_timeout=Duration(seconds=1, nanos=5)),
        runner_pb2.CreateRunnerRequest(lifecycle=12),
        runner_pb2.GetRunnerRequest(runner=resource_pb2.RunnerRef(runner_id="r")),
        runner_pb2.DeleteRunnerRequest(runner=resource_pb2.RunnerRef(runner_id="r"), grace_period=Duration(),
                                       force=True),
        runner_pb2.ListRunnerClassesRequest(device=ref),
        runner_pb2.GetRunnerClassRequest(device=ref, runner_class=resource_pb2.RunnerClassRef(runner_class="c")),
    ]


class JsonTest(unittest.TestCase):
    def test_json_format_reads_back_what_the_probe_writes(self):
        for message in written_messages():
            name = message.DESCRIPTOR.full_name
            with self.subTest(message=name, value=str(message)[:200]):
                _, out, _ = probe("json-write", name, data=message.SerializeToString())
                self.assertFalse(out.endswith(b"\n"))
                back = type(message)()
                json_format.Parse(out.decode("utf-8"), back, ignore_unknown_fields=False)
                self.assertEqual(back, message, out)

    def test_the_probe_reads_what_json_format_writes(self):
        for message in body_requests():
            name = message.DESCRIPTOR.full_name
            with self.subTest(message=name, value=str(message)):
                text = json_format.MessageToJson(message)
                _, out, _ = probe("json-read", name, data=text.encode("utf-8"))
                back = type(message)()
                back.ParseFromString(out)
                self.assertEqual(back, message, text)

    def test_read_failures_name_their_kind(self):
        cases = [
            ("ListRunsRequest", b"limit=5", ["--query"], "limit: unknown field `limit`, there are no fields", "data"),
            ("GetRunRequest", b"", [], "EOF while parsing a value at line 1 column 0", "syntax"),
            ("GetRunRequest", b"{}x", [], "trailing characters at line 1 column 3", "syntax"),
            ("GetRunRequest", b'{"x":1}', [], "unknown field `x`, expected `run` at line 1 column 4", "data"),
            ("PairDeviceRequest", b'{"deviceId":"a","device_id":"b"}', [],
             "duplicate field `deviceId` at line 1 column 27", "data"),
        ]
        for message, data, flags, text, kind in cases:
            with self.subTest(message=message, data=data):
                code, out, err = probe("json-read", NAME + message, *flags, data=data, check=False)
                self.assertEqual((code, out, err), (1, b"", f"{text}\n{kind}\n"))
        _, out, _ = probe("json-read", NAME + "ListRunsRequest", "--query", data=b"")
        self.assertEqual(out, b"")

    def test_deep_nesting_is_a_syntax_failure(self):
        code, _, err = probe("json-read", NAME + "GetRunRequest", data=b"[" * 200000, check=False)
        self.assertEqual(code, 1)
        self.assertTrue(err.startswith("recursion limit exceeded at line 1 column"), err)
        self.assertTrue(err.endswith("\nsyntax\n"), err)


if __name__ == "__main__":
    unittest.main()
