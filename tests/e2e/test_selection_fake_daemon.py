"""The root selection against the grpcio fake daemon of the client library's
tests: the order of the daemon calls, the implicit Run's stop with the
command's outcome, failed stops, interrupts while a call is held, the one
connection the steps of a command share (counted by a relay socket in front
of the daemon), a daemon gone between the steps, and daemons that never
answer."""

import json
import os
import signal
import socket
import subprocess
import threading
import unittest
from pathlib import Path

import grpc

from kivtest import TempDir, base_env, kiv_bin, wait_until
from local_fake_daemon import DEVICE, RUN, LocalFakeDaemonTest, fd
from kiv.api.driver.v1 import display_pb2, geometry_pb2

HYPHENATED = f"{RUN[:8]}-{RUN[8:12]}-{RUN[12:16]}-{RUN[16:20]}-{RUN[20:]}"
IMPLICIT = ["ListDevices", "ListDevices", "CreateRun"]
# A whole Run ID is asked for directly; only a prefix is looked for in the list.
ROUTE = ["ListDevices", "GetRun", "ListDisplays"]
STOP = ["StopRun"]
CTX = ('#!/bin/sh\nprintf "%s\\n%s\\n" "$KIV_CONTEXT" "$PPID" > "$CTX_OUT"\n'
       'if [ "$1" = kill ]; then kill -9 $$; fi\nexit "$1"\n')
# A plug-in that has the relay vanish, waits until it has, and exits with $1.
VANISH = ("#!/bin/sh\n/usr/bin/python3 -c 'import socket, sys\n"
          "s = socket.socket(socket.AF_UNIX)\ns.connect(sys.argv[1])\ns.recv(1)' \"$VANISH_CONTROL\"\n"
          "exit \"$1\"\n")


def listener(path):
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    server.listen(16)
    return server


def close_listener(server):
    # Wakes a thread blocked in accept().
    try:
        server.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    server.close()


class Relay:
    """A Unix socket in front of the fake daemon that counts the connections
    made to it and, asked on its control socket, vanishes: its socket and
    every connection close before it answers."""

    def __init__(self, path, target, control):
        self.path, self.target = path, target
        self.lock = threading.Lock()
        self.accepted = 0
        self.sockets = []
        self.server = listener(path)
        self.control = listener(control)
        threading.Thread(target=self.accept, daemon=True).start()
        threading.Thread(target=self.serve_control, daemon=True).start()

    def accept(self):
        while True:
            try:
                client, _ = self.server.accept()
            except OSError:
                return
            upstream = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            upstream.connect(self.target)
            with self.lock:
                self.accepted += 1
                self.sockets += [client, upstream]
            for source, sink in ((client, upstream), (upstream, client)):
                threading.Thread(target=self.pump, args=(source, sink), daemon=True).start()

    @staticmethod
    def pump(source, sink):
        try:
            while data := source.recv(65536):
                sink.sendall(data)
        except OSError:
            pass
        try:
            sink.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    def serve_control(self):
        try:
            asked, _ = self.control.accept()
        except OSError:
            return
        self.vanish()
        asked.sendall(b"x")
        asked.close()

    def vanish(self):
        os.unlink(self.path)
        close_listener(self.server)
        with self.lock:
            for s in self.sockets:
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                s.close()

    def close(self):
        if os.path.exists(self.path):
            self.vanish()
        close_listener(self.control)




def displays():
    shown = display_pb2.Display(display_id="1", frame=geometry_pb2.ScreenRect(width=1280, height=800),
                                scale_factor=1.0, primary=True)
    return display_pb2.ListDisplaysResponse(displays=[shown])


class SelectionAgainstAFakeDaemon(LocalFakeDaemonTest):
    def setUp(self):
        super().setUp()
        self.daemon.script["ListDisplays"] = displays()
        bin_dir = self.root / "bin"
        bin_dir.mkdir()
        for name, text in (("kiv-ctx", CTX), ("kiv-vanish", VANISH)):
            (bin_dir / name).write_text(text)
            os.chmod(bin_dir / name, 0o755)
        self.env.update(CTX_OUT=str(self.root / "ctx.out"), PATH=f"{bin_dir}:/usr/bin:/bin",
                        VANISH_CONTROL=str(self.root / "control.sock"))
        self.relay = None

    def tearDown(self):
        if self.relay:
            self.relay.close()

    def relayed(self):
        """Puts the relay between kiv and the daemon."""
        path = str(self.root / "relay.sock")
        self.relay = Relay(path, self.daemon.endpoint[len("unix://"):], str(self.root / "control.sock"))
        descriptor = self.root / "state" / "api-server.json"
        descriptor.write_text(json.dumps({"endpoint": "unix://" + path, "instance_id": "x"}))
        return path

    def kiv(self, *args):
        return subprocess.run([kiv_bin(), *args], cwd=self.root, env=self.env, capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=60)

    def start(self, *args):
        return subprocess.Popen([kiv_bin(), *args], cwd=self.root, env=self.env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)

    def calls(self, method):
        return [c for c in self.daemon.calls if c.method == method]

    def stop_outcomes(self):
        return [c.request.outcome for c in self.calls("StopRun")]

    def answer_failure(self, method, code):
        self.daemon.script[method] = fd.Failure(code, "")

    def test_an_implicit_run_is_created_routed_and_stopped_as_succeeded(self):
        result = self.kiv("--device-id", "0A1-B", "invoke", "display.list", "--json")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        document = json.loads(result.stdout)
        self.assertEqual(document["status"], "completed")
        self.assertEqual(document["run_id"], HYPHENATED)
        self.assertEqual(document["result"]["displays"][0]["frame"]["size"], {"width": 1280.0, "height": 800.0})
        self.assertEqual(self.daemon.methods(), IMPLICIT + ROUTE + STOP)
        created = self.calls("CreateRun")[0].request
        self.assertEqual([d.device_id for d in created.devices], [DEVICE])
        self.assertEqual(dict(created.labels), {})
        listing = self.calls("ListDisplays")[0]
        self.assertEqual(listing.header("kiv-runner-class"), "kiv.core.local")
        self.assertEqual(listing.header("kiv-device-id"), DEVICE)
        self.assertEqual(listing.header("kiv-run-id"), RUN)
        self.assertEqual(self.stop_outcomes(), [1])
        self.assertEqual(self.calls("StopRun")[0].request.run.run_id, RUN)

    def test_a_named_run_is_used_and_never_stopped(self):
        result = self.kiv("--run", RUN[:8], "invoke", "display.list", "--json")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(json.loads(result.stdout)["run_id"], HYPHENATED)
        self.assertEqual(self.daemon.methods(), ["ListRuns", "ListDevices", "GetRun"] + ROUTE)

    def test_a_dry_run_contacts_no_daemon_except_for_keyboard_commands(self):
        result = self.kiv("--device", "x", "invoke", "display.list", "--dry-run")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.daemon.methods(), [])
        typed = self.kiv("--device", "box", "invoke", "input.typeText", "hi", "--dry-run", "--json")
        self.assertEqual(typed.returncode, 0, typed.stdout)
        self.assertEqual(self.daemon.methods(), IMPLICIT + ROUTE[:-1] + ["InputKeyboard"] + STOP)
        self.assertTrue(self.calls("InputKeyboard")[0].request.dry_run)
        self.assertEqual(self.stop_outcomes(), [1])

    def test_failed_stops(self):
        # The answer of work that was done stands: the failed stop only warns.
        self.answer_failure("StopRun", grpc.StatusCode.UNAVAILABLE)
        after_success = self.kiv("--device-id", "0a1b", "invoke", "display.list", "--json")
        self.assertEqual(after_success.returncode, 0, after_success.stderr)
        self.assertEqual(json.loads(after_success.stdout)["status"], "completed")
        self.assertTrue(after_success.stderr.startswith(
            b"warning: failed to finalize the selected invoke Run: failed to stop the implicit Run: StopRun failed: "
            b"code: 'The service is currently unavailable'"), after_success.stderr)

        self.answer_failure("ListDisplays", grpc.StatusCode.INTERNAL)
        after_failure = self.kiv("--device-id", "0a1b", "invoke", "display.list", "--json")
        self.assertEqual(after_failure.returncode, 1)
        self.assertTrue(json.loads(after_failure.stdout)["failure_details"]["message"].startswith(
            "DisplayService/ListDisplays failed: Runner capability RPC failed: code: "))
        self.assertTrue(after_failure.stderr.startswith(
            b"warning: failed to finalize the selected invoke Run: failed to stop the implicit Run: StopRun failed: "),
            after_failure.stderr)

        plugin = self.kiv("--device-id", "0a1b", "ctx", "0")
        self.assertEqual(plugin.returncode, 1)
        self.assertTrue(plugin.stderr.startswith(b"error: failed to stop the implicit Run: StopRun failed: "),
                        plugin.stderr)

    def test_plugins_run_as_children_of_an_implicit_run(self):
        for argument, code, outcome in (("3", 3, 2), ("0", 0, 1), ("kill", 137, 2)):
            with self.subTest(argument=argument):
                before = len(self.stop_outcomes())
                result = self.kiv("--device", "box", "ctx", argument)
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertEqual(self.stop_outcomes()[before:], [outcome])
        context_text, parent = (self.root / "ctx.out").read_text().splitlines()
        context = json.loads(context_text)
        self.assertEqual(list(context), ["device_id", "device_name", "run_id", "daemon_endpoint", "invocation_id"])
        self.assertEqual(context["device_id"], DEVICE)
        self.assertEqual(context["device_name"], "box")
        self.assertEqual(context["run_id"], RUN)
        self.assertEqual(context["daemon_endpoint"], self.daemon.endpoint)
        self.assertRegex(context["invocation_id"], r"^invocation_[0-9a-f]{8}-[0-9a-f]{4}-7")

        # With --run the plug-in takes over the process and nothing is stopped.
        before = len(self.daemon.calls)
        shell = subprocess.run(["/bin/sh", "-c", '"$0" --run 0a0b ctx 0; echo $$', kiv_bin()], cwd=self.root,
                               env=self.env, capture_output=True, timeout=60)
        self.assertEqual(shell.returncode, 0, shell.stderr)
        context_text, parent = (self.root / "ctx.out").read_text().splitlines()
        self.assertEqual(parent, shell.stdout.decode().strip())
        self.assertEqual(json.loads(context_text)["run_id"], RUN)
        self.assertNotIn("CreateRun", [c.method for c in self.daemon.calls[before:]])
        self.assertNotIn("StopRun", [c.method for c in self.daemon.calls[before:]])

    def test_the_steps_of_a_command_share_one_connection(self):
        self.relayed()
        cases = (
            (("--device", "box", "invoke", "display.list", "--json"), IMPLICIT + ROUTE + STOP),
            (("--run", RUN[:6], "invoke", "display.list", "--json"),
             ["ListRuns", "ListDevices", "GetRun"] + ROUTE),
            (("--device-id", "0a1b", "ctx", "0"), IMPLICIT + STOP),
        )
        for args, methods in cases:
            with self.subTest(args=args):
                before_calls, before_connections = len(self.daemon.calls), self.relay.accepted
                result = self.kiv(*args)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertEqual(self.daemon.methods()[before_calls:], methods)
                self.assertEqual(self.relay.accepted - before_connections, 1)

    def test_a_daemon_gone_while_a_plugin_runs_fails_the_stop_with_the_connection_text(self):
        path = self.relayed()
        result = self.kiv("--device", "box", "vanish", "0")
        self.assertEqual((result.returncode, result.stdout), (1, b""), result.stderr)
        gone = f"failed to connect to KIV API server: transport error: cannot connect to {path}: No such file or directory"
        self.assertEqual(result.stderr.decode(), f"error: {gone}\n")
        self.assertEqual(self.daemon.methods(), IMPLICIT)
        # What a command started afresh says about the same socket, found through the descriptor.
        fresh = self.kiv("--device", "box", "invoke", "display.list")
        stale = (f" (endpoint unix://{path} from the discovery descriptor {self.root / 'state' / 'api-server.json'}, "
                 "which may be stale)")
        self.assertEqual((fresh.returncode, fresh.stderr.decode()), (1, f"error: {gone}{stale}\n"))

    def hold(self, method, answer):
        """Holds every `method` call until released (or 30 s); the event
        `answered` is set once a held call has returned."""
        released, answered = threading.Event(), threading.Event()

        def held(request):
            released.wait(30)
            answered.set()
            return answer

        self.daemon.script[method] = held
        return released, answered

    def test_one_interrupt_cancels_a_call_the_runner_does_not_answer(self):
        for number, sent in enumerate((signal.SIGINT, signal.SIGTERM), start=1):
            with self.subTest(signal=sent.name):
                released, answered = self.hold("ListDisplays", displays())
                proc = self.start("--device-id", "0a1b", "invoke", "display.list", "--json")
                try:
                    wait_until(lambda: len(self.calls("ListDisplays")) == number, "the routed call")
                    proc.send_signal(sent)
                    out, err = proc.communicate(timeout=60)
                    # Ended while the call was still held, not when it came back.
                    self.assertFalse(answered.is_set())
                finally:
                    released.set()
                    if proc.poll() is None:
                        proc.kill()
                        proc.communicate()
                self.assertEqual(proc.returncode, 1, err)
                self.assertEqual(json.loads(out)["failure_details"]["message"], "invoke cancelled")
                self.assertEqual(self.stop_outcomes(), [2] * number)

    def test_a_second_interrupt_ends_the_process_at_once(self):
        # The first ends the routed call; the stop of the implicit Run is held.
        self.hold("ListDisplays", displays())
        released, _ = self.hold("StopRun", fd.run.StopRunResponse(run=fd.run_message(RUN, device_ids=[DEVICE])))
        proc = self.start("--device-id", "0a1b", "invoke", "display.list")
        try:
            wait_until(lambda: self.calls("ListDisplays"), "the routed call")
            proc.send_signal(signal.SIGINT)
            wait_until(lambda: self.calls("StopRun"), "the stop of the implicit Run")
            # Signals sent at once may merge into one: repeat until it ends.
            wait_until(lambda: proc.send_signal(signal.SIGINT) or proc.poll() is not None, "the end of kiv")
            self.assertEqual(proc.returncode, -signal.SIGINT)
            self.assertFalse(released.is_set())
        finally:
            released.set()
            proc.kill()
            proc.communicate()


class UnansweringDaemons(unittest.TestCase):
    """A daemon that takes the call and never answers it, and a socket that
    takes the connection and never speaks: each command ends with a
    failure once the call time has passed."""

    def setUp(self):
        self.tmp = TempDir()
        self.root = Path(os.path.realpath(self.tmp.path))
        self.release = threading.Event()
        self.daemon = fd.FakeDaemon(str(self.root), "kiv")
        self.daemon.script["ListDevices"] = lambda request: self.release.wait() and fd.devices()
        self.silent = listener(str(self.root / "silent.sock"))
        self.held = []
        threading.Thread(target=self.take_connections, daemon=True).start()

    def take_connections(self):
        while True:
            try:
                self.held.append(self.silent.accept()[0])
            except OSError:
                return

    def tearDown(self):
        self.release.set()
        close_listener(self.silent)
        for s in self.held:
            s.close()
        self.daemon.stop()
        self.tmp.cleanup()

    def place(self, name, endpoint):
        """A home, a plug-in and a discovery descriptor naming `endpoint`."""
        root = self.root / name
        (root / "home").mkdir(parents=True)
        (root / "bin").mkdir()
        (root / "bin" / "kiv-ok").write_text("#!/bin/sh\nexit 0\n")
        os.chmod(root / "bin" / "kiv-ok", 0o755)
        (root / "api-server.json").write_text(json.dumps({"endpoint": endpoint, "instance_id": "x"}))
        env = base_env(home=root / "home")
        env.update(KIV_DISCOVERY_FILE=str(root / "api-server.json"), KIV_CONFIG_PROFILES_FILE=str(root / "profiles.json"),
                   PATH=f"{root / 'bin'}:/usr/bin:/bin")
        env.pop("KIV_ENDPOINT", None)
        return lambda *args: subprocess.Popen([kiv_bin(), *args], cwd=root, env=env, stdout=subprocess.PIPE,
                                              stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)

    def test_every_wait_of_the_selection_ends(self):
        holding = self.place("holding", self.daemon.endpoint)
        silent = self.place("silent", "unix://" + str(self.root / "silent.sock"))
        held = ("local daemon ListDevices failed: ListDevices failed: code: 'Deadline expired before operation could "
                f"complete', message: \"Deadline Exceeded\" (endpoint {self.daemon.endpoint} from the discovery "
                f"descriptor {self.root / 'holding' / 'api-server.json'}, which may be stale)")
        cases = (
            (holding, ("--device", "box", "invoke", "display.list"), held),
            (holding, ("--device", "box", "ok"), held),
            (holding, ("--device", "box", "run", "list"), held),
            (silent, ("--device", "box", "invoke", "display.list"),
             f"failed to connect to KIV API server: transport error: HTTP/2 connection to {self.root / 'silent.sock'} "
             f"could not be established (endpoint unix://{self.root / 'silent.sock'} from the discovery descriptor "
             f"{self.root / 'silent' / 'api-server.json'}, which may be stale)"),
        )
        started = [(start(*args), args, text) for start, args, text in cases]
        for proc, args, text in started:
            with self.subTest(args=args):
                out, err = proc.communicate(timeout=120)
                self.assertEqual(proc.returncode, 1, err)
                self.assertEqual(err.decode(), f"error: {text}\n")
        self.assertEqual(self.daemon.methods(), ["ListDevices"] * 3)


class ForeignDescriptorTest(LocalFakeDaemonTest):
    """The discovery descriptor names something that answers, but not with
    this user's Devices: the descriptor is blamed, not the paired daemon, and
    `devices list` goes on with the profiles."""

    def test_the_local_descriptor_is_named_as_the_cause(self):
        far = "f" * 64
        paired = fd.FakeDaemon(str(self.root), tcp=True)
        self.addCleanup(paired.stop)
        paired.script["ListDevices"] = fd.devices(fd.device_message(far, "vm", local=True))
        created = subprocess.run([kiv_bin(), "devices", "profiles", "create", "vm", "--device-id", far, "--device-name",
                                  "vm", "--endpoint", paired.endpoint, "--device-credential", "c"],
                                 cwd=self.root, env=self.env, capture_output=True, text=True, timeout=60)
        self.assertEqual(created.returncode, 0, created.stderr)
        self.daemon.script["ListDevices"] = fd.Failure(grpc.StatusCode.UNIMPLEMENTED, "not a daemon")
        origin = (f"(endpoint {self.daemon.endpoint} from the discovery descriptor {self.root / 'state' / 'api-server.json'}"
                  ", which may be stale)")
        status = "ListDevices failed: code: 'Operation is not implemented or not supported', message: \"not a daemon\""

        listed = subprocess.run([kiv_bin(), "devices", "list"], cwd=self.root, env=self.env, capture_output=True,
                                text=True, timeout=60)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertEqual(listed.stderr, f"warning: local KIV daemon is unavailable: {status} {origin}\n")
        self.assertIn(far[:12], listed.stdout)
        observed = len(paired.methods())

        routed = subprocess.run([kiv_bin(), "--device", "vm", "invoke", "display.list"], cwd=self.root,
                                env=self.env, capture_output=True, text=True, timeout=60)
        self.assertEqual(routed.returncode, 1)
        self.assertEqual(routed.stderr, f"error: local daemon ListDevices failed: {status} {origin}\n")
        self.assertEqual(len(paired.methods()), observed, "the paired daemon is not asked")


if __name__ == "__main__":
    unittest.main()
