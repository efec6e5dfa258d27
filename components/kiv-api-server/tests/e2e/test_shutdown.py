"""Shutting the daemon down: Ctrl-C, the idle watcher, Runners that ignore
their closed connection."""

import json
import os
import signal
import subprocess
import time
import unittest

import grpc

from api_support import DaemonTest, curl, identity


def alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False


def children(pid):
    out = subprocess.run(["ps", "--ppid", str(pid), "-o", "pid=,stat="], capture_output=True, text=True).stdout
    return [line.split() for line in out.splitlines() if line.strip()]


class ShutdownTest(DaemonTest):
    def create_runner(self, d):
        status, _, body = curl(["-H", "content-type: application/json", "--data-binary",
                                '{"runnerClass":{"runnerClass":"test.child"},"lifecycle":"RUNNER_LIFECYCLE_UNLESS_SHUTDOWN"}',
                                d.url("/apis/kiv/runtime/v1/runners")])
        self.assertEqual(status, 200, body)
        return json.loads(body)["runner"]["processId"]

    def test_ctrl_c_stops_every_runner_and_removes_the_sockets(self):
        sock = self.sandbox.path("k.sock")
        d = self.loopback("--listen", "unix://" + sock, "--runner-provider", self.sandbox.manifest("tc.json", "test.child"))
        pids = [self.create_runner(d) for _ in range(2)]
        listed = [r["processId"] for r in json.loads(curl([d.url("/apis/kiv/runtime/v1/runners")])[2])["runners"]]
        self.assertEqual(sorted(listed), sorted(pids))
        self.assertEqual(d.stop(signal.SIGINT), 0, d.stderr)
        self.assertFalse(os.path.exists(sock))
        self.assertFalse(os.path.exists(d.parent_socket))
        for pid in pids:
            self.assertFalse(alive(pid), pid)

    def test_a_runner_that_ignores_its_closed_connection_is_killed(self):
        manifest = self.sandbox.manifest("eof.json", "test.child", {"KIV_TEST_RUNNER_MODE": "ignore-eof"})
        d = self.loopback("--runner-provider", manifest)
        pid = self.create_runner(d)
        self.assertEqual(d.stop(signal.SIGINT, timeout=120), 0, d.stderr)
        self.assertFalse(alive(pid))
        self.assertEqual(children(d.process.pid), [])

    def test_the_idle_watcher_stops_a_daemon_without_runners(self):
        started = time.monotonic()
        d = self.loopback("--daemon-idle-timeout", "3")
        self.assertEqual(d.process.wait(timeout=60), 0)
        elapsed = time.monotonic() - started
        self.assertGreaterEqual(elapsed, 3)

    def test_a_streaming_call_keeps_the_daemon_until_its_runner_ends(self):
        d = self.loopback("--daemon-idle-timeout", "3", "--runner-provider", self.sandbox.manifest("tc.json", "test.child"))
        channel = grpc.insecure_channel(d.address)
        self.addCleanup(channel.close)
        watch = channel.unary_stream("/grpc.health.v1.Health/Watch", request_serializer=identity,
                                     response_deserializer=identity)
        stream = watch(b"", metadata=[("kiv-runner-class", "test.child")])
        self.assertEqual(next(stream), b"\x08\x01")  # the Runner is up and the call holds it
        time.sleep(5)
        self.assertIsNone(d.process.poll())
        stream.cancel()
        self.assertEqual(d.process.wait(timeout=60), 0)


if __name__ == "__main__":
    unittest.main()
