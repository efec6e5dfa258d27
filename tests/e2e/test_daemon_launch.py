"""`kiv serve` and `kiv api-server serve`: readiness lines, sockets, the
discovery descriptor, the local Device, stopping, and the refusals. The
daemon's state is witnessed by the kernel's socket tables, flock, the files
themselves and python3-grpcio calling the daemon on its socket."""

import contextlib
import ctypes
import hashlib
import json
import os
import re
import signal
import socket
import stat
import subprocess
import unittest
import uuid
from pathlib import Path

import grpc

from kiv.api.daemon.v1 import device_pb2, run_pb2, runner_pb2
from kiv.api.driver.v1 import display_pb2
from kivtest import TempDir, base_env, kiv_bin, run_kiv, wait_until

PARENT = re.compile(r"^kiv serve: unix://(?P<run>.+)/kiv-parent-(?P<pid>\d+)-(?P<hash>[0-9a-f]+)\.sock$")


def unix_listeners():
    """Paths of the listening Unix sockets, from the kernel's table."""
    paths = set()
    with open("/proc/net/unix") as table:
        next(table)
        for line in table:
            fields = line.split()
            # State 01 with the listening flag (00010000).
            if len(fields) >= 8 and fields[3] == "00010000":
                paths.add(fields[7])
    return paths


def tcp_listening_ports():
    ports = set()
    for name in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(name) as table:
            next(table)
            for line in table:
                fields = line.split()
                if fields[3] == "0A":
                    ports.add(int(fields[1].rsplit(":", 1)[1], 16))
    return ports


def call(socket_path, path, request, response_type, metadata=()):
    """One unary call on the daemon's socket, with python3-grpcio."""
    with grpc.insecure_channel("unix://" + str(socket_path)) as channel:
        method = channel.unary_unary(path, request_serializer=type(request).SerializeToString,
                                     response_deserializer=response_type.FromString)
        return method(request, metadata=list(metadata), timeout=60)


def list_devices(socket_path):
    return list(call(socket_path, "/kiv.api.daemon.v1.DeviceService/ListDevices", device_pb2.ListDevicesRequest(),
                     device_pb2.ListDevicesResponse).devices)


def start_runner(socket_path, device_id):
    """A Run on the local Device and one ListDisplays routed to its built-in
    Runner: (the displays, the Runners listed afterwards)."""
    run = call(socket_path, "/kiv.api.daemon.v1.RunService/CreateRun",
               run_pb2.CreateRunRequest(devices=[{"device_id": device_id}]), run_pb2.CreateRunResponse).run
    displays = call(socket_path, "/kiv.api.driver.v1.DisplayService/ListDisplays", display_pb2.ListDisplaysRequest(),
                    display_pb2.ListDisplaysResponse,
                    metadata=[("kiv-runner-class", "kiv.core.local"), ("kiv-device-id", device_id),
                              ("kiv-run-id", run.ref.run_id)])
    runners = call(socket_path, "/kiv.api.daemon.v1.RunnerService/ListRunners", runner_pb2.ListRunnersRequest(),
                   runner_pb2.ListRunnersResponse).runners
    return displays, list(runners)


def proc_fields(pid, name):
    return Path(f"/proc/{pid}/{name}").read_bytes()


def fd_targets(pid):
    targets = {}
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            targets[int(fd)] = os.readlink(f"/proc/{pid}/fd/{fd}")
        except FileNotFoundError:
            pass
    return targets


_KCMP = 312  # kcmp(2) on x86-64
_KCMP_FILE = 0


def same_description(pid1, fd1, pid2, fd2):
    """Whether two descriptors share one open file description (one was
    inherited from the other), by kcmp(2); None when the kernel does not say."""
    libc = ctypes.CDLL(None, use_errno=True)
    answer = libc.syscall(_KCMP, pid1, pid2, _KCMP_FILE, fd1, fd2)
    return None if answer < 0 else answer == 0


def inherited(parent, child):
    """The child's descriptors above the standard streams that name a file or
    socket the parent holds too (anonymous inodes carry no identity) and that
    are the parent's own open file, not one the child opened at the same path
    (each process opens the modules it loads)."""
    mine = {}
    for fd, target in fd_targets(parent).items():
        mine.setdefault(target, []).append(fd)
    found = []
    for fd, target in fd_targets(child).items():
        if fd <= 2 or target not in mine or target.startswith("anon_inode:"):
            continue
        shared = [same_description(parent, theirs, child, fd) for theirs in mine[target]]
        if any(answer is not False for answer in shared):
            found.append((fd, target))
    return sorted(found)


def mode(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


class Sandbox:
    """$T with XDG_RUNTIME_DIR=$T/run (0700), KIV_DISCOVERY_FILE at
    $T/state/api-server.json and no profiles."""

    def __init__(self, tmp):
        self.t = tmp.path
        (self.t / "run").mkdir(mode=0o700)
        self.env = base_env()
        for name in ("KIV_ENDPOINT", "KIV_CONTEXT"):
            self.env.pop(name, None)
        self.env.update(XDG_RUNTIME_DIR=str(self.t / "run"),
                        KIV_DISCOVERY_FILE=str(self.t / "state" / "api-server.json"),
                        KIV_CONFIG_PROFILES_FILE=str(self.t / "profiles.json"),
                        HOSTNAME="kivbox")


class Daemon:
    """A running `kiv` daemon with its readiness lines."""

    def __init__(self, args, env, lines, cwd=None, command=None):
        self.process = subprocess.Popen(command or [kiv_bin(), *args], env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.lines = []
        for _ in range(lines):
            line = self.process.stdout.readline()
            if not line:
                break
            self.lines.append(line.decode().rstrip("\n"))
        if len(self.lines) != lines:
            self.process.kill()
            _, err = self.process.communicate(timeout=60)
            raise AssertionError(f"daemon printed {self.lines!r}, then ended: {err!r}")
        # The signal watch and the descriptor come after the readiness lines:
        # a call answered on the parent socket shows that serving has begun.
        self.parent = Path(self.lines[-1][len("kiv serve: unix://"):])
        list_devices(self.parent)

    @property
    def pid(self):
        return self.process.pid

    def stop(self, signum=signal.SIGINT, times=1):
        for _ in range(times):
            self.process.send_signal(signum)
        out, err = self.process.communicate(timeout=120)
        return self.process.returncode, out, err

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.communicate(timeout=60)


@contextlib.contextmanager
def daemon_on_desktop():
    """`kiv serve` with its default listener and descriptor in a Sandbox, on a
    private desktop: (sandbox, desktop, daemon, its kiv.sock, the local
    Device ID). It must stop with exit code 0 at the end (SIGINT, unless it
    ended already)."""
    from desktop import Desktop
    with TempDir() as tmp, Desktop(window_manager=False, compositor=False) as desktop:
        box = Sandbox(tmp)
        daemon = Daemon(["serve", "--store-root", str(box.t / "store")], desktop.env(box.env), 2)
        try:
            sock = box.t / "state" / "kiv.sock"
            yield box, desktop, daemon, sock, list_devices(sock)[0].ref.device_id
        finally:
            code, _, err = daemon.stop()
            if code != 0:
                raise AssertionError(f"the daemon ended with {code}: {err!r}")


def loads_network_module(args, env, cwd=None):
    """Runs kiv with LD_DEBUG=files: (result, whether libkiv-network.so was opened). Modules are
    loaded from the descriptor their check opened (/proc/self/fd/N): the gRPC library the network
    module needs names it."""
    result = subprocess.run([kiv_bin(), *args], env=dict(env, LD_DEBUG="files"), cwd=cwd, capture_output=True,
                            timeout=120)
    return result, b"libgrpc++.so" in result.stderr


class Start(unittest.TestCase):
    def test_start_announces_publishes_and_a_signal_removes_everything(self):
        from desktop import Desktop
        with TempDir() as tmp, Desktop(window_manager=False, compositor=False) as desktop:
            box = Sandbox(tmp)
            env = desktop.env(box.env)
            daemon = Daemon(["serve", "--store-root", str(box.t / "store")], env, 2)
            try:
                state = box.t / "state"
                self.assertEqual(daemon.lines[0], f"kiv serve: unix://{state}/kiv.sock")
                parent = PARENT.match(daemon.lines[1])
                self.assertIsNotNone(parent, daemon.lines[1])
                self.assertEqual((parent["run"], int(parent["pid"])), (str(box.t / "run"), daemon.pid))
                parent_path = daemon.parent

                descriptor = (state / "api-server.json").read_bytes()
                self.assertTrue(descriptor.endswith(b"}\n") and descriptor.count(b"\n") == 1, descriptor)
                fields = json.loads(descriptor)
                self.assertEqual(list(fields), ["endpoint", "instance_id"])
                self.assertEqual(fields["endpoint"], f"unix://{state}/kiv.sock")
                self.assertEqual(uuid.UUID(fields["instance_id"]).version, 7)
                self.assertEqual(descriptor, json.dumps(fields, separators=(",", ":")).encode() + b"\n")
                modes = {p: mode(p) for p in (state / "api-server.json", state / "api-server.lock", state,
                                               state / "kiv.sock", parent_path)}
                self.assertEqual(list(modes.values()), [0o600, 0o600, 0o700, 0o600, 0o600], modes)
                self.assertLessEqual({str(state / "kiv.sock"), str(parent_path)}, unix_listeners())
                locked = subprocess.run(["flock", "-n", str(state / "api-server.lock"), "true"])
                self.assertNotEqual(locked.returncode, 0)

                device_id = (box.t / "store" / "control" / "device-id").read_bytes()
                self.assertRegex(device_id, rb"^[0-9a-f]{64}\n$")
                self.assertEqual((mode(box.t / "store" / "control" / "device-id"), mode(box.t / "store" / "control")),
                                 (0o600, 0o700))
                devices = list_devices(state / "kiv.sock")
                self.assertEqual([(d.ref.device_id, d.name, d.local, dict(d.labels)) for d in devices],
                                 [(device_id.decode().strip(), "kivbox", True,
                                   {"kiv.dev/platform": "DEVICE_PLATFORM_LINUX"})])
                self.assertEqual(device_pb2.DevicePlatform.Name(devices[0].platform), "DEVICE_PLATFORM_LINUX")

                # Commands that need no daemon never open the network module meanwhile.
                for args in (["--version"], ["invoke", "display.list"]):
                    result, loaded = loads_network_module(args, env, cwd=box.t)
                    self.assertEqual(result.returncode, 0, result.stderr[-2000:])
                    self.assertFalse(loaded, args)

                # A Runner child: kiv itself in its Runner role, a child of
                # the daemon, holding only its standard streams and its connection.
                displays, runners = start_runner(state / "kiv.sock", device_id.decode().strip())
                self.assertEqual(len(displays.displays), 1)
                self.assertEqual([(r.runner_class.runner_class, r.device.device_id) for r in runners],
                                 [("kiv.core.local", device_id.decode().strip())])
                child = runners[0].process_id
                self.assertEqual(proc_fields(child, "cmdline"),
                                 os.path.realpath(kiv_bin()).encode() + b"\0__kiv-internal-runner\0local-driver\0")
                environ = proc_fields(child, "environ").split(b"\0")
                self.assertIn(b"KIV_RUNNER_IPC_FD=3", environ)
                self.assertIn(f"KIV_RUNNER_STATE_ROOT={box.t}/store/runner-state/kiv.core.local".encode(), environ)
                context = json.dumps({"daemon_endpoint": "unix://" + str(parent_path),
                                      "device_id": device_id.decode().strip()}, separators=(",", ":"))
                self.assertIn(b"KIV_CONTEXT=" + context.encode(), environ)
                self.assertIn(f"PPid:\t{daemon.pid}\n".encode(), proc_fields(child, "status"))
                # Close-on-exec: none of the daemon's files or sockets reached the
                # child (the child's own event loop and X connection are its own).
                self.assertEqual(inherited(daemon.pid, child), [])

                # A second signal during the drain changes nothing.
                code, out, err = daemon.stop(signal.SIGINT, times=2)
                self.assertEqual((code, out, err), (0, b"", b""))
                self.assertFalse((state / "api-server.json").exists())
                self.assertFalse((state / "kiv.sock").exists())
                self.assertFalse(parent_path.exists())
                self.assertTrue((state / "api-server.lock").exists())
                self.assertFalse({str(state / "kiv.sock"), str(parent_path)} & unix_listeners())
                # The Runner child was stopped and reaped with the daemon.
                wait_until(lambda: not os.path.exists(f"/proc/{child}"), "the Runner child to be gone")
            finally:
                daemon.kill()


class WorkingFolder(unittest.TestCase):
    """A daemon keeps what it writes under its store root: its Runner
    children, which start in the daemon's working folder, record no trace
    and write nothing there, whatever command they serve."""

    def test_a_daemon_and_its_runners_leave_their_working_folder_untouched(self):
        from desktop import Desktop
        with TempDir() as tmp, Desktop(window_manager=False, compositor=False) as desktop:
            box = Sandbox(tmp)
            work = box.t / "work"
            work.mkdir()
            env = desktop.env(box.env)
            daemon = Daemon(["serve", "--store-root", str(box.t / "store")], env, 2, cwd=work)
            try:
                device_id = list_devices(box.t / "state" / "kiv.sock")[0].ref.device_id
                commands = (["display.list"], ["display.capture"], ["window.list"],
                            ["screen.captureRegion", "--x", "0", "--y", "0", "--width", "40", "--height", "20"],
                            ["screen.findText", "nothing here", "--no-overlay"],
                            ["overlay.status", "--x", "10", "--y", "10", "working"],
                            ["app.probePermissions"])
                for words in commands:
                    with self.subTest(command=words[0]):
                        result = run_kiv(["--device-id", device_id, "invoke", *words, "--json"], env=env, cwd=box.t,
                                         timeout=120)
                        self.assertEqual(result.returncode, 0, result.stderr.decode()[-2000:])
                        self.assertTrue(result.stdout.startswith(b"{"), result.stdout[-2000:])
                        self.assertEqual(sorted(p.name for p in work.iterdir()), [])
                self.assertTrue((box.t / ".kiv" / "store" / "records.jsonl").exists(), "the client records its own")
                self.assertEqual(daemon.stop(), (0, b"", b""))
                self.assertEqual(sorted(p.name for p in work.iterdir()), [])
            finally:
                daemon.kill()


class Stop(unittest.TestCase):
    def test_sigterm_stops_like_sigint(self):
        with TempDir() as tmp:
            box = Sandbox(tmp)
            daemon = Daemon(["serve", "--store-root", str(box.t / "store")], box.env, 2)
            try:
                parent_path = daemon.parent
                self.assertEqual(daemon.stop(signal.SIGTERM), (0, b"", b""))
                self.assertEqual(sorted(p.name for p in (box.t / "state").iterdir()), ["api-server.lock"])
                self.assertFalse(parent_path.exists())
            finally:
                daemon.kill()

    def test_a_signal_right_after_the_first_readiness_line_still_stops_cleanly(self):
        # The signal comes before the launch has started watching for it.
        for round_number, signum in enumerate([signal.SIGINT, signal.SIGTERM] * 4):
            with self.subTest(round=round_number, signal=signum.name), TempDir() as tmp:
                box = Sandbox(tmp)
                process = subprocess.Popen([kiv_bin(), "serve", "--store-root", str(box.t / "store")], env=box.env,
                                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                try:
                    first = process.stdout.readline()
                    self.assertTrue(first.startswith(b"kiv serve: unix://"), first)
                    process.send_signal(signum)
                    _, err = process.communicate(timeout=120)
                    self.assertEqual((process.returncode, err), (0, b""))
                    self.assertEqual(sorted(p.name for p in (box.t / "state").iterdir()), ["api-server.lock"])
                    self.assertEqual(list((box.t / "run").glob("kiv-parent-*")), [])
                finally:
                    if process.poll() is None:
                        process.kill()
                        process.communicate(timeout=60)

    def test_after_sigkill_the_next_daemon_on_the_same_defaults_starts(self):
        with TempDir() as tmp:
            box = Sandbox(tmp)
            args = ["serve", "--store-root", str(box.t / "store")]
            daemon = Daemon(args, box.env, 2)
            parent_path = daemon.parent
            daemon.stop(signal.SIGKILL)
            state = box.t / "state"
            for path in (state / "kiv.sock", state / "api-server.json", parent_path):
                self.assertTrue(path.exists(), path)
            stale = json.loads((state / "api-server.json").read_text())["instance_id"]
            # Nobody listens on the socket file left behind: it goes, under the lock.
            again = Daemon(args, box.env, 2)
            try:
                self.assertEqual(again.lines[0], f"kiv serve: unix://{state}/kiv.sock")
                self.assertEqual(len(list_devices(state / "kiv.sock")), 1)
                self.assertNotEqual(json.loads((state / "api-server.json").read_text())["instance_id"], stale)
            finally:
                self.assertEqual(again.stop()[0], 0)

    def test_after_sigkill_every_command_names_the_descriptor_left_behind(self):
        with TempDir() as tmp:
            box = Sandbox(tmp)
            daemon = Daemon(["serve", "--store-root", str(box.t / "store")], box.env, 2)
            device_id = list_devices(box.t / "state" / "kiv.sock")[0].ref.device_id
            daemon.stop(signal.SIGKILL)
            stale = f"from the discovery descriptor {box.t / 'state' / 'api-server.json'}, which may be stale)"
            for args in (["devices", "list"], ["devices", "get", device_id[:8]],
                         ["--device", "kivbox", "invoke", "display.list"],
                         ["--device-id", device_id[:8], "invoke", "display.list"]):
                with self.subTest(args=args):
                    result = run_kiv(args, env=box.env, cwd=box.t)
                    said = result.stderr.decode()
                    self.assertIn(f"cannot connect to {box.t / 'state' / 'kiv.sock'}", said)
                    self.assertIn(stale, said)


class SecondDaemon(unittest.TestCase):
    def test_a_second_daemon_on_the_default_descriptor_binds_and_prints_nothing(self):
        with TempDir() as tmp:
            box = Sandbox(tmp)
            state = box.t / "state"
            first = Daemon(["serve", "--store-root", str(box.t / "store")], box.env, 2)
            try:
                listening = {str(state / "kiv.sock"), str(first.parent)}
                self.assertLessEqual(listening, unix_listeners())
                socket_inode = os.lstat(state / "kiv.sock").st_ino
                descriptor = (state / "api-server.json").read_bytes()
                runs_before = run_kiv(["run", "list", "--json"], env=box.env)
                self.assertEqual(runs_before.returncode, 0, runs_before.stderr)
                # Twice: the refusal leaves nothing that would change a later start.
                for _ in range(2):
                    second = run_kiv(["serve", "--store-root", str(box.t / "other")], env=box.env)
                    self.assertEqual((second.returncode, second.stdout), (1, b""), second.stderr)
                    self.assertTrue(second.stderr.startswith(
                        f"error: another KIV API server owns {state}/api-server.lock: ".encode()), second.stderr)
                    self.assertEqual(second.stderr.count(b"\n"), 1, second.stderr)
                    self.assertEqual(os.lstat(state / "kiv.sock").st_ino, socket_inode)
                    self.assertEqual((state / "api-server.json").read_bytes(), descriptor)
                    self.assertEqual(sorted(p.name for p in (box.t / "run").iterdir()), [first.parent.name])
                    self.assertFalse((box.t / "other").exists())
                self.assertLessEqual(listening, unix_listeners())
                runs = run_kiv(["run", "list", "--json"], env=box.env)
                self.assertEqual((runs.returncode, runs.stdout), (0, runs_before.stdout), runs.stderr)
            finally:
                self.assertEqual(first.stop()[0], 0)

    def test_a_descriptor_that_cannot_be_written_names_its_path_before_anything_is_announced(self):
        from tmpfs import fill, small_tmpfs
        with TempDir() as tmp:
            box = Sandbox(tmp)
            full = small_tmpfs(self)
            fill(full / "filler")
            env = dict(box.env, KIV_DISCOVERY_FILE=str(full / "api-server.json"))
            result = run_kiv(["serve", "--store-root", str(box.t / "store")], env=env)
            self.assertEqual((result.returncode, result.stdout), (1, b""), result.stderr)
            self.assertTrue(result.stderr.startswith(
                f"error: failed to write daemon descriptor {full}/api-server.json: ".encode()), result.stderr)
            self.assertEqual(sorted(p.name for p in full.iterdir()), ["api-server.lock", "filler"])
            self.assertEqual(list((box.t / "run").iterdir()), [])


class OtherLaunches(unittest.TestCase):
    def test_api_server_serve_prints_its_tcp_endpoint_first_and_publishes_only_the_parent_socket(self):
        with TempDir() as tmp:
            box = Sandbox(tmp)
            daemon = Daemon(["api-server", "serve", "--port", "0", "--no-discovery", "--store-root",
                             str(box.t / "s2")], box.env, 2)
            try:
                tcp = re.fullmatch(r"kiv serve: http://127\.0\.0\.1:(\d+)", daemon.lines[0])
                self.assertIsNotNone(tcp, daemon.lines[0])
                self.assertIn(int(tcp[1]), tcp_listening_ports())
                self.assertRegex(daemon.lines[1], PARENT)
                self.assertEqual(daemon.stop(), (0, b"", b""))
                self.assertFalse((box.t / "state").exists())
            finally:
                daemon.kill()
            env = dict(box.env, KIV_DISCOVERY_FILE=str(box.t / "d2" / "api-server.json"))
            daemon = Daemon(["api-server", "serve", "--port", "0", "--store-root", str(box.t / "s2")], env, 2)
            try:
                published = json.loads((box.t / "d2" / "api-server.json").read_text())["endpoint"]
                self.assertEqual(published, daemon.lines[1][len("kiv serve: "):])
            finally:
                daemon.stop()

    def test_the_first_unix_listener_is_published_and_a_second_daemon_on_the_descriptor_is_refused(self):
        with TempDir() as tmp:
            box = Sandbox(tmp)
            env = dict(box.env, KIV_DISCOVERY_FILE=str(box.t / "d3" / "api-server.json"))
            first = Daemon(["serve", "--listen", "http://127.0.0.1:0", "--listen", f"unix://{box.t}/b.sock",
                            "--store-root", str(box.t / "s5")], env, 3)
            try:
                self.assertRegex(first.lines[0], r"^kiv serve: http://127\.0\.0\.1:\d+$")
                self.assertEqual(first.lines[1], f"kiv serve: unix://{box.t}/b.sock")
                descriptor = box.t / "d3" / "api-server.json"
                self.assertEqual(json.loads(descriptor.read_text())["endpoint"], f"unix://{box.t}/b.sock")
                before = hashlib.sha256(descriptor.read_bytes()).hexdigest()

                parents = set((box.t / "run").iterdir())
                second = run_kiv(["serve", "--listen", f"unix://{box.t}/x.sock", "--store-root", str(box.t / "s3")],
                                 env=env)
                self.assertEqual((second.returncode, second.stdout), (1, b""), second.stderr)
                self.assertTrue(second.stderr.startswith(
                    f"error: another KIV API server owns {box.t}/d3/api-server.lock: ".encode()), second.stderr)
                self.assertFalse((box.t / "x.sock").exists())
                self.assertEqual(set((box.t / "run").iterdir()), parents)
                self.assertEqual(hashlib.sha256(descriptor.read_bytes()).hexdigest(), before)
            finally:
                self.assertEqual(first.stop()[0], 0)

    def test_an_idle_daemon_stops_by_itself(self):
        with TempDir() as tmp:
            box = Sandbox(tmp)
            result = run_kiv(["serve", "--no-discovery", "--daemon-idle-timeout", "1", "--listen",
                              f"unix://{box.t}/i.sock", "--store-root", str(box.t / "s4")], env=box.env, timeout=120)
            self.assertEqual((result.returncode, result.stderr), (0, b""))
            self.assertEqual(result.stdout.decode().splitlines()[0], f"kiv serve: unix://{box.t}/i.sock")
            self.assertFalse((box.t / "i.sock").exists())

    def test_the_local_device_is_named_by_hostname_else_the_host_name(self):
        with TempDir() as tmp:
            box = Sandbox(tmp)
            cases = [(None, socket.gethostname()), ("", ""), ("kivbox", "kivbox")]
            for index, (hostname, expected) in enumerate(cases):
                with self.subTest(hostname=hostname):
                    env = dict(box.env)
                    if hostname is None:
                        env.pop("HOSTNAME", None)
                    else:
                        env["HOSTNAME"] = hostname
                    sock = box.t / f"h{index}.sock"
                    daemon = Daemon(["serve", "--no-discovery", "--listen", f"unix://{sock}", "--store-root",
                                     str(box.t / "s6")], env, 2)
                    try:
                        self.assertEqual([d.name for d in list_devices(sock)], [expected])
                    finally:
                        daemon.stop()

    def test_the_store_root_is_resolved_against_the_working_directory_without_normalising(self):
        with TempDir() as tmp:
            box = Sandbox(tmp)
            work = box.t / "a"
            work.mkdir()
            cases = [([], work / ".kiv" / "store"), (["--store-root", "state"], work / "state"),
                     (["--store-root", "../s"], box.t / "s")]
            for index, (flags, root) in enumerate(cases):
                with self.subTest(flags=flags):
                    sock = box.t / f"r{index}.sock"
                    daemon = Daemon(["serve", "--no-discovery", "--listen", f"unix://{sock}", *flags], box.env, 2,
                                    cwd=work)
                    try:
                        self.assertTrue((root / "control" / "device-id").is_file(), root)
                        # The parent socket's name hashes the store root as written.
                        hashes = PARENT.match(daemon.lines[1])["hash"]
                        self.assertTrue(hashes)
                    finally:
                        daemon.stop()


class Diagnostics(unittest.TestCase):
    """-v logs refused authentications, -vv each connection, -vvv each call;
    never the credential that was refused."""

    SECRET = "kiv-test-secret-8f3a"

    def serve_and_call(self, verbosity):
        with TempDir() as tmp:
            box = Sandbox(tmp)
            env = dict(box.env, NO_COLOR="1")
            daemon = Daemon([verbosity, "serve", "--no-discovery", "--listen", "http://127.0.0.1:0", "--listen",
                             f"unix://{box.t}/d.sock", "--pairing-store", str(box.t / "p" / "pairings.json"),
                             "--store-root", str(box.t / "store")], env, 3)
            try:
                port = int(daemon.lines[0].rsplit(":", 1)[1])
                list_devices(box.t / "d.sock")
                with grpc.insecure_channel(f"127.0.0.1:{port}") as channel:
                    refused = channel.unary_unary("/kiv.api.daemon.v1.DeviceService/ListDevices",
                                                  request_serializer=device_pb2.ListDevicesRequest.SerializeToString,
                                                  response_deserializer=device_pb2.ListDevicesResponse.FromString)
                    with self.assertRaises(grpc.RpcError) as caught:
                        refused(device_pb2.ListDevicesRequest(), metadata=[("authorization", "Bearer " + self.SECRET)],
                                timeout=60)
                    self.assertEqual(caught.exception.code(), grpc.StatusCode.UNAUTHENTICATED)
            finally:
                code, _, err = daemon.stop()
            self.assertEqual(code, 0, err)
            return err.decode(), port, box.t

    def test_each_level_adds_its_lines(self):
        for flag, (refusals, connections, calls) in {"-v": (True, False, False), "-vv": (True, True, False),
                                                    "-vvv": (True, True, True)}.items():
            with self.subTest(flag=flag):
                err, port, t = self.serve_and_call(flag)
                self.assertNotIn(self.SECRET, err)
                refused = re.search(r"INFO +refused POST /kiv\.api\.daemon\.v1\.DeviceService/ListDevices from "
                                    r"tcp 127\.0\.0\.1:\d+: Device bearer is not an active paired credential", err)
                self.assertEqual(bool(refused), refusals, err)
                accepted = re.findall(r"DEBUG +accepted connection (\d+) from unix uid (\d+) on unix://" +
                                      re.escape(str(t)) + r"/d\.sock", err)
                # Why it closed: as the client went (an end of file, a reset), or the drain.
                closed = re.findall(r"DEBUG +closed connection (\d+) from unix uid \d+ on unix://" +
                                    re.escape(str(t)) + r"/d\.sock after \d+ ms: [^\n]+\n", err)
                tcp = re.search(r"DEBUG +accepted connection \d+ from tcp 127\.0\.0\.1:\d+ on http://127\.0\.0\.1:" +
                                str(port) + "\n", err)
                self.assertEqual(bool(accepted and tcp), connections, err)
                if connections:
                    self.assertEqual(int(accepted[0][1]), os.getuid())
                    self.assertEqual([n for n, _ in accepted], closed, err)
                call_line = re.search(r"TRACE +call POST /kiv\.api\.daemon\.v1\.DeviceService/ListDevices from unix "
                                      r"uid \d+ \(local owner\): grpc-status 0 in [0-9.]+ ms", err)
                self.assertEqual(bool(call_line), calls, err)
                if calls:
                    self.assertRegex(err, r"TRACE +call POST /kiv\.api\.daemon\.v1\.DeviceService/ListDevices from "
                                          r"tcp 127\.0\.0\.1:\d+ \(unauthenticated\): grpc-status 16 in ")


    def test_a_call_from_a_loopback_page_names_the_caller_it_was_served_as(self):
        with TempDir() as tmp:
            box = Sandbox(tmp)
            daemon = Daemon(["-vvv", "serve", "--no-discovery", "--listen", "http://127.0.0.1:0", "--store-root",
                             str(box.t / "store")], dict(box.env, NO_COLOR="1"), 2)
            try:
                address = daemon.lines[0][len("kiv serve: http://"):]
                created = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-H",
                                          f"Origin: http://{address}", "-H", "content-type: application/json",
                                          "--data-binary", "{}", f"http://{address}/apis/kiv/runtime/v1/runs"],
                                         capture_output=True, text=True, timeout=60)
                self.assertEqual(created.stdout, "200", created.stderr)
            finally:
                code, _, err = daemon.stop()
            self.assertEqual(code, 0, err)
            self.assertRegex(err.decode(), r"TRACE +call POST /apis/kiv/runtime/v1/runs from tcp 127\.0\.0\.1:\d+ "
                                           r"\(local owner\): HTTP 200 in ")


class LaunchRefusals(unittest.TestCase):
    def assert_refused(self, box, args, expected, prefix=False, loads=None, cwd=None):
        result, loaded = loads_network_module(args, box.env, cwd=cwd)
        self.assertEqual((result.returncode, result.stdout), (1, b""), result.stderr[-2000:])
        lines = [line for line in result.stderr.split(b"\n") if line and not re.match(rb"^\s*\d+:", line)]
        self.assertEqual(len(lines), 1, lines)
        if prefix:
            self.assertTrue(lines[0].startswith(expected.encode()), lines[0])
        else:
            self.assertEqual(lines[0], expected.encode())
        if loads is not None:
            self.assertEqual(loaded, loads)
        # Nothing bound, published or stored (the descriptor's lock file, taken
        # before binding, may stay).
        state = box.t / "state"
        if state.exists():
            self.assertEqual([p.name for p in state.iterdir()], ["api-server.lock"])
        self.assertEqual(list((box.t / "run").iterdir()), [])
        self.assertFalse((box.t / ".kiv").exists())

    def test_refusals_end_before_anything_is_bound(self):
        with TempDir() as tmp:
            box = Sandbox(tmp)
            t = box.t
            self.assert_refused(box, ["api-server", "serve", "--remote-listen", "0.0.0.0"],
                                "error: --remote-listen requires --pairing-store", loads=False)
            self.assert_refused(box, ["api-server", "serve", "--remote-listen", "0.0.0.0", "--pairing-store", "p.json",
                                      "--unix-socket", "s"],
                                "error: --remote-listen conflicts with --unix-socket", loads=False)
            self.assert_refused(box, ["serve", "--listen", "http://localhost:9847"],
                                'error: invalid listener URI "http://localhost:9847"; expected http://IP:PORT: '
                                "invalid socket address syntax", cwd=t)
            self.assert_refused(box, ["serve", "--discovery-file", "api-server.json"],
                                "error: invalid listener URI: Unix endpoint path must be absolute: unix://kiv.sock",
                                cwd=t)
            self.assert_refused(box, ["serve", "--runner-provider", "m.json"],
                                f"error: failed to load --runner-provider {t}/m.json: failed to read Runner provider "
                                f"config {t}/m.json: ", prefix=True, cwd=t)
            # A FIFO in a manifest's place, with a writer holding its other end
            # or none: refused in the client's words, never waited on.
            (t / "providers").mkdir()
            os.mkfifo(t / "providers" / "m.json")
            os.mkfifo(t / "written.json")
            writer = os.open(t / "written.json", os.O_RDWR | os.O_NONBLOCK)
            try:
                os.write(writer, b'{"runner_class":')
                for given in ("providers/m.json", "written.json"):
                    self.assert_refused(box, ["serve", "--runner-provider", given],
                                        f"error: failed to load --runner-provider {t}/{given}: failed to read Runner "
                                        f"provider config {t}/{given}: it is not a regular file", cwd=t)
                self.assertEqual(os.read(writer, 64), b'{"runner_class":', "the FIFO was read")
            finally:
                os.close(writer)
            self.assert_refused(box, ["api-server", "serve", "--host", "0.0.0.0", "--port", "0"],
                                "error: API server refuses non-loopback host: 0.0.0.0 (only a daemon with "
                                "--pairing-store PATH listens beyond loopback, for paired Devices)", cwd=t)
            self.assert_refused(box, ["serve", "--listen", "http://0.0.0.0:0"],
                                "error: remote API listener on 0.0.0.0 requires pairing: start the daemon with "
                                "--pairing-store PATH, whose paired Devices it serves", cwd=t)

    def test_readiness_lines_that_cannot_be_written_end_the_launch_before_serving(self):
        with TempDir() as tmp, open("/dev/full", "wb") as full:
            box = Sandbox(tmp)
            result = subprocess.run([kiv_bin(), "serve", "--store-root", str(box.t / "store")], env=box.env,
                                    stdout=full, stderr=subprocess.PIPE, timeout=120)
            self.assertEqual(result.returncode, 1)
            self.assertTrue(result.stderr.startswith(b"error: failed to flush daemon readiness line: "), result.stderr)
            self.assertEqual(list((box.t / "run").iterdir()), [])
            self.assertFalse((box.t / "state" / "kiv.sock").exists())
            self.assertFalse((box.t / "state" / "api-server.json").exists())

    def test_a_pairing_store_another_daemon_holds_is_refused(self):
        with TempDir() as tmp:
            box = Sandbox(tmp)
            holder = Daemon(["serve", "--no-discovery", "--listen", f"unix://{box.t}/held.sock", "--store-root",
                             str(box.t / "held"), "--pairing-store", str(box.t / "p" / "pairings.json")], box.env, 2)
            try:
                before = set((box.t / "run").iterdir())
                result = run_kiv(["serve", "--listen", f"unix://{box.t}/other.sock", "--store-root",
                                  str(box.t / "other"), "--pairing-store", str(box.t / "p" / "pairings.json")],
                                 env=box.env)
                self.assertEqual((result.returncode, result.stdout), (1, b""))
                self.assertTrue(result.stderr.startswith(b"error: failed to open pairing store: "), result.stderr)
                self.assertFalse((box.t / "other.sock").exists())
                self.assertFalse((box.t / "other").exists())
                self.assertFalse((box.t / "state").exists())
                self.assertEqual(set((box.t / "run").iterdir()), before)
            finally:
                holder.stop()


if __name__ == "__main__":
    unittest.main()
