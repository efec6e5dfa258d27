"""`kiv run`, `kiv runner` and the pairing and trust commands: without a daemon (the empty listings and the
no-daemon failures), against the grpcio fake daemon of the client library's
tests (the response rows a real daemon never sends) and against a real
`kiv serve` (the Runs and Runners it creates, shows and stops, witnessed
with python3-grpcio on its socket and /proc; the daemon paired with itself
over its bearer listener, witnessed by `devices list`)."""

import http.client
import json
import os
import re
import signal
import subprocess
import sys
import threading
import unittest
from pathlib import Path

from desktop import Desktop
from kivtest import TempDir, base_env, kiv_bin, wait_until

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "components/kiv/tests/shell"))
import fake_daemon as fd  # noqa: E402

RUN_HEADER = "RUN ID  PHASE  DEVICE IDS"
RUNNER_HEADER = "RUNNER ID  CLASS  PHASE  PID  DEVICE ID  LIFECYCLE  OPERATIONS"
CLASS_HEADER = "CLASS  NAME  AVAILABLE  DEVICE ID  LIFECYCLES"
DEVICE = "0a1b" + "c" * 60
RUN = "0a0b0c0d0e0f40a0b0c0d0e0f0a0b0c0"
RUNNER = "7e" + "1" * 62


def kiv(env, *args, cwd=None, input=None):
    return subprocess.run([kiv_bin(), *args], cwd=cwd, env=env, capture_output=True, timeout=120,
                          input=input, stdin=None if input is not None else subprocess.DEVNULL)


def table(stdout):
    """The table's lines split into cells (two or more blanks apart)."""
    return [re.split(r"\s{2,}", line) for line in stdout.decode().splitlines()]


class WithoutADaemon(unittest.TestCase):
    def setUp(self):
        self.tmp = TempDir()
        self.env = base_env(home=self.tmp.path)
        self.env.update(KIV_DISCOVERY_FILE=str(self.tmp.path / "none.json"),
                        KIV_CONFIG_PROFILES_FILE=str(self.tmp.path / "profiles.json"))
        self.env.pop("KIV_ENDPOINT", None)
        # Where it looked, and how to start a daemon.
        self.no_daemon = (f"error: no KIV daemon was discovered (no discovery descriptor {self.tmp.path / 'none.json'}; "
                          "`kiv serve` starts one)\n").encode()

    def tearDown(self):
        self.tmp.cleanup()

    def test_listings_are_empty_and_succeed(self):
        cases = [(["run", "list"], RUN_HEADER, "(no runs)"), (["run", "ls"], RUN_HEADER, "(no runs)"),
                 (["runner", "list"], RUNNER_HEADER, "(no runners)"),
                 (["runners", "ls"], RUNNER_HEADER, "(no runners)"),
                 (["runner", "ls"], RUNNER_HEADER, "(no runners)"),
                 (["runner", "classes"], CLASS_HEADER, "(no runner classes)")]
        for args, header, note in cases:
            with self.subTest(args=args):
                shown = kiv(self.env, *args)
                self.assertEqual((shown.returncode, shown.stderr), (0, b""))
                self.assertEqual(shown.stdout, f"{header}\n{note}\n".encode())
                as_json = kiv(self.env, *args, "--json")
                self.assertEqual((as_json.returncode, as_json.stdout, as_json.stderr), (0, b"[]\n", b""))

    def test_one_resource_commands_need_a_daemon(self):
        for args in (["run", "get", "ab"], ["run", "stop", "ab"], ["run", "create"],
                     ["run", "create", "--device-id", "abc"], ["runner", "create", "--class", "kiv.core.local"],
                     ["runner", "create", "--class", "a b"], ["runner", "get", "ab"], ["runner", "stop", "ab"],
                     ["runner", "delete", "ab", "--force"]):
            with self.subTest(args=args):
                failed = kiv(self.env, *args)
                self.assertEqual((failed.returncode, failed.stdout, failed.stderr), (1, b"", self.no_daemon))
        refused = kiv(self.env, "--run", "abc", "run", "create")
        self.assertEqual((refused.returncode, refused.stdout),
                         (1, b""))
        self.assertEqual(refused.stderr, b"error: root --run cannot be combined with `kiv run create`\n")

    def test_the_parser_refuses_what_it_does_not_take(self):
        for args, words in ((["runner", "stop", "ab", "--timeout", "5", "--force"], b"cannot be used with"),
                            (["run", "stop", "ab", "--outcome", "Succeeded"], b"Succeeded"),
                            (["runner", "create", "--class", "c", "--idle-timeout", "-1"], b"--idle-timeout"),
                            (["runner", "create", "--class", "c", "--lifecycle", "Ephemeral"], b"Ephemeral")):
            with self.subTest(args=args):
                refused = kiv(self.env, *args)
                self.assertNotEqual(refused.returncode, 0)
                self.assertEqual(refused.stdout, b"")
                self.assertTrue(refused.stderr.startswith(b"error: "), refused.stderr)
                self.assertIn(words, refused.stderr)

    def test_pairing_checks_that_need_no_daemon(self):
        profiles = self.tmp.path / "profiles.json"
        cases = [(["devices", "pair", "connect", "--token", "t", "--label", "l"],
                  b"error: pair connect requires --endpoint http://HOST:PORT\n"),
                 (["devices", "pair", "enable", "   "], b"error: paired Device selector must not be empty\n"),
                 (["devices", "unpair", "   "], self.no_daemon),
                 (["devices", "disable", "x"], self.no_daemon),
                 (["devices", "pair", "create-token", "--ttl", "9223372036854775808"], self.no_daemon),
                 (["devices", "pair", "--endpoint", "http://127.0.0.1:9", "connect", "--token-file",
                   str(self.tmp.path / "none"), "--label", "l"],
                  f"error: failed to read token file {self.tmp.path / 'none'}: ".encode())]
        for args, expected in cases:
            with self.subTest(args=args):
                failed = kiv(self.env, *args)
                self.assertEqual((failed.returncode, failed.stdout), (1, b""))
                self.assertTrue(failed.stderr.startswith(expected), failed.stderr)
        self.assertFalse(profiles.exists())
        big = self.tmp.path / "big"
        big.write_bytes(b"t" * 65537)
        failed = kiv(self.env, "devices", "pair", "connect", "--endpoint", "http://127.0.0.1:9", "--token-file",
                     str(big), "--label", "l")
        self.assertEqual(failed.returncode, 1)
        self.assertTrue(failed.stderr.startswith(f"error: failed to read token file {big}: ".encode()), failed.stderr)
        self.assertNotIn(b"tttt", failed.stderr)
        for args in (["devices", "pair", "connect", "--endpoint", "http://x", "--token", "t"],
                     ["devices", "pair", "connect", "--endpoint", "http://x", "--label", "l"],
                     ["devices", "pair", "connect", "--endpoint", "http://x", "--label", "l", "--token", "t",
                      "--token-file", "-"]):
            with self.subTest(args=args):
                refused = kiv(self.env, *args)
                self.assertNotEqual(refused.returncode, 0)
                self.assertEqual(refused.stdout, b"")
                self.assertTrue(refused.stderr.startswith(b"error: "), refused.stderr)
        self.assertFalse(profiles.exists())
        shown = kiv(self.env, "devices", "pair", "connect", "--help")
        self.assertRegex(shown.stdout.decode(),
                         r"--token-file <PATH>\s+Read the pairing token from this file, or from standard input with -")

    def test_pairing_waits_for_an_answer_at_most_30_seconds(self):
        # A daemon that takes the call and never answers it.
        daemon = fd.FakeDaemon(str(self.tmp.path), tcp=True)
        held = threading.Event()
        release = threading.Event()

        def hold(request):
            held.set()
            release.wait()
            return fd.pairing.PairDeviceResponse(device_credential="never")

        daemon.script["PairDevice"] = hold
        try:
            failed = kiv(self.env, "devices", "pair", "connect", "--endpoint", daemon.endpoint, "--token", "t",
                         "--label", "l")
        finally:
            release.set()
            daemon.stop()
        self.assertTrue(held.is_set())
        self.assertEqual((failed.returncode, failed.stdout), (1, b""))
        self.assertEqual(failed.stderr, f"error: failed to pair with {daemon.endpoint}: the daemon did not answer "
                                        f"within 30 s\n".encode())
        self.assertFalse((self.tmp.path / "profiles.json").exists())

    def test_runner_create_offers_an_idle_timeout(self):
        shown = kiv(self.env, "runner", "create", "--help")
        self.assertEqual(shown.returncode, 0, shown.stderr)
        self.assertRegex(shown.stdout.decode(),
                         r"--idle-timeout <SECONDS>\s+Idle seconds after which an unless-idle Runner is stopped")


class AgainstAFakeDaemon(unittest.TestCase):
    def setUp(self):
        self.tmp = TempDir()
        self.root = Path(os.path.realpath(self.tmp.path))
        self.daemon = fd.FakeDaemon(str(self.root), "kiv")
        self.daemon.script["ListDevices"] = fd.devices(fd.device_message(DEVICE, "box", local=True))
        (self.root / "home").mkdir()
        self.env = base_env(home=self.root / "home")
        self.env.update(KIV_ENDPOINT=self.daemon.endpoint, KIV_CONFIG_PROFILES_FILE=str(self.root / "profiles.json"),
                        KIV_DISCOVERY_FILE=str(self.root / "none.json"))

    def tearDown(self):
        self.daemon.stop()
        self.tmp.cleanup()

    def runner(self, **fields):
        message = fd.runner.Runner(ref={"runner_id": RUNNER}, device={"device_id": DEVICE},
                                   runner_class={"runner_class": "kiv.core.local"},
                                   lifecycle=fd.runner.RUNNER_LIFECYCLE_UNLESS_SHUTDOWN)
        for key, value in fields.items():
            if key == "labels":
                message.labels.update(value)
            else:
                setattr(message, key, value)
        return message

    def test_a_run_without_its_id_fails_the_listing(self):
        self.daemon.script["ListRuns"] = fd.runs(fd.run.Run(phase=fd.run.RUN_PHASE_RUNNING))
        failed = kiv(self.env, "run", "list")
        self.assertEqual((failed.returncode, failed.stdout), (1, b""))
        self.assertEqual(failed.stderr, b"error: Run response omitted its canonical ID\n")

    def test_a_get_runner_without_its_runner_fails(self):
        self.daemon.script["ListRunners"] = fd.runner.ListRunnersResponse(runners=[self.runner()])
        self.daemon.script["GetRunner"] = fd.runner.GetRunnerResponse()
        failed = kiv(self.env, "runner", "get", "7e")
        self.assertEqual((failed.returncode, failed.stdout), (1, b""))
        self.assertTrue(failed.stderr.startswith(b"error: GetRunner failed: "), failed.stderr)
        self.assertIn(b"GetRunner response omitted Runner", failed.stderr)

    def test_runner_rows_show_unknown_phases_missing_pids_and_sorted_labels(self):
        odd = self.runner(phase=9, process_id=0, labels={"b": "2", "a": "1"})
        self.daemon.script["ListRunners"] = fd.runner.ListRunnersResponse(runners=[odd])
        shown = kiv(self.env, "runner", "list")
        self.assertEqual((shown.returncode, shown.stderr), (0, b""))
        self.assertEqual(table(shown.stdout), [RUNNER_HEADER.split("  "), [RUNNER[:12], "kiv.core.local", "unspecified",
                                                                           "-", DEVICE[:12], "unless-shutdown", "0"]])
        as_json = kiv(self.env, "runner", "list", "--json")
        self.assertEqual(as_json.returncode, 0, as_json.stderr)
        text = as_json.stdout.decode()
        self.assertLess(text.index('"a": "1"'), text.index('"b": "2"'))
        self.assertEqual(json.loads(text), [{"device_id": DEVICE, "labels": {"a": "1", "b": "2"},
                                             "phase": "RUNNER_PHASE_UNSPECIFIED", "process_id": 0,
                                             "runner_class": "kiv.core.local", "runner_id": RUNNER}])

    def test_a_runner_class_without_a_device(self):
        everywhere = fd.runner.RunnerClass(ref={"runner_class": "kiv.core.local"}, display_name="Local", available=True,
                                           supported_lifecycles=[1, 2, 3])
        self.daemon.script["ListRunnerClasses"] = fd.runner.ListRunnerClassesResponse(runner_classes=[everywhere])
        shown = kiv(self.env, "runner", "classes")
        self.assertEqual((shown.returncode, shown.stderr), (0, b""))
        self.assertEqual(table(shown.stdout), [CLASS_HEADER.split("  "), ["kiv.core.local", "Local", "true", "-",
                                                                          "ephemeral,unless-idle,unless-shutdown"]])
        as_json = json.loads(kiv(self.env, "runner", "classes", "--json").stdout)
        self.assertEqual(as_json, [{"available": True, "device_id": None, "display_name": "Local",
                                    "runner_class": "kiv.core.local",
                                    "supported_lifecycles": ["RUNNER_LIFECYCLE_EPHEMERAL", "RUNNER_LIFECYCLE_UNLESS_IDLE",
                                                             "RUNNER_LIFECYCLE_UNLESS_SHUTDOWN"]}])

    def test_requests_as_sent(self):
        self.daemon.script["CreateRun"] = fd.run.CreateRunResponse(run=fd.run_message(RUN, device_ids=[DEVICE]))
        other = "e" * 64
        made = kiv(self.env, "--device", "box", "run", "create", "--device-id", other, "--device-id", DEVICE.upper())
        self.assertEqual(made.returncode, 0, made.stderr)
        create = [c for c in self.daemon.calls if c.method == "CreateRun"][-1].request
        self.assertEqual([d.device_id for d in create.devices], [other, DEVICE])

        self.daemon.script["ListRunners"] = fd.runner.ListRunnersResponse(runners=[self.runner()])
        self.daemon.script["GetRunner"] = fd.runner.GetRunnerResponse(runner=self.runner())
        self.daemon.script["DeleteRunner"] = fd.runner.DeleteRunnerResponse(runner=self.runner())
        for extra, grace, force in ((["--timeout", "0"], True, False), ([], False, False), (["--force"], False, True)):
            with self.subTest(extra=extra):
                stopped = kiv(self.env, "runner", "stop", "7E", *extra)
                self.assertEqual(stopped.returncode, 0, stopped.stderr)
                deleted = [c for c in self.daemon.calls if c.method == "DeleteRunner"][-1].request
                self.assertEqual(deleted.runner.runner_id, RUNNER)
                self.assertEqual(deleted.HasField("grace_period"), grace)
                self.assertEqual(deleted.grace_period.seconds, 0)
                self.assertEqual(deleted.force, force)


witness = fd.witness


class AgainstADaemon(unittest.TestCase):
    """`kiv serve` with a local socket and a bearer listener; KIV_ENDPOINT
    names the socket (the local owner's door)."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = TempDir()
        cls.root = Path(os.path.realpath(cls.tmp.path))
        cls.desktop = Desktop(window_manager=False, compositor=False, screen="1280x800x24").start()
        (cls.root / "home").mkdir()
        env = base_env(home=cls.root / "home")
        env.update(KIV_DISCOVERY_FILE=str(cls.root / "none.json"), KIV_CONFIG_PROFILES_FILE=str(cls.root / "profiles.json"))
        env.pop("KIV_ENDPOINT", None)
        cls.socket = cls.root / "k.sock"
        cls.daemon = subprocess.Popen([kiv_bin(), "serve", "--listen", f"unix://{cls.socket}", "--listen",
                                       "http://127.0.0.1:0", "--pairing-store", str(cls.root / "pair.json"),
                                       "--no-discovery", "--store-root", str(cls.root / "s")],
                                      cwd=cls.root, env=dict(cls.desktop.env(env), HOSTNAME="kivbox"),
                                      stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        lines = [cls.daemon.stdout.readline().decode() for _ in range(3)]
        if not lines[-1]:
            err = cls.daemon.communicate(timeout=60)[1]
            cls.desktop.stop()
            cls.tmp.cleanup()
            raise AssertionError(f"daemon printed {lines!r}, then ended: {err!r}")
        bearer = [re.fullmatch(r"kiv serve: http://127\.0\.0\.1:(\d+)\n", line) for line in lines]
        cls.port = int(next(m for m in bearer if m)[1])
        cls.device_id = (cls.root / "s/control/device-id").read_text().strip()
        cls.env = dict(env, KIV_ENDPOINT=f"unix://{cls.socket}")

    @classmethod
    def tearDownClass(cls):
        if cls.daemon.poll() is None:
            cls.daemon.send_signal(signal.SIGINT)
            cls.daemon.communicate(timeout=120)
        cls.desktop.stop()
        cls.tmp.cleanup()

    def kiv(self, *args, env=None, input=None):
        return kiv(env or self.env, *args, cwd=self.root, input=input)

    def ok(self, *args, env=None, input=None):
        result = self.kiv(*args, env=env, input=input)
        self.assertEqual((result.returncode, result.stderr), (0, b""), result.stdout)
        return result.stdout

    def failure(self, *args, env=None):
        result = self.kiv(*args, env=env)
        self.assertEqual((result.returncode, result.stdout), (1, b""), result.stderr)
        return result.stderr.decode()

    def runs(self):
        listed = witness(self.socket, "/kiv.api.daemon.v1.RunService/ListRuns").get("runs", [])
        return {r["ref"]["run_id"]: r for r in listed}

    def test_runs_created_shown_and_stopped(self):
        text = self.ok("run", "create", "--json").decode()
        self.assertTrue(text.startswith('{\n  "created_at": {\n    "nanos": '), text)
        self.assertTrue(text.endswith("\n}\n"))
        run = json.loads(text)
        self.assertEqual(sorted(run), ["created_at", "device_ids", "labels", "phase", "run_id"])
        self.assertEqual(sorted(run["created_at"]), ["nanos", "seconds"])
        self.assertEqual(run["device_ids"], [self.device_id])
        self.assertRegex(run["device_ids"][0], r"^[0-9a-f]{64}$")
        self.assertEqual((run["labels"], run["phase"]), ({}, "RUN_PHASE_RUNNING"))
        run_id = run["run_id"]
        self.assertRegex(run_id, r"^[0-9a-f]{32}$")
        self.assertIn(run_id, self.runs())

        shown = table(self.ok("run", "get", run_id[:6]))
        self.assertEqual(shown, [RUN_HEADER.split("  "), [run_id[:12], "running", self.device_id[:12]]])
        self.assertIn([run_id[:12], "running", self.device_id[:12]], table(self.ok("run", "list")))
        self.assertEqual(table(self.ok("--run", run_id, "run", "list"))[1:], [[run_id[:12], "running",
                                                                               self.device_id[:12]]])
        self.assertEqual(self.failure("run", "get", "xyz"),
                         "error: Run selector must be a non-empty hexadecimal ID prefix\n")
        absent = "ffff" if not any(r.startswith("ffff") for r in self.runs()) else "fffffffffff0"
        self.assertEqual(self.failure("run", "get", absent), f'error: unknown Run ID "{absent}"\n')
        self.assertEqual(self.failure("run", "create", "--device-id", "abc"),
                         "error: Device ID must be exactly 64 hexadecimal characters\n")

        stopped = json.loads(self.ok("run", "stop", run_id[:8], "--json"))
        self.assertEqual(stopped["phase"], "RUN_PHASE_CANCELED")
        self.assertEqual(self.runs()[run_id]["phase"], "RUN_PHASE_CANCELED")
        again = self.failure("run", "stop", run_id[:8], "--outcome", "succeeded")
        self.assertTrue(again.startswith("error: StopRun failed: "), again)

    def test_a_run_placed_through_the_root_device_id(self):
        run = json.loads(self.ok("--device-id", self.device_id[:5].upper(), "run", "create", "--json"))
        self.assertEqual(run["device_ids"], [self.device_id])
        mine = table(self.ok("--device-id", self.device_id[:5], "run", "list"))
        self.assertIn([run["run_id"][:12], "running", self.device_id[:12]], mine)
        self.ok("run", "stop", run["run_id"])

    def test_runners_created_listed_and_stopped(self):
        made = json.loads(self.ok("runner", "create", "--class", "kiv.core.local", "--json"))
        self.assertEqual(sorted(made), ["device_id", "labels", "phase", "process_id", "runner_class", "runner_id"])
        self.assertEqual((made["device_id"], made["runner_class"]), (self.device_id, "kiv.core.local"))
        runner_id, pid = made["runner_id"], made["process_id"]
        row = next(r for r in table(self.ok("runner", "list")) if r[0] == runner_id[:12])
        self.assertEqual((row[1], row[4], row[5], row[6]), ("kiv.core.local", self.device_id[:12], "unless-shutdown", "0"))

        self.assertEqual(self.failure("runner", "create", "--class", "a b"),
                         "error: RunnerClass ID must not be empty or contain whitespace\n")
        self.assertIn("idle_timeout is required for unless-idle",
                      self.failure("runner", "create", "--class", "kiv.core.local", "--lifecycle", "unless-idle"))
        idle = json.loads(self.ok("runner", "create", "--class", "kiv.core.local", "--lifecycle", "unless-idle",
                                  "--idle-timeout", "30", "--json"))
        idle_row = next(r for r in table(self.ok("runner", "ls")) if r[0] == idle["runner_id"][:12])
        self.assertEqual(idle_row[5], "unless-idle")
        self.ok("runner", "delete", idle["runner_id"], "--force")

        self.assertEqual(self.failure("runner", "stop", runner_id[:10], "--timeout", "18446744073709551615"),
                         "error: duration exceeds the protocol range\n")
        self.assertIn(runner_id[:12], [r[0] for r in table(self.ok("runner", "list"))])

        stopped = json.loads(self.ok("runner", "stop", runner_id[:10], "--force", "--json"))
        self.assertEqual(stopped["runner_id"], runner_id)
        self.assertNotEqual(stopped["phase"], "RUNNER_PHASE_READY")
        self.assertGreater(pid, 0)
        wait_until(lambda: not Path(f"/proc/{pid}").exists(), "the Runner's process to be reaped")
        ready = [r for r in table(self.ok("runner", "list")) if r[0] == runner_id[:12] and r[2] == "ready"]
        self.assertEqual(ready, [])
        classes = table(self.ok("runner", "classes"))
        self.assertIn("kiv.core.local", [r[0] for r in classes[1:]])


    def test_a_devices_many_finished_runs_leave_the_owners_readable(self):
        """A paired Device that creates and stops 1,005 Runs over REST keeps
        1,000 of its own finished Runs, and the owner's finished Run is still
        read."""
        owners = json.loads(self.ok("run", "create", "--json"))["run_id"]
        self.ok("run", "stop", owners, "--outcome", "succeeded")
        token = self.token()
        rest = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        self.addCleanup(rest.close)

        def post(path, body, credential=None):
            headers = {"content-type": "application/json"}
            if credential:
                headers["authorization"] = "Bearer " + credential
            rest.request("POST", path, body=json.dumps(body), headers=headers)
            answer = rest.getresponse()
            text = answer.read()
            self.assertEqual(answer.status, 200, text)
            return json.loads(text)

        credential = post("/apis/kiv/daemon/v1/pairing/devices",
                          {"token": token, "deviceId": "c" * 64, "label": "churn"})["deviceCredential"]
        for _ in range(1005):
            run_id = post("/apis/kiv/runtime/v1/runs", {}, credential)["run"]["ref"]["runId"]
            post("/apis/kiv/runtime/v1/runs:stop", {"run": {"runId": run_id}, "outcome": "RUN_OUTCOME_SUCCEEDED"},
                 credential)
        rest.request("GET", "/apis/kiv/runtime/v1/runs", headers={"authorization": "Bearer " + credential})
        listed = json.loads(rest.getresponse().read())["runs"]
        self.assertEqual(len(listed), 1000)
        shown = json.loads(self.ok("run", "get", owners, "--json"))
        self.assertEqual((shown["run_id"], shown["phase"]), (owners, "RUN_PHASE_SUCCEEDED"))

    def paired_env(self, name):
        env = dict(self.env, KIV_CONFIG_PROFILES_FILE=str(self.root / name))
        env.pop("KIV_ENDPOINT")
        return env

    def token(self):
        made = self.ok("devices", "pair", "create-token", "--ttl", "600")
        lines = made.decode().splitlines()
        self.assertEqual(len(lines), 1, made)
        self.assertEqual(made, lines[0].encode() + b"\n")
        return lines[0]

    def test_a_paired_id_or_label_past_its_bound_is_refused_and_spends_no_token(self):
        bearer = f"http://127.0.0.1:{self.port}"
        env = self.paired_env("bounds.json")
        token = self.token()
        def invalid(refusal):
            return ("error: PairDevice failed: code: 'Client specified an invalid argument', "
                    f"message: \"pairing request is invalid: a paired Device's {refusal}\"\n")
        for args, refused_as in (
                (["--label", "l" * 257], invalid("label may be at most 256 bytes (one of 257 given)")),
                # Past what the public route reads at all: refused from the message's prefix.
                (["--label", "l" * 100_000],
                 "error: pairing protocol failed: PairDevice failed: code: 'Operation was attempted past the valid "
                 "range', message: \"Error, decoded message length too large: found 100072 bytes, the limit is: "
                 "4096 bytes\"\n"),
                (["--label", "b", "--device-id", "i" * 129], invalid("ID may be at most 128 bytes (one of 129 given)"))):
            with self.subTest(given=[len(a) for a in args]):
                refused = self.failure("devices", "pair", "--endpoint", bearer, "connect", "--token", token, *args,
                                       env=env)
                # The daemon's refusal, whose words say what kind it is, once.
                self.assertEqual(refused, refused_as)
        # At the bounds, with the same token.
        paired_id = "i" * 128
        self.ok("devices", "pair", "--endpoint", bearer, "connect", "--token", token, "--label", "b" * 256,
                "--device-id", paired_id, "--profile", "bounds", env=env)
        self.assertEqual(self.ok("devices", "unpair", paired_id), b"")

    def profile_status(self, env, profile):
        listed = json.loads(self.ok("devices", "list", "--json", env=env))
        return next(d for d in listed if d.get("config_profile") == profile)

    def test_pairing_the_daemon_with_itself_over_its_bearer_listener(self):
        bearer = f"http://127.0.0.1:{self.port}"
        env = self.paired_env("paired.json")
        profiles = self.root / "paired.json"
        self.assertEqual(self.failure("devices", "pair", "create-token", "--ttl", "9223372036854775808"),
                         "error: pairing token lifetime exceeds the supported range\n")

        # The endpoint is checked first; nothing is created without it.
        self.assertEqual(self.failure("devices", "pair", "connect", "--token", "t", "--label", "l", env=env),
                         "error: pair connect requires --endpoint http://HOST:PORT\n")
        self.assertFalse(profiles.exists())
        # A path the store would refuse is refused before the token is spent.
        token = self.token()
        self.assertEqual(self.failure("devices", "pair", "--endpoint", f"{bearer}/api", "connect", "--token", token,
                                      "--label", "refused", env=env),
                         f'error: paired endpoint must be an http URI with an authority and no path or query: '
                         f'"{bearer}/api"\n')
        self.assertFalse(profiles.exists())

        connected = self.kiv("devices", "pair", "--endpoint", bearer, "connect", "--token-file", "-", "--label", "L",
                             "--profile", "node1", env=env, input=f"{token}\n".encode())
        self.assertEqual((connected.returncode, connected.stderr), (0, b""), connected.stdout)
        self.assertEqual(connected.stdout.decode(), f"Connected to kivbox ({self.device_id[:12]})\nProfile: node1\n"
                                                    f"Credentials saved in {profiles}\n")
        saved = json.loads(profiles.read_text())["profiles"]
        self.assertEqual(sorted(saved), ["node1"])
        self.assertEqual((saved["node1"]["device_id"], saved["node1"]["endpoint"]), (self.device_id, bearer))
        self.assertTrue(saved["node1"]["device_credential"])

        # The same token again is refused by the daemon.
        again = self.kiv("devices", "pair", "connect", "--endpoint", bearer, "--token", token, "--label", "L2", env=env)
        self.assertEqual(again.returncode, 1)
        self.assertTrue(again.stderr.startswith(b"error: pairing request is unauthorized: PairDevice failed: "),
                        again.stderr)
        self.assertNotIn(token.encode(), again.stderr)

        # The paired Device is listed online and routes an invoke command.
        status = self.profile_status(env, "node1")
        self.assertEqual((status["status"], status["platform"]), ("online", "DEVICE_PLATFORM_LINUX"))
        listed = table(self.ok("devices", "list", env=env))
        self.assertIn("linux", next(r for r in listed if r[-1] == "node1"))
        display_env = dict(env, DISPLAY=self.desktop.display)
        routed = json.loads(self.ok("--device", "kivbox", "invoke", "display.list", "--json", env=display_env))
        local = json.loads(self.ok("invoke", "display.list", "--json", env=display_env))
        self.assertEqual(routed["result"], local["result"])

        # Trust administration: the local owner only.
        self.assertEqual(self.ok("devices", "disable", "L"), b"")
        self.assertEqual(self.profile_status(env, "node1")["status"], "unauthorized")
        self.assertEqual(self.ok("devices", "enable", "L"), b"")
        self.assertEqual(self.profile_status(env, "node1")["status"], "online")
        for args in (["devices", "pair", "create-token"], ["devices", "disable", "L"],
                     ["devices", "pair", "enable", "L"]):
            with self.subTest(args=args):
                refused = self.failure("--device", "kivbox", *args, env=env)
                self.assertTrue(refused.startswith("error: pairing request is unauthorized: "), refused)
        self.assertEqual(self.profile_status(env, "node1")["status"], "online")
        missing = self.failure("devices", "unpair", "nosuch")
        self.assertEqual(missing, "error: UnpairDevice failed: code: 'Some requested entity was not found', message: "
                                  "\"paired Device was not found: nosuch\"\n")

        # Connecting again reuses the profile; -v shows the bootstrap call, never
        # the token or the credential.
        fresh = self.token()
        verbose = self.kiv("-v", "devices", "pair", "connect", "--endpoint", bearer, "--token-file", "-", "--label",
                           "L3", "--json", env=env, input=fresh.encode())
        self.assertEqual(verbose.returncode, 0, verbose.stderr)
        err = verbose.stderr.decode()
        self.assertIn("calling bootstrap RPC", err)
        for word in (bearer, "kiv.api.daemon.v1.PairingService", "PairDevice"):
            self.assertIn(word, err)
        document = json.loads(verbose.stdout)
        self.assertEqual(sorted(document), ["credentials_file", "device_id", "device_name", "endpoint", "profile"])
        self.assertEqual(document, {"credentials_file": str(profiles), "device_id": self.device_id,
                                    "device_name": "kivbox", "endpoint": bearer, "profile": "node1"})
        saved = json.loads(profiles.read_text())["profiles"]
        self.assertEqual(sorted(saved), ["node1"])  # the same Device reuses its profile
        secrets = [fresh, token, saved["node1"]["device_credential"]]
        for secret in secrets:
            self.assertNotIn(secret.encode(), verbose.stdout + verbose.stderr)

        self.assertEqual(self.profile_status(env, "node1")["status"], "online")
        # Unpairing leaves the profile, which the daemon no longer accepts.
        self.assertEqual(self.ok("devices", "pair", "disable", "L"), b"")
        self.assertEqual(self.ok("devices", "unpair", "L3"), b"")
        self.assertEqual(self.profile_status(env, "node1")["status"], "unauthorized")
        self.assertIn("node1", json.loads(profiles.read_text())["profiles"])

class AHostileDeviceName(unittest.TestCase):
    """A daemon whose Device name holds terminal controls, paired with: the
    human forms show them escaped, the JSON forms exact."""

    NAME = "\x1b]0;TITLE\x07\x1b[31mRED\x1b[0m\rfake"

    def setUp(self):
        self.tmp = TempDir()
        self.root = Path(os.path.realpath(self.tmp.path))
        (self.root / "home").mkdir()
        env = base_env(home=self.root / "home")
        env.update(KIV_DISCOVERY_FILE=str(self.root / "none.json"),
                   KIV_CONFIG_PROFILES_FILE=str(self.root / "profiles.json"))
        env.pop("KIV_ENDPOINT", None)
        socket_path = self.root / "k.sock"
        self.daemon = subprocess.Popen([kiv_bin(), "serve", "--listen", f"unix://{socket_path}", "--listen",
                                        "http://127.0.0.1:0", "--pairing-store", str(self.root / "pair.json"),
                                        "--no-discovery", "--store-root", str(self.root / "s")],
                                       cwd=self.root, env=dict(env, HOSTNAME=self.NAME), stdin=subprocess.DEVNULL,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        lines = [self.daemon.stdout.readline().decode() for _ in range(3)]
        bearer = [re.fullmatch(r"kiv serve: (http://127\.0\.0\.1:\d+)\n", line) for line in lines]
        if not any(bearer):
            self.tearDown()
            raise AssertionError(f"the daemon printed {lines!r}")
        self.endpoint = next(m for m in bearer if m)[1]
        self.env = dict(env, KIV_ENDPOINT=f"unix://{socket_path}")

    def tearDown(self):
        if self.daemon.poll() is None:
            self.daemon.send_signal(signal.SIGINT)
            self.daemon.communicate(timeout=120)
        self.tmp.cleanup()

    def ok(self, *args, input=None, env=None):
        result = kiv(env or self.env, *args, cwd=self.root, input=input)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def assert_no_raw_control(self, output):
        raw = [c for c in output.decode() if (ord(c) < 0x20 and c != "\n") or 0x7f <= ord(c) <= 0x9f]
        self.assertEqual(raw, [], output)
        self.assertIn(b"\\u{1b}]0;TITLE\\u{7}\\u{1b}[31mRED\\u{1b}[0m\\rfake", output)

    def test_pairing_and_listing_show_the_name_escaped(self):
        token = self.ok("devices", "pair", "create-token", "--ttl", "600")
        connected = self.ok("devices", "pair", "--endpoint", self.endpoint, "connect", "--token-file", "-",
                            "--label", "L", "--profile", "far", input=token)
        self.assert_no_raw_control(connected)
        # The local daemon's Device, and the same Device through the profile.
        paired_only = dict(self.env)
        paired_only.pop("KIV_ENDPOINT")
        for env in (self.env, paired_only):
            listed = self.ok("devices", "list", env=env)
            self.assert_no_raw_control(listed)
            self.assertEqual(len(listed.decode().splitlines()), 2, listed)
        self.assertTrue(listed.decode().rstrip().endswith("online  far"), listed)
        self.assert_no_raw_control(self.ok("devices", "profiles", "list"))
        # The JSON forms keep the name as the daemon gave it.
        self.assertEqual({d["name"] for d in json.loads(self.ok("devices", "list", "--json"))}, {self.NAME})
        self.assertEqual(json.loads(self.ok("devices", "pair", "--endpoint", self.endpoint, "connect",
                                            "--token-file", "-", "--label", "L", "--profile", "far", "--json",
                                            input=self.ok("devices", "pair", "create-token")))["device_name"],
                         self.NAME)


if __name__ == "__main__":
    unittest.main()
