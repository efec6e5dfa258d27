import json
import socket
import threading

import grpc

from fake_daemon import FakeDaemon, Failure, device_message, devices, pairing, run_message, runs, run
from probe import ProbeCase

BOX = "b" * 64
FAR = "c" * 64


def closed_port():
    sock = socket.socket()
    sock.bind(("127.0.0.1", 0))
    port = sock.getsockname()[1]
    sock.close()
    return port


class FakeDaemonCase(ProbeCase):
    def setUp(self):
        super().setUp()
        self.env["KIV_DISCOVERY_FILE"] = self.path("api-server.json")
        self.env["KIV_CONFIG_PROFILES_FILE"] = self.path("device-profiles.json")

    def daemon(self, name="local", tcp=False):
        fake = FakeDaemon(self.tmp, name, tcp=tcp)
        self.addCleanup(fake.stop)
        return fake

    def publish(self, fake):
        with open(self.path("api-server.json"), "w") as f:
            json.dump({"endpoint": fake.endpoint, "instance_id": "x"}, f)

    def profile(self, name, device_id, endpoint, device_name="far", credential="s3cret"):
        self.ok("profiles", "create", name, "--device-id", device_id, "--device-name", device_name,
                "--endpoint", endpoint, "--device-credential", credential)


class ResolutionTest(FakeDaemonCase):
    def test_without_daemons(self):
        no_daemon = f"no discovery descriptor {self.path('api-server.json')}; `kiv serve` starts one"
        self.assertEqual(self.fails("resolve", '{"device_name":"box"}'),
                         "error: Device selection does not match the local daemon or a paired Device profile: no "
                         f"local daemon was found ({no_daemon}); no paired Device profile is saved in "
                         f"{self.path('device-profiles.json')}\n")
        self.assertEqual(self.fails("resolve", "{}"),
                         "error: could not resolve an KIV daemon endpoint from the context or local discovery "
                         f"({no_daemon})\n")
        self.assertEqual(self.fails("resolve", '{"invocation_id":"i"}'),
                         "error: could not resolve an KIV daemon endpoint from the context or local discovery "
                         f"({no_daemon})\n")
        self.assertEqual(self.ok("selected"), "none\n")

    def test_run_lookup(self):
        local = self.daemon()
        self.publish(local)
        self.assertEqual(self.fails("resolve", '{"run_id":"zz"}'),
                         "error: Run selector must be a non-empty hexadecimal ID prefix\n")
        self.assertEqual(local.calls, [])
        self.assertEqual(self.fails("resolve", '{"run_id":"abc"}'),
                         'error: Run "abc" was not found on the local daemon or any configured paired Device\n')

        local_run, paired_run = "abc" + "1" * 29, "abc" + "2" * 29
        local.script["ListRuns"] = runs(run_message(local_run))
        paired_fake = self.daemon(tcp=True)
        paired_fake.script["ListDevices"] = devices(device_message(FAR, "far"))
        paired_fake.script["ListRuns"] = runs(run_message(paired_run))
        self.profile("p1", FAR, paired_fake.endpoint)
        self.assertEqual(self.fails("resolve", '{"run_id":"abc"}'),
                         f'error: Run "abc" exists on more than one daemon: local ({local_run}), paired profile "p1" ({paired_run})\n')
        for call in local.calls:
            self.assertIsNone(call.header("authorization"), call.method)
        self.assertTrue(paired_fake.calls)
        for call in paired_fake.calls:
            self.assertEqual(call.header("authorization"), "Bearer s3cret", call.method)

        self.ok("profiles", "update", "p1", "--device-id", FAR, "--device-name", "far",
                "--endpoint", f"http://127.0.0.1:{closed_port()}", "--device-credential", "s3cret")
        self.assertTrue(self.fails("resolve", '{"run_id":"abc1"}')
                        .startswith("error: failed to connect to paired KIV API server: "))

    def test_device_search(self):
        local = self.daemon()
        self.publish(local)
        local.script["ListDevices"] = devices(device_message(BOX, "box", local=True))
        paired_fake = self.daemon(tcp=True)
        paired_fake.script["ListDevices"] = devices(device_message(FAR, ""))
        self.profile("p1", FAR, paired_fake.endpoint, device_name="box")
        self.assertEqual(self.fails("resolve", '{"device_name":"box"}'),
                         f'error: Device selection "box" is ambiguous across local and paired profiles; candidate IDs: {BOX}, {FAR}\n')
        for selection in (FAR, FAR[:10], FAR[:4].upper()):
            resolved = json.loads(self.ok("resolve", json.dumps({"device_id": selection})))
            self.assertEqual(resolved, {"device_id": FAR, "daemon_endpoint": paired_fake.endpoint + "/",
                                        "config_profile": "p1"})
        local.script["ListDevices"] = Failure(grpc.StatusCode.UNAVAILABLE, "")
        self.assertTrue(self.fails("resolve", '{"device_name":"box"}').startswith(
            "error: local daemon ListDevices failed: ListDevices failed: code: 'The service is currently unavailable'"))


class PlacementTest(FakeDaemonCase):
    def test_place_and_select(self):
        local = self.daemon()
        self.publish(local)
        other = "e" * 64
        created = "0a" + "1" * 30
        stopped = "0b" + "2" * 30
        local.script["ListDevices"] = devices(device_message(BOX, "box", local=True), device_message(other, "other"))
        local.script["CreateRun"] = lambda request: run.CreateRunResponse(run=run_message(created, device_ids=[BOX]))
        route = json.loads(self.ok("place", '{"device_name":"box"}'))
        self.assertEqual(route, {"runner_class": "kiv.core.local", "device_id": BOX, "run_id": created})
        self.assertEqual(local.methods(), ["ListDevices", "ListDevices", "CreateRun"])
        sent = local.calls[-1].request
        self.assertEqual([d.device_id for d in sent.devices], [BOX])
        self.assertEqual(dict(sent.labels), {})

        local.calls.clear()
        local.script["ListRuns"] = runs(run_message(stopped, run.RUN_PHASE_SUCCEEDED, [BOX]))
        local.script["GetRun"] = lambda request: run.GetRunResponse(run=run_message(stopped, run.RUN_PHASE_SUCCEEDED, [BOX]))
        self.assertEqual(self.fails("place", '{"run_id":"0b"}'),
                         f'error: Runner placement requires a running Run: Run "{stopped}" ended as succeeded\n')
        # The prefix is looked for once; placement then asks for the whole ID.
        self.assertEqual(local.methods(), ["ListRuns", "ListDevices", "GetRun"])

        self.assertEqual(self.fails("selected", "--device", "box", "--device-id", other, "--endpoint", local.endpoint),
                         f'error: --device and --device-id select different Devices ("{BOX}" and "{other}")\n')


class ObservationTest(FakeDaemonCase):
    def test_statuses_in_profile_order(self):
        ids = [c * 64 for c in "12345"]
        online, unauthorized, other, failing = (self.daemon(tcp=True) for _ in range(4))
        online.script["ListDevices"] = devices(device_message(ids[0], "a"))
        unauthorized.script["ListDevices"] = Failure(grpc.StatusCode.UNAUTHENTICATED, "no")
        other.script["ListDevices"] = devices(device_message("9" * 64, "x"))
        failing.script["ListDevices"] = Failure(grpc.StatusCode.INTERNAL, "boom")
        self.profile("a", ids[0], online.endpoint)
        self.profile("b", ids[1], f"http://127.0.0.1:{closed_port()}")
        self.profile("c", ids[2], unauthorized.endpoint)
        self.profile("d", ids[3], other.endpoint)
        self.profile("e", ids[4], failing.endpoint)
        observed = json.loads(self.ok("observe"))
        self.assertEqual([(o["profile"], o["status"]) for o in observed],
                         [("a", "online"), ("b", "offline"), ("c", "unauthorized"), ("d", "invalid"), ("e", "error")])

    def test_observations_run_at_once(self):
        barrier = threading.Barrier(4, timeout=10)

        def held(answer):
            def wait(request):
                try:
                    barrier.wait()
                except threading.BrokenBarrierError:
                    return Failure(grpc.StatusCode.INTERNAL, "barrier broken")
                return answer
            return wait

        fakes = []
        for index in range(4):
            fake = self.daemon(tcp=True)
            device_id = str(index + 1) * 64
            fake.script["ListDevices"] = held(devices(device_message(device_id, "n")))
            self.profile(f"p{index}", device_id, fake.endpoint)
            fakes.append(fake)
        # The second listing of each observation passes the barrier's next round.
        observed = json.loads(self.ok("observe"))
        self.assertEqual([o["status"] for o in observed], ["online"] * 4)

    def test_silent_host_and_unsendable_credential(self):
        silent = socket.socket()
        silent.bind(("127.0.0.1", 0))
        silent.listen(8)
        self.addCleanup(silent.close)
        self.profile("quiet", "1" * 64, f"http://127.0.0.1:{silent.getsockname()[1]}")
        fake = self.daemon(tcp=True)
        with open(self.env["KIV_CONFIG_PROFILES_FILE"]) as f:
            document = json.load(f)
        document["profiles"]["newline"] = {"device_id": "2" * 64, "device_name": "n", "endpoint": fake.endpoint,
                                           "device_credential": "line\nfeed"}
        with open(self.env["KIV_CONFIG_PROFILES_FILE"], "w") as f:
            json.dump(document, f)
        observed = json.loads(self.ok("observe", timeout=120))
        self.assertEqual([(o["profile"], o["status"]) for o in observed], [("newline", "invalid"), ("quiet", "offline")])
        self.assertEqual(fake.calls, [])


class PairingTest(FakeDaemonCase):
    def test_tokens(self):
        local = self.daemon()
        self.publish(local)
        self.assertEqual(self.fails("pair", "create-token", "--ttl", "9223372036854775808"),
                         "error: pairing token lifetime exceeds the supported range\n")
        self.assertEqual(local.calls, [])
        local.script["CreatePairingToken"] = pairing.CreatePairingTokenResponse(token="tok")
        self.assertEqual(json.loads(self.ok("pair", "create-token", "--ttl", "0")), {"token": "tok"})
        self.assertTrue(local.calls[-1].request.HasField("ttl"))
        self.assertEqual(local.calls[-1].request.ttl.seconds, 0)
        self.ok("pair", "create-token")
        self.assertFalse(local.calls[-1].request.HasField("ttl"))
        local.script["CreatePairingToken"] = Failure(grpc.StatusCode.UNIMPLEMENTED, "off")
        self.assertEqual(self.fails("pair", "create-token"),
                         "error: pairing is not configured: CreatePairingToken failed: code: "
                         "'Operation is not implemented or not supported', message: \"off\" (a daemon pairs only "
                         "when started with --pairing-store PATH)\n")
        self.assertEqual(self.fails("pair", "enable", "  "), "error: paired Device selector must not be empty\n")

    def test_enroll(self):
        remote = self.daemon(tcp=True)
        remote.script["PairDevice"] = pairing.PairDeviceResponse(device_credential="cred1")
        remote.script["ListDevices"] = devices(device_message(FAR, "box", local=True), device_message(BOX, "x"))
        enrolled = json.loads(self.ok("pair", "enroll", "--endpoint", remote.endpoint, "--token", "T", "--label", "L"))
        self.assertEqual(enrolled, {"device_id": FAR, "device_name": "box", "profile": "box", "endpoint": remote.endpoint,
                                    "credentials_file": self.env["KIV_CONFIG_PROFILES_FILE"]})
        with open(self.env["KIV_CONFIG_PROFILES_FILE"]) as f:
            self.assertEqual(json.load(f)["profiles"]["box"]["device_credential"], "cred1")
        self.assertEqual(remote.methods(), ["PairDevice", "ListDevices"])
        self.assertIsNone(remote.calls[0].header("authorization"))
        self.assertRegex(remote.calls[0].request.device_id, r"^[0-9a-f]{32}$")
        self.assertEqual(remote.calls[1].header("authorization"), "Bearer cred1")

        remote.script["PairDevice"] = pairing.PairDeviceResponse(device_credential="cred2")
        self.assertEqual(json.loads(self.ok("pair", "enroll", "--endpoint", remote.endpoint, "--token", "T", "--label", "L"))
                         ["profile"], "box")
        remote.script["ListDevices"] = devices(device_message(FAR, "a", local=True), device_message(BOX, "b", local=True))
        self.assertEqual(self.fails("pair", "enroll", "--endpoint", remote.endpoint, "--token", "T", "--label", "L"),
                         "error: paired endpoint returned 2 caller-local Devices; expected exactly one\n")
        remote.calls.clear()
        self.assertEqual(self.fails("pair", "enroll", "--endpoint", remote.endpoint + "/api", "--token", "T", "--label", "L"),
                         f'error: paired endpoint must be an http URI with an authority and no path or query: "{remote.endpoint}/api"\n')
        self.assertEqual(remote.calls, [])
