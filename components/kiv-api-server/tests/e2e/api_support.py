"""Daemons (`kiv serve`, `kiv api-server serve`, kiv-api-server-probe for its
test knobs) and the clients that talk to them: curl, python3-grpcio with
identity serializers, raw sockets."""

import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

PROBE = os.environ.get("KIV_API_SERVER_PROBE", "kiv-api-server-probe")
TEST_RUNNER = os.environ.get("KIV_TEST_RUNNER", "")
KIV_BIN = os.environ.get("KIV_BIN", "kiv")


def identity(data):
    return data


class Sandbox:
    """A fresh $T with HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and a 0700
    XDG_RUNTIME_DIR under it, and no KIV_ENDPOINT or KIV_DISCOVERY_FILE."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="kiv-api-")
        self.env = dict(os.environ)
        for name, sub in (("HOME", "h"), ("XDG_CONFIG_HOME", "c"), ("XDG_DATA_HOME", "d")):
            os.makedirs(os.path.join(self.root, sub))
            self.env[name] = os.path.join(self.root, sub)
        self.runtime = os.path.join(self.root, "r")
        os.mkdir(self.runtime, 0o700)
        self.env["XDG_RUNTIME_DIR"] = self.runtime
        for name in ("KIV_ENDPOINT", "KIV_DISCOVERY_FILE", "KIV_CONFIG_PROFILES_FILE", "KIV_CONTEXT"):
            self.env.pop(name, None)

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def manifest(self, name, runner_class, environment=None):
        """A provider manifest for `runner_class` running kiv-test-runner."""
        import json
        config = {"executable": TEST_RUNNER}
        if environment:
            config["environment"] = environment
        path = self.path(name)
        with open(path, "w") as f:
            json.dump({"runner_class": runner_class, "runtime": {"type": "executable", "config": config}}, f)
        return path

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)


# Test knobs only the probe has.
PROBE_ONLY = ("--h2-idle-timeout", "--builtin-executable", "--websocket-budget")
API_SERVER_ONLY = ("--host", "--port", "--remote-listen")


def serve_command(args):
    """What serves ARGS: `kiv serve` (--listen), `kiv api-server serve` (--host,
    --port, --remote-listen), or the probe for its test knobs or both kinds."""
    listen = "--listen" in args
    api_server = any(a in API_SERVER_ONLY for a in args)
    if any(a in PROBE_ONLY for a in args) or (listen and api_server):
        return [PROBE, "serve"] + args
    if api_server:
        return [KIV_BIN, "api-server", "serve"] + args
    return [KIV_BIN, "serve"] + args


def run_probe(sandbox, args, timeout=60):
    """Runs a daemon that is expected to stop by itself (a refused start)."""
    return subprocess.run(serve_command(args), env=sandbox.env, capture_output=True, text=True, timeout=timeout)


class Daemon:
    """A serving probe: its readiness lines, its port and sockets."""

    def __init__(self, sandbox, args, preexec=None, user=None):
        self.sandbox = sandbox
        command = serve_command(args)
        if user is not None:
            command = ["setpriv", "--reuid=%d" % user, "--regid=%d" % user, "--clear-groups"] + command
        self.process = subprocess.Popen(command, env=sandbox.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True, preexec_fn=preexec)
        self.lines = []
        # One line per listener, then the parent socket's.
        expected = sum(1 for a in args if a in ("--listen", "--host", "--remote-listen")) + 1
        while len(self.lines) < expected:
            line = self.process.stdout.readline()
            if not line:
                raise RuntimeError("probe stopped before it was ready: " + self.process.stderr.read())
            self.lines.append(line.rstrip("\n"))
        self.endpoints = [line[len("kiv serve: "):] for line in self.lines]
        tcp = [e for e in self.endpoints if e.startswith("http://")]
        self.address = tcp[0][len("http://"):] if tcp else None
        self.port = int(self.address.rsplit(":", 1)[1]) if tcp else None
        self.parent_socket = self.endpoints[-1][len("unix://"):]

    def url(self, path):
        return "http://%s%s" % (self.address, path)

    def stop(self, sig=signal.SIGINT, timeout=60):
        if self.process.poll() is None:
            self.process.send_signal(sig)
        try:
            self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.stderr = self.process.stderr.read()
        return self.process.returncode

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        for stream in (self.process.stdout, self.process.stderr):
            if stream:
                stream.close()


class DaemonTest(unittest.TestCase):
    """A test case with a sandbox and helpers that stop what it started."""

    def setUp(self):
        self.sandbox = Sandbox()
        self.addCleanup(self.sandbox.close)

    def daemon(self, *args, **kwargs):
        daemon = Daemon(self.sandbox, list(args), **kwargs)
        self.addCleanup(daemon.close)
        return daemon

    def reachable_by(self, uid):
        """Whether user `uid` can run kiv and load its network module (a folder
        above the build closed to others, such as a home of mode 0700, stops it)."""
        module = os.path.join(os.path.dirname(os.path.abspath(KIV_BIN)), "..", "lib", "kiv", "libkiv-network.so")
        as_user = ["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--clear-groups"]
        return all(subprocess.run(as_user + ["test", flag, path]).returncode == 0
                   for flag, path in (("-x", KIV_BIN), ("-r", module)))

    def loopback(self, *extra):
        return self.daemon("--listen", "http://127.0.0.1:0", "--no-discovery", "--store-root",
                           self.sandbox.path("s"), *extra)

    def bearer(self, *extra):
        """The bearer daemon: $T/k.sock is the local owner's door, the TCP port needs a bearer."""
        return self.daemon("--listen", "unix://" + self.sandbox.path("k.sock"), "--listen", "http://127.0.0.1:0",
                           "--pairing-store", self.sandbox.path("pair.json"), "--no-discovery", "--store-root",
                           self.sandbox.path("s2"), *extra)



class DesktopDaemonTest(DaemonTest):
    """A loopback daemon on a private desktop (`desktop_options`)."""

    desktop_options = {"window_manager": True}

    def setUp(self):
        super().setUp()
        from desktop import Desktop
        self.desktop = Desktop(**self.desktop_options)
        self.desktop.start()
        self.addCleanup(self.desktop.stop)
        self.sandbox.env.update(self.desktop.env())
        self.d = self.loopback()

def curl(args, timeout=60, env=None):
    """curl -s -i ARGS: (status, headers as lower-case name -> list of values, body bytes)."""
    completed = subprocess.run(["curl", "-s", "-i"] + list(args), capture_output=True, timeout=timeout, env=env)
    return parse_http(completed.stdout)


def parse_http(raw):
    # Skip interim answers (100 Continue).
    while True:
        head, _, rest = raw.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        status = int(lines[0].split(" ")[1]) if lines[0] else 0
        if status == 100:
            raw = rest
            continue
        break
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers.setdefault(name.strip().lower(), []).append(value.strip())
    return status, headers, rest


def grpc_call(target, path, request=b"", metadata=(), timeout=60):
    """One unary call with grpcio: (code number, details, response bytes)."""
    import grpc
    with grpc.insecure_channel(target) as channel:
        call = channel.unary_unary(path, request_serializer=identity, response_deserializer=identity)
        try:
            response = call(request, metadata=list(metadata), timeout=timeout)
            return 0, "", response
        except grpc.RpcError as error:
            return error.code().value[0], error.details(), None


def grpc_stream(target, path, request=b"", metadata=(), timeout=60):
    """One server-streaming call: (code number, details, list of responses)."""
    import grpc
    with grpc.insecure_channel(target) as channel:
        call = channel.unary_stream(path, request_serializer=identity, response_deserializer=identity)
        responses = []
        try:
            for response in call(request, metadata=list(metadata), timeout=timeout):
                responses.append(response)
            return 0, "", responses
        except grpc.RpcError as error:
            return error.code().value[0], error.details(), responses


def wait_until(condition, timeout=30, step=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(step)
    return condition()
