"""The root selection against a real daemon (`kiv serve` on its own X
display): `devices list` and `get`, routed invoke commands through the
daemon's Runner child, implicit and named Runs, plug-ins with a selection.
The daemon's state is witnessed with python3-grpcio on its socket."""

import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import threading
import unittest
from pathlib import Path

from desktop import Desktop
from kivtest import TempDir, base_env, kiv_bin, wait_until

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "components/kiv/tests/shell"))
import fake_daemon as fd  # noqa: E402  (its message classes by method path)

HEADER = "DEVICE ID  NAME  PLATFORM  LOCAL  STATUS  PROFILE"
NO_MATCH = "error: Device selection does not match the local daemon or a paired Device profile: "
CTX = ('#!/bin/sh\nprintf "%s\\n%s\\n" "$KIV_CONTEXT" "$PPID" > "$CTX_OUT"\n'
       'if [ "$1" = kill ]; then kill -9 $$; fi\nexit "$1"\n')
SLEEPY = '#!/bin/sh\necho started > "$CTX_OUT.sleepy"\nsleep 60\n'


witness = fd.witness


def closed_port():
    """A loopback port held bound but never listening: every connection is refused."""
    held = socket.socket()
    held.bind(("127.0.0.1", 0))
    return held, held.getsockname()[1]


class MuteServer:
    """Accepts connections on loopback, keeps them open and never writes a byte."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.accepted = []
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def _accept(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            self.accepted.append(connection)

    def close(self):
        try:
            self.listener.shutdown(socket.SHUT_RDWR)  # wakes the blocked accept
        except OSError:
            pass
        self.listener.close()
        self.thread.join(timeout=30)
        for connection in self.accepted:
            connection.close()


def parent_of(pid):
    return int(Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[1])


class SelectionAgainstADaemon(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = TempDir()
        cls.root = Path(os.path.realpath(cls.tmp.path))
        cls.desktop_a = Desktop(window_manager=False, compositor=False, screen="1280x800x24").start()
        cls.desktop_b = Desktop(window_manager=False, compositor=False, screen="1024x768x24").start()
        (cls.root / "run").mkdir(mode=0o700)
        (cls.root / "w").mkdir()
        bin_dir = cls.root / "bin"
        bin_dir.mkdir()
        for name, body in (("kiv-ctx", CTX), ("kiv-sleepy", SLEEPY)):
            (bin_dir / name).write_text(body)
            os.chmod(bin_dir / name, 0o755)
        (cls.root / "home").mkdir()
        env = base_env(home=cls.root / "home")
        env.pop("KIV_ENDPOINT", None)
        env.update(XDG_RUNTIME_DIR=str(cls.root / "run"), KIV_DISCOVERY_FILE=str(cls.root / "state/api-server.json"),
                   KIV_CONFIG_PROFILES_FILE=str(cls.root / "profiles.json"), CTX_OUT=str(cls.root / "ctx.out"),
                   PATH=f"{bin_dir}:/usr/bin:/bin")
        cls.env = env
        cls.socket = cls.root / "state/kiv.sock"
        cls.daemon = subprocess.Popen([kiv_bin(), "serve", "--store-root", str(cls.root / "store")], cwd=cls.root,
                                      env=dict(cls.desktop_a.env(env), HOSTNAME="kivbox"), stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        first = cls.daemon.stdout.readline()
        if not first:
            err = cls.daemon.communicate(timeout=30)[1]
            cls.tearDownClass()
            if b"is not available yet in this build" in err:
                raise unittest.SkipTest("kiv serve is not built")
            raise AssertionError(err)
        cls.daemon.stdout.readline()  # the parent socket's line
        cls.device_id = (cls.root / "store/control/device-id").read_text().strip()

    @classmethod
    def tearDownClass(cls):
        if cls.daemon.poll() is None:
            cls.daemon.send_signal(signal.SIGINT)
            cls.daemon.communicate(timeout=60)
        for desktop in (cls.desktop_b, cls.desktop_a):
            desktop.stop()
        cls.tmp.cleanup()

    def kiv(self, *args, cwd=None, env=None, display=None):
        env = dict(env or self.env)
        env["DISPLAY"] = (display or self.desktop_b).display
        return subprocess.run([kiv_bin(), *args], cwd=cwd or self.root / "w", env=env, capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=120)

    def call(self, path, request=None):
        return witness(self.socket, path, request)

    def no_match(self, discovery=None):
        """The error of a Device selection that matches nothing: what it was
        compared with (this daemon and its Device, or where none was found)."""
        if discovery:
            local = f"no local daemon was found (no discovery descriptor {discovery}; `kiv serve` starts one)"
        else:
            local = f'the local daemon at unix://{self.socket} has Device "kivbox" ({self.device_id[:12]})'
        return f"{NO_MATCH}{local}; no paired Device profile is saved in {self.root / 'profiles.json'}\n".encode()

    def runs(self):
        return {r["ref"]["run_id"]: r for r in self.call("/kiv.api.daemon.v1.RunService/ListRuns").get("runs", [])}

    def create_run(self):
        request_class, _ = fd._classes("/kiv.api.daemon.v1.RunService/CreateRun")
        request = request_class()
        request.devices.add().device_id = self.device_id
        return self.call("/kiv.api.daemon.v1.RunService/CreateRun", request)["run"]["ref"]["run_id"]

    def stop_run(self, run_id, outcome=1):
        request_class, _ = fd._classes("/kiv.api.daemon.v1.RunService/StopRun")
        request = request_class()
        request.run.run_id = run_id
        request.outcome = outcome
        self.call("/kiv.api.daemon.v1.RunService/StopRun", request)

    def test_devices_list_and_get(self):
        listed = self.kiv("devices", "list")
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertEqual(listed.stderr, b"")
        lines = listed.stdout.decode().splitlines()
        self.assertEqual(lines[0].split(), HEADER.split())
        self.assertEqual(lines[1].split(), [self.device_id[:12], "kivbox", "linux", "true", "online", "-"])
        device = {"device_id": self.device_id, "labels": {"kiv.dev/platform": "DEVICE_PLATFORM_LINUX"}, "local": True,
                  "name": "kivbox", "platform": "DEVICE_PLATFORM_LINUX"}
        as_json = self.kiv("devices", "list", "--json")
        self.assertEqual(as_json.stdout.decode(),
                         json.dumps([dict(device, source="daemon", status="online")], indent=2) + "\n")
        got = self.kiv("devices", "get", self.device_id[:6], "--json")
        self.assertEqual(got.stdout.decode(), json.dumps(device, indent=2) + "\n")
        reported = self.call("/kiv.api.daemon.v1.DeviceService/ListDevices")["devices"]
        self.assertEqual([(d["ref"]["device_id"], d["name"], d.get("local")) for d in reported],
                         [(self.device_id, "kivbox", True)])

        kept = self.kiv("--device", "kivbox", "devices", "list")
        self.assertEqual(kept.stdout, listed.stdout)
        other = self.kiv("--device", "other", "devices", "list")
        self.assertEqual(other.stdout.decode().splitlines()[1:], ["(no devices)"])
        for args, text in ((["devices", "get", "zz"], b"error: Device selector must be a non-empty hexadecimal ID prefix\n"),
                           (["--device-id", "zz", "devices", "list"],
                            b"error: Device selector must be a non-empty hexadecimal ID prefix\n"),
                           (["--device-id", self.device_id[:6], "devices", "get", "ffff"],
                            b"error: Device selector matched no Device\n")):
            with self.subTest(args=args):
                refused = self.kiv(*args)
                self.assertEqual((refused.returncode, refused.stdout, refused.stderr), (1, b"", text))

    def start_far(self):
        """A second daemon with a bearer listener on loopback; its TCP port and Device ID."""
        far = subprocess.Popen([kiv_bin(), "serve", "--store-root", str(self.root / "far"), "--no-discovery",
                                "--listen", f"unix://{self.root}/far.sock", "--listen", "http://127.0.0.1:0",
                                "--pairing-store", str(self.root / "far/pairings.json")],
                               cwd=self.root, env=dict(self.desktop_a.env(self.env), HOSTNAME="far"),
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)

        def stop():
            if far.poll() is None:
                far.send_signal(signal.SIGINT)
            far.communicate(timeout=60)
        self.addCleanup(stop)
        lines = [far.stdout.readline().decode() for _ in range(3)]
        self.assertEqual(lines[0], f"kiv serve: unix://{self.root}/far.sock\n", lines)
        port = re.fullmatch(r"kiv serve: http://127\.0\.0\.1:(\d+)\n", lines[1])
        self.assertTrue(port, lines)
        self.assertTrue(lines[2].startswith(f"kiv serve: unix://{self.root}/run/kiv-parent-{far.pid}-"), lines)
        far_id = (self.root / "far/control/device-id").read_text().strip()
        return int(port.group(1)), far_id

    def pair_with(self, port, client_id="kivbox-client"):
        """A real pairing: the owner's token on far's socket, redeemed on its bearer listener."""
        request_class, _ = fd._classes("/kiv.api.daemon.v1.PairingService/CreatePairingToken")
        request = request_class()
        request.ttl.seconds = 600
        token = witness(self.root / "far.sock", "/kiv.api.daemon.v1.PairingService/CreatePairingToken", request)["token"]
        request_class, _ = fd._classes("/kiv.api.daemon.v1.PairingService/PairDevice")
        paired = witness(None, "/kiv.api.daemon.v1.PairingService/PairDevice",
                         request_class(token=token, device_id=client_id, label="listing"),
                         target=f"127.0.0.1:{port}")
        return paired["device_credential"]

    def with_profiles(self, name, profiles):
        path = self.root / name
        path.write_text(json.dumps({"profiles": {
            profile: {"device_id": device_id, "device_name": device_name, "endpoint": endpoint,
                      "device_credential": credential}
            for profile, (device_id, device_name, endpoint, credential) in profiles.items()}}, indent=2))
        return dict(self.env, KIV_CONFIG_PROFILES_FILE=str(path))

    def test_saved_profiles_in_the_listing(self):
        far_port, far_id = self.start_far()
        dead, dead_port = closed_port()
        self.addCleanup(dead.close)
        mute = MuteServer()
        self.addCleanup(mute.close)
        dead_id, mute_id = "d" * 64, "e" * 64
        profiles = {"a-dead": (dead_id, "dead", f"http://127.0.0.1:{dead_port}", "s3cret"),
                    "b-far": (far_id, "far-saved", f"http://127.0.0.1:{far_port}", "wrong"),
                    "c-self": (self.device_id, "self", f"http://127.0.0.1:{dead_port}", "s3cret")}
        env = self.with_profiles("p2.json", profiles)

        listed = self.kiv("devices", "list", env=env)
        self.assertEqual((listed.returncode, listed.stderr), (0, b""), listed.stderr)
        rows = [line.split() for line in listed.stdout.decode().splitlines()]
        self.assertEqual(rows, [HEADER.split(),
                                [self.device_id[:12], "kivbox", "linux", "true", "online", "-"],
                                [dead_id[:12], "dead", "-", "false", "offline", "a-dead"],
                                [far_id[:12], "far-saved", "-", "false", "unauthorized", "b-far"]])
        as_json = self.kiv("devices", "list", "--json", env=env)
        self.assertEqual(as_json.returncode, 0, as_json.stderr)
        objects = json.loads(as_json.stdout)
        self.assertEqual([o["source"] for o in objects], ["daemon", "configured_profile", "configured_profile"])
        for saved, (profile, port, status) in zip(objects[1:], (("a-dead", dead_port, "offline"),
                                                                ("b-far", far_port, "unauthorized"))):
            self.assertEqual(saved, {"config_profile": profile, "device_id": profiles[profile][0],
                                     "endpoint": f"http://127.0.0.1:{port}/", "labels": None, "local": False,
                                     "name": profiles[profile][1], "platform": None, "source": "configured_profile",
                                     "status": status})

        # A daemon that accepts and never answers: the observation's own deadline ends it.
        profiles["d-mute"] = (mute_id, "mute", f"http://127.0.0.1:{mute.port}", "s3cret")
        env = self.with_profiles("p2.json", profiles)
        listed = self.kiv("devices", "list", env=env)
        self.assertEqual((listed.returncode, listed.stderr), (0, b""), listed.stderr)
        self.assertEqual(listed.stdout.decode().splitlines()[-1].split(),
                         [mute_id[:12], "mute", "-", "false", "offline", "d-mute"])
        self.assertTrue(mute.accepted, "the mute server saw no connection")

        # The credential of a real pairing: far answers and is listed as it reports itself.
        env = self.with_profiles("p3.json", {"far-paired": (far_id, "far-saved", f"http://127.0.0.1:{far_port}",
                                                            self.pair_with(far_port))})
        listed = self.kiv("devices", "list", env=env)
        self.assertEqual((listed.returncode, listed.stderr), (0, b""), listed.stderr)
        self.assertEqual(listed.stdout.decode().splitlines()[2].split(),
                         [far_id[:12], "far", "linux", "false", "online", "far-paired"])

        (self.root / "p4.json").write_text("not json\n")
        broken = self.kiv("devices", "list", env=dict(self.env, KIV_CONFIG_PROFILES_FILE=str(self.root / "p4.json")))
        self.assertEqual((broken.returncode, broken.stdout), (1, b""))
        self.assertTrue(broken.stderr.startswith(b"error: "), broken.stderr)

    def test_a_run_or_device_here_against_each_profile_state(self):
        """One saved profile in each state (none, offline, revoked credential,
        online) against each selection this daemon serves: a whole Run ID is
        served with a warning naming a profile that cannot be asked; a prefix
        needs every daemon's answer and its failure names the profile;
        --device and --device-id find this daemon's Device, and the profile's
        Device is reached while its daemon answers, its failure naming it."""
        far_port, far_id = self.start_far()
        dead, dead_port = closed_port()
        self.addCleanup(dead.close)
        revoked = self.pair_with(far_port, "table-revoked")
        request_class, _ = fd._classes("/kiv.api.daemon.v1.PairingService/UnpairDevice")
        witness(self.root / "far.sock", "/kiv.api.daemon.v1.PairingService/UnpairDevice",
                request_class(device_selector="table-revoked"))
        online = self.pair_with(far_port, "table-online")
        far = f"http://127.0.0.1:{far_port}"
        states = {"none": None, "offline": f"http://127.0.0.1:{dead_port}", "revoked": far, "online": far}
        credentials = {"offline": "s3cret", "revoked": revoked, "online": online}
        named = self.create_run()
        prefix = named[:12]
        selections = {"run": ["--run", named], "prefix": ["--run", prefix], "device": ["--device", "kivbox"],
                      "device-id": ["--device-id", self.device_id[:8]], "paired device": ["--device", "far"]}
        cannot_connect = r"failed to connect to paired KIV API server: .*"
        unauthenticated = (r"paired daemon ListDevices failed: ListDevices failed: code: 'The request does not have "
                           r"valid authentication credentials'.*")
        warning = r'warning: paired profile "laptop" could not be asked for Run "{}" \({}\); the Run is on the local daemon\n'
        failure = (r'error: {} \(paired profile "laptop" could not be asked for Run "{}"; a whole Run ID does not '
                   r"need every daemon to answer\)\n")
        unasked = {("offline", "run"): warning.format(named, cannot_connect),
                   ("revoked", "run"): warning.format(named, unauthenticated),
                   ("offline", "prefix"): failure.format(cannot_connect, prefix),
                   ("revoked", "prefix"): failure.format(unauthenticated, prefix),
                   ("none", "paired device"): re.escape(self.no_match().decode()),
                   ("offline", "paired device"): rf'error: {cannot_connect} \(paired profile "laptop"\)\n',
                   ("revoked", "paired device"): rf'error: {unauthenticated} \(paired profile "laptop"\)\n'}
        for state, endpoint in states.items():
            env = self.env if endpoint is None else self.with_profiles(
                f"{state}.json", {"laptop": (far_id, "far", endpoint, credentials[state])})
            for selection, flags in selections.items():
                with self.subTest(state=state, selection=selection):
                    routed = self.kiv(*flags, "invoke", "display.list", "--json", env=env)
                    expected = unasked.get((state, selection), "")
                    self.assertRegex(routed.stderr.decode(), "^" + expected + "$")
                    if expected.startswith("error:"):
                        self.assertEqual((routed.returncode, routed.stdout), (1, b""))
                        continue
                    self.assertEqual(routed.returncode, 0, routed.stderr)
                    document = json.loads(routed.stdout)
                    self.assertEqual(document["status"], "completed")
                    self.assertEqual(document["result"]["displays"][0]["frame"]["size"], {"width": 1280.0, "height": 800.0})
                    if selection in ("run", "prefix"):
                        self.assertEqual(document["run_id"].replace("-", ""), named)
        self.assertEqual(self.runs()[named]["phase"], "RUN_PHASE_RUNNING")

    def test_routed_display_list_runs_in_the_daemons_runner(self):
        before = set(self.runs())
        routed = self.kiv("--device", "kivbox", "invoke", "display.list", "--json")
        self.assertEqual(routed.returncode, 0, routed.stderr)
        document = json.loads(routed.stdout)
        self.assertEqual(document["status"], "completed")
        self.assertEqual(document["result"]["displays"][0]["frame"]["size"], {"width": 1280.0, "height": 800.0})
        local = json.loads(self.kiv("invoke", "display.list", "--json").stdout)
        self.assertEqual(local["result"]["displays"][0]["frame"]["size"], {"width": 1024.0, "height": 768.0})
        on_a = json.loads(self.kiv("invoke", "display.list", "--json", display=self.desktop_a).stdout)
        self.assertEqual(on_a["result"], document["result"])

        run_id = document["run_id"].replace("-", "")
        runs = self.runs()
        self.assertEqual(set(runs) - before, {run_id})
        self.assertEqual(runs[run_id]["phase"], "RUN_PHASE_SUCCEEDED")
        self.assertEqual([d["device_id"] for d in runs[run_id]["devices"]], [self.device_id])
        self.assertFalse(runs[run_id].get("labels"))
        records = (self.root / "w/.kiv/store/records.jsonl").read_text()
        self.assertIn(f'"run_id":"{document["run_id"]}"', records)
        self.assertIn("kiv.frontend.lifecycle", records)

        runners = self.call("/kiv.api.daemon.v1.RunnerService/ListRunners")["runners"]
        self.assertEqual(len(runners), 1)
        runner = runners[0]
        self.assertEqual(runner["phase"], "RUNNER_PHASE_READY")
        pid = int(runner["process_id"])
        self.assertEqual(parent_of(pid), self.daemon.pid)
        self.assertEqual(Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")[:3],
                         [os.path.realpath(kiv_bin()).encode(), b"__kiv-internal-runner", b"local-driver"])
        environ = Path(f"/proc/{pid}/environ").read_bytes().split(b"\0")
        self.assertIn(b"KIV_RUNNER_IPC_FD=3", environ)
        self.assertIn(f"KIV_RUNNER_STATE_ROOT={self.root}/store/runner-state/kiv.core.local".encode(), environ)
        context = [e for e in environ if e.startswith(b"KIV_CONTEXT=")][0].split(b"=", 1)[1]
        self.assertRegex(context.decode(), r'^\{"daemon_endpoint":"unix://' + re.escape(str(self.root)) +
                         r'/run/kiv-parent-\d+-[0-9a-f]+\.sock","device_id":"' + self.device_id + r'"\}$')

        # The Runner is kept and reused; a failed command fails its Run.
        target = self.kiv("--device", "kivbox", "invoke", "app.activate", "--json")
        self.assertEqual(target.returncode, 1)
        failure = json.loads(target.stdout)
        self.assertEqual(failure["status"], "failed")
        self.assertEqual(failure["failure_details"]["code"], "invalid_target")
        self.assertEqual(failure["failure_details"]["message"], "app.activate requires --target app:")
        self.assertEqual(self.runs()[failure["run_id"].replace("-", "")]["phase"], "RUN_PHASE_FAILED")
        self.assertEqual([r["ref"]["runner_id"] for r in self.call("/kiv.api.daemon.v1.RunnerService/ListRunners")["runners"]],
                         [runner["ref"]["runner_id"]])

    def test_dry_runs_and_named_runs(self):
        before = set(self.runs())
        dry = self.kiv("--device", "kivbox", "invoke", "display.list", "--dry-run")
        self.assertEqual(dry.returncode, 0, dry.stderr)
        self.assertEqual(set(self.runs()), before)
        typed = self.kiv("--device", "kivbox", "invoke", "input.typeText", "hi", "--dry-run")
        added = set(self.runs()) - before
        self.assertEqual(len(added), 1, typed.stderr)
        self.assertNotEqual(self.runs()[added.pop()]["phase"], "RUN_PHASE_RUNNING")

        named = self.create_run()
        before = set(self.runs())
        used = self.kiv("--run", named[:8], "invoke", "display.list", "--json")
        self.assertEqual(used.returncode, 0, used.stderr)
        self.assertEqual(json.loads(used.stdout)["run_id"].replace("-", ""), named)
        self.assertEqual(set(self.runs()), before)
        self.assertEqual(self.runs()[named]["phase"], "RUN_PHASE_RUNNING")

        stopped = self.create_run()
        self.stop_run(stopped)
        failed = self.create_run()
        self.stop_run(failed, outcome=2)
        # A Run that has ended says how, and how long ago.
        ended = r'error: Runner placement requires a running Run: Run "{}" ended as {} \d+ s ago{}\n'
        lease = re.escape(" (it was stopped as failed, or its lease passed unused)")
        for args, text in ((["--device", "nosuch", "invoke", "display.list"], re.escape(self.no_match().decode())),
                           (["--run", "zz", "invoke", "input.typeText", "hi"],
                            "error: Run selector must be a non-empty hexadecimal ID prefix\n"),
                           (["--run", stopped[:12], "invoke", "display.list"], ended.format(stopped, "succeeded", "")),
                           (["--run", failed, "invoke", "display.list"], ended.format(failed, "failed", lease))):
            with self.subTest(args=args):
                before = set(self.runs())
                refused = self.kiv(*args)
                self.assertEqual((refused.returncode, refused.stdout), (1, b""))
                self.assertRegex(refused.stderr.decode(), "^" + text + "$")
                self.assertEqual(set(self.runs()), before)

        with TempDir() as tmp:
            alone = dict(self.env, KIV_DISCOVERY_FILE=str(tmp.path / "none.json"))
            refused = self.kiv("--device", "x", "invoke", "input.typeText", "hi", "--dry-run", cwd=tmp.path, env=alone)
            self.assertEqual((refused.returncode, refused.stderr), (1, self.no_match(tmp.path / "none.json")))
            self.assertTrue((tmp.path / ".kiv/store").is_dir())

    def test_plugins_with_a_selection(self):
        for argument, code, phase in (("3", 3, "RUN_PHASE_FAILED"), ("0", 0, "RUN_PHASE_SUCCEEDED"),
                                      ("kill", 137, "RUN_PHASE_FAILED")):
            with self.subTest(argument=argument):
                shell = subprocess.run(["/bin/sh", "-c", '"$0" --device kivbox ctx "$1"; echo "$? $$"', kiv_bin(),
                                        argument], cwd=self.root / "w", env=self.env, capture_output=True, timeout=120)
                status, shell_pid = shell.stdout.decode().split()
                self.assertEqual(int(status), code, shell.stderr)
                context_text, parent = (self.root / "ctx.out").read_text().splitlines()
                self.assertNotEqual(parent, shell_pid)
                context = json.loads(context_text)
                self.assertEqual(list(context), ["device_id", "device_name", "run_id", "daemon_endpoint", "invocation_id"])
                self.assertEqual((context["device_id"], context["device_name"]), (self.device_id, "kivbox"))
                self.assertEqual(context["daemon_endpoint"], f"unix://{self.socket}")
                self.assertRegex(context["invocation_id"], r"^invocation_[0-9a-f]{8}-[0-9a-f]{4}-7")
                self.assertEqual(self.runs()[context["run_id"]]["phase"], phase)

        fds = self.root / "bin/kiv-fds"
        fds.write_text("#!/bin/sh\nls /proc/$$/fd\n")
        os.chmod(fds, 0o755)
        direct = subprocess.run([str(fds)], env=self.env, capture_output=True, stdin=subprocess.DEVNULL)
        selected = self.kiv("--device", "kivbox", "fds")
        self.assertEqual(selected.stdout.split(), direct.stdout.split())

        named = self.create_run()
        before = set(self.runs())
        shell = subprocess.run(["/bin/sh", "-c", '"$0" --run "$1" ctx 0; echo $$', kiv_bin(), named[:8]],
                               cwd=self.root / "w", env=self.env, capture_output=True, timeout=120)
        context_text, parent = (self.root / "ctx.out").read_text().splitlines()
        self.assertEqual(parent, shell.stdout.decode().strip())
        self.assertEqual(json.loads(context_text)["run_id"], named)
        self.assertEqual(set(self.runs()), before)
        self.assertEqual(self.runs()[named]["phase"], "RUN_PHASE_RUNNING")

        refused = self.kiv("--device", "nosuch", "ctx", "0")
        self.assertEqual((refused.returncode, refused.stderr), (1, self.no_match()))

    def test_an_interrupt_at_the_terminal_ends_the_plugin_and_fails_its_run(self):
        session = f"kiv-{os.getpid()}"
        status = self.root / "sleepy.status"
        marker = Path(str(self.root / "ctx.out") + ".sleepy")
        env = dict(self.env, TMUX_TMPDIR=str(self.root / "run"))
        env.pop("TMUX", None)
        before = set(self.runs())
        command = f'cd {self.root}/w && "{kiv_bin()}" --device kivbox sleepy; echo $? > {status}'
        subprocess.run(["tmux", "new-session", "-d", "-s", session, "-x", "80", "-y", "24", command], env=env,
                       check=True, timeout=60)
        try:
            wait_until(marker.exists, "the plug-in's start", timeout=60)
            subprocess.run(["tmux", "send-keys", "-t", session, "C-c"], env=env, check=True, timeout=60)
            wait_until(lambda: status.exists() and status.read_text().strip(), "kiv's exit", timeout=60)
        finally:
            subprocess.run(["tmux", "kill-server"], env=env, timeout=60)
        self.assertEqual(status.read_text().strip(), "130")
        added = set(self.runs()) - before
        self.assertEqual(len(added), 1)
        self.assertEqual(self.runs()[added.pop()]["phase"], "RUN_PHASE_FAILED")


if __name__ == "__main__":
    unittest.main()
