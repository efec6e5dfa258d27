"""Runs kiv-control-harness for the tests: JSON lines in, JSON lines out."""

import itertools
import json
import os
import queue
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

HARNESS = os.environ["KIV_CONTROL_HARNESS"]
TEST_RUNNER = os.environ["KIV_TEST_RUNNER"]
HTTP_PROBE = os.environ.get("KIV_HTTP_PROBE", "")
HTTP_PEERS = os.environ.get("KIV_HTTP_PEERS", "")
NODE = shutil.which("node")


class Harness:
    """One harness process; `call` sends an operation and waits for its answer."""

    def __init__(self, *args, env=None, cwd=None, stderr_path=None):
        self.stderr_path = stderr_path or tempfile.mktemp(prefix="kiv-harness-stderr-")
        self._stderr = open(self.stderr_path, "wb")
        self.proc = subprocess.Popen([HARNESS, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self._stderr, env=env, cwd=cwd)
        self._ids = itertools.count(1)
        self._answers = {}
        self._unnamed = queue.Queue()
        self._lock = threading.Condition()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for raw in self.proc.stdout:
            line = json.loads(raw)
            with self._lock:
                if "id" in line:
                    self._answers[line["id"]] = line
                    self._lock.notify_all()
                else:
                    self._unnamed.put(line)
        with self._lock:
            self._answers["eof"] = None
            self._lock.notify_all()

    def send(self, op, **args):
        request_id = next(self._ids)
        self.send_line(json.dumps({"op": op, "id": request_id, **args}))
        return request_id

    def send_line(self, text):
        self.proc.stdin.write(text.encode() + b"\n")
        self.proc.stdin.flush()

    def wait(self, request_id, timeout=120):
        deadline = time.monotonic() + timeout
        with self._lock:
            while request_id not in self._answers:
                if "eof" in self._answers:
                    raise AssertionError("the harness ended without answering: " + self.stderr())
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError("no answer to request %s" % request_id)
                self._lock.wait(left)
            return self._answers.pop(request_id)

    def call(self, op, **args):
        return self.wait(self.send(op, **args))

    def ok(self, op, **args):
        answer = self.call(op, **args)
        if "ok" not in answer:
            raise AssertionError("%s failed: %s" % (op, answer))
        return answer["ok"]

    def unnamed(self, timeout=60):
        return self._unnamed.get(timeout=timeout)

    def close(self, timeout=120):
        """Ends the input (the harness shuts down) and returns its exit code."""
        if self.proc.stdin and not self.proc.stdin.closed:
            self.proc.stdin.close()
        code = self.proc.wait(timeout)
        self._reader.join(timeout)
        self.proc.stdout.close()
        self._stderr.close()
        return code

    def stderr(self):
        self._stderr.flush()
        with open(self.stderr_path, "rb") as f:
            return f.read().decode(errors="replace")

    def kill(self):
        self.proc.kill()
        self.proc.wait()
        self._reader.join(60)
        self.proc.stdout.close()
        self.proc.stdin.close()
        self._stderr.close()


def start_failure(*args, env=None):
    """Runs a harness expected to fail at start: (exit code, its one line)."""
    proc = subprocess.run([HARNESS, *args], input=b"", capture_output=True, env=env, timeout=120)
    lines = proc.stdout.decode().splitlines()
    return proc.returncode, json.loads(lines[0]) if lines else None


def write_manifest(path, runner_class, runtime_type, config):
    with open(path, "w") as f:
        json.dump({"runner_class": runner_class, "runtime": {"type": runtime_type, "config": config}}, f)
    return str(path)


def child_manifest(path, runner_class="test.child", mode="serving", report=None, extra_env=None,
                   executable=None, working_directory=None):
    environment = {"KIV_TEST_RUNNER_MODE": mode}
    if report:
        environment["KIV_TEST_RUNNER_REPORT"] = str(report)
    environment.update(extra_env or {})
    config = {"executable": executable or TEST_RUNNER, "environment": environment}
    if working_directory:
        config["working_directory"] = str(working_directory)
    return write_manifest(path, runner_class, "executable", config)


def read_report(path):
    """The child's start report and the lines it wrote after it."""
    with open(path) as f:
        lines = f.read().splitlines()
    return json.loads(lines[0]), lines[1:]


def children_of(pid):
    """The child processes of `pid` as (pid, state) pairs; a zombie's state is Z."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            found.append((int(entry), fields[0]))
    return found


def process_exists(pid):
    return os.path.exists("/proc/%d" % pid)


def eventually(condition, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.02)
    return condition()


class HarnessTest(unittest.TestCase):
    """A fresh folder per test, and harnesses closed at the end."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kiv-daemon-e2e-")
        self.harnesses = []

    def tearDown(self):
        for harness in self.harnesses:
            if harness.proc.poll() is None:
                try:
                    harness.close(timeout=60)
                except Exception:
                    harness.kill()
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def harness(self, *args, state_root=None, **kwargs):
        harness = Harness("--state-root", state_root or self.path("s"), *args, **kwargs)
        self.harnesses.append(harness)
        return harness
