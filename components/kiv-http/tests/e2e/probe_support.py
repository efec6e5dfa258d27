"""Starting kiv-http-probe and talking to it with curl and Python grpcio."""

import os
import select
import shutil
import signal
import subprocess
import tempfile
import time

PROBE = os.environ.get("KIV_HTTP_PROBE", "kiv-http-probe")

DRIVER_SERVICES = [
    "kiv.api.driver.v1.DisplayService", "kiv.api.driver.v1.WindowService", "kiv.api.driver.v1.CaptureService",
    "kiv.api.driver.v1.InputService", "kiv.api.driver.v1.OverlayService",
    "kiv.api.driver.v1.TextRecognitionService", "kiv.api.driver.macos.v1.PermissionService",
    "kiv.api.driver.macos.v1.AccessibilityService", "kiv.api.driver.macos.v1.ApplicationService",
    "kiv.api.driver.macos.v1.MediaControlService",
]


def identity(data):
    return data


class Probe:
    """A probe process and the one line it printed once it listens."""

    def __init__(self, args, env=None, pass_fds=()):
        self.tmp = tempfile.mkdtemp(prefix="kiv-http-")
        args = [a.replace("$T", self.tmp) for a in args]
        full_env = dict(os.environ)
        if env is not None:
            full_env.update(env)
        self.process = subprocess.Popen([PROBE] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        env=full_env, pass_fds=pass_fds)
        self.line = self.process.stdout.readline().decode().strip()
        if not self.line:
            err = self.process.stderr.read().decode()
            raise RuntimeError("probe printed nothing: " + err)

    def wait_for_stderr(self, text, timeout=30):
        """Standard error read so far, once it holds `text` or `timeout` seconds passed."""
        seen = b""
        deadline = time.monotonic() + timeout
        while text.encode() not in seen:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.process.stderr], [], [], left)[0]:
                break
            chunk = os.read(self.process.stderr.fileno(), 4096)
            if not chunk:
                break
            seen += chunk
        return seen.decode()

    def stop(self, sig=signal.SIGTERM, timeout=30):
        if self.process.poll() is None:
            self.process.send_signal(sig)
        try:
            self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        return self.process.returncode

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        for stream in (self.process.stdout, self.process.stderr):
            if stream:
                stream.close()
        shutil.rmtree(self.tmp, ignore_errors=True)


class Listening(Probe):
    """`kiv-http-probe listen`: TCP address and Unix socket."""

    def __init__(self, *extra):
        super().__init__(["listen", "$T"] + list(extra))
        self.address, self.socket = self.line.split(" ")
        self.port = int(self.address.split(":")[1])

    def targets(self):
        """The grpcio targets and curl options of both listeners."""
        return [(self.address, [], "http://" + self.address),
                ("unix:" + self.socket, ["--unix-socket", self.socket], "http://p")]


class Piped(Probe):
    """`kiv-http-probe pipe PATH`: the inherited server reached through one Unix socket."""

    def __init__(self, env=None):
        tmp = tempfile.mkdtemp(prefix="kiv-http-pipe-")
        self.path = os.path.join(tmp, "r.sock")
        self.pipe_tmp = tmp
        super().__init__(["pipe", self.path], env=env)

    def close(self):
        super().close()
        shutil.rmtree(self.pipe_tmp, ignore_errors=True)


def frame(message=b"", flag=0):
    return bytes([flag]) + len(message).to_bytes(4, "big") + message


def curl_grpc(url, body, curl_options=(), headers=(), http2=True, timeout=60):
    """Sends `body` as a gRPC request with curl; answers (status line, headers, trailers, body)."""
    with tempfile.TemporaryDirectory() as tmp:
        request = os.path.join(tmp, "request")
        with open(request, "wb") as f:
            f.write(body)
        head_file, out_file = os.path.join(tmp, "h"), os.path.join(tmp, "o")
        command = ["curl", "-sS", "-D", head_file, "-o", out_file, "-H", "content-type: application/grpc",
                   "-H", "te: trailers", "--data-binary", "@" + request]
        if http2:
            command.insert(1, "--http2-prior-knowledge")
        for header in headers:
            command += ["-H", header]
        command += list(curl_options) + [url]
        subprocess.run(command, check=True, timeout=timeout)
        with open(head_file, "rb") as f:
            blocks = f.read().decode("latin-1").split("\r\n\r\n")
        with open(out_file, "rb") as f:
            out = f.read()
    lines = blocks[0].split("\r\n")
    fields = [tuple(line.split(": ", 1)) for line in lines[1:] if line]
    trailers = []
    if len(blocks) > 1:
        trailers = [tuple(line.split(": ", 1)) for line in blocks[1].split("\r\n") if ": " in line]
    return lines[0], fields, trailers, out


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("VmRSS missing")


def wait_until(condition, timeout=30, step=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(step)
    return condition()


def frames(sock):
    """The frames the server sends, (type, flags, stream id, payload), until it closes."""
    pending = b""
    while True:
        while len(pending) >= 9 and len(pending) >= 9 + int.from_bytes(pending[:3], "big"):
            length = int.from_bytes(pending[:3], "big")
            stream = int.from_bytes(pending[5:9], "big") & 0x7FFFFFFF
            yield pending[3], pending[4], stream, pending[9:9 + length]
            pending = pending[9 + length:]
        try:
            chunk = sock.recv(65536)
        except ConnectionResetError:
            chunk = b""
        if not chunk:
            return
        pending += chunk
