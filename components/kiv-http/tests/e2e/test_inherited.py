"""The inherited-descriptor server of the Runner child: its transport
failures, and health through `kiv-http-probe pipe`."""

import os
import subprocess
import unittest

import grpc

from probe_support import DRIVER_SERVICES, PROBE, Piped, curl_grpc, frame, identity, wait_until

import health_pb2
from kiv.api.driver.v1 import input_pb2


def run_inherited(value, close_three=False):
    env = dict(os.environ)
    env.pop("KIV_RUNNER_IPC_FD", None)
    if value is not None:
        env["KIV_RUNNER_IPC_FD"] = value
    # Descriptor 3 is closed in the child unless given: close_fds does it.
    return subprocess.run([PROBE, "inherited"], env=env, capture_output=True, timeout=30, close_fds=True)


class TransportFailureTest(unittest.TestCase):
    def test_each_failure_exits_1_with_its_text_alone(self):
        cases = [
            (None, "KIV_RUNNER_IPC_FD is required"),
            ("4", "KIV_RUNNER_IPC_FD must name inherited descriptor 3"),
            ("-3", "KIV_RUNNER_IPC_FD must name inherited descriptor 3"),
            ("", "invalid KIV_RUNNER_IPC_FD: cannot parse integer from empty string"),
            ("3 ", "invalid KIV_RUNNER_IPC_FD: invalid digit found in string"),
            ("3\n", "invalid KIV_RUNNER_IPC_FD: invalid digit found in string"),
            ("+", "invalid KIV_RUNNER_IPC_FD: invalid digit found in string"),
            ("2147483648", "invalid KIV_RUNNER_IPC_FD: number too large to fit in target type"),
            ("-2147483649", "invalid KIV_RUNNER_IPC_FD: number too small to fit in target type"),
            ("3", "failed to duplicate inherited Runner descriptor: Bad file descriptor (os error 9)"),
        ]
        for value, text in cases:
            with self.subTest(value=value):
                result = run_inherited(value)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.decode(), text + "\n")
                self.assertEqual(result.stdout, b"")


HEALTH_CHECK = "/grpc.health.v1.Health/Check"


def health_request(service):
    return health_pb2.HealthCheckRequest(service=service).SerializeToString()


class InheritedServerTest(unittest.TestCase):
    def piped(self, env=None):
        probe = Piped(env)
        self.addCleanup(probe.close)
        return probe

    def test_health_check_of_the_empty_name_with_curl(self):
        probe = self.piped()
        status, headers, trailers, body = curl_grpc("http://r" + HEALTH_CHECK, frame(b""),
                                                    curl_options=["--unix-socket", probe.path])
        self.assertEqual(body.hex(), "00000000020801")
        self.assertEqual(dict(trailers).get("grpc-status"), "0")

    def test_health_table_of_the_driver_services(self):
        probe = self.piped()
        with grpc.insecure_channel("unix:" + probe.path) as channel:
            check = channel.unary_unary(HEALTH_CHECK, request_serializer=identity, response_deserializer=identity)
            for service in [""] + DRIVER_SERVICES:
                with self.subTest(service=service):
                    self.assertEqual(check(health_request(service), timeout=20), bytes.fromhex("0801"))
            with self.assertRaises(grpc.RpcError) as caught:
                check(health_request("kiv.api.daemon.v1.HealthService"), timeout=20)
            self.assertEqual(caught.exception.code(), grpc.StatusCode.NOT_FOUND)
            daemon_health = channel.unary_unary("/kiv.api.daemon.v1.HealthService/Check",
                                                request_serializer=identity, response_deserializer=identity)
            with self.assertRaises(grpc.RpcError) as caught:
                daemon_health(b"", timeout=20)
            self.assertEqual(caught.exception.code(), grpc.StatusCode.UNIMPLEMENTED)

    def test_watch_streams_the_status_and_stays_open_for_unknown_names(self):
        probe = self.piped()
        with grpc.insecure_channel("unix:" + probe.path) as channel:
            watch = channel.unary_stream("/grpc.health.v1.Health/Watch", request_serializer=identity,
                                         response_deserializer=health_pb2.HealthCheckResponse.FromString)
            stream = watch(health_request(""), timeout=30)
            self.assertEqual(next(stream).status, health_pb2.HealthCheckResponse.SERVING)
            unknown = watch(health_request("no.such.Service"), timeout=30)
            self.assertEqual(next(unknown).status, health_pb2.HealthCheckResponse.SERVICE_UNKNOWN)
            # Still open: the stream is cancelled by us, not ended by the server.
            unknown.cancel()
            stream.cancel()

    def test_the_variable_may_carry_a_sign_or_leading_zeros(self):
        for value in ["+3", "003"]:
            with self.subTest(value=value):
                probe = self.piped({"KIV_RUNNER_IPC_FD": value})
                status, _, trailers, body = curl_grpc("http://r" + HEALTH_CHECK, frame(b""),
                                                      curl_options=["--unix-socket", probe.path])
                self.assertEqual(body.hex(), "00000000020801")

    def test_closing_the_other_end_ends_the_child_quietly_also_during_a_call(self):
        probe = self.piped()
        channel = grpc.insecure_channel("unix:" + probe.path)
        # A stream that never ends (the fake of Pause would report its cancellation).
        move = channel.unary_stream("/kiv.api.driver.v1.InputService/MoveMouse",
                                    request_serializer=identity, response_deserializer=identity)
        endless = input_pb2.MoveMouseRequest()
        endless.plan.options.sample_rate_hz = 1_000_000
        stream = move(endless.SerializeToString(), timeout=120)
        next(stream)  # in flight
        # The child is the pipe's only child process.
        children = subprocess.run(["pgrep", "-P", str(probe.process.pid)], capture_output=True, text=True).stdout.split()
        self.assertEqual(len(children), 1, children)
        child = int(children[0])
        with open(f"/proc/{child}/cmdline") as f:
            self.assertIn("inherited", f.read())
        # The pipe ends when its client goes; the child then sees its connection end.
        channel.close()
        with self.assertRaises(grpc.RpcError):
            for _ in stream:
                pass
        # The relay waits for its child: both ended, the child with exit 0
        # and nothing on standard error (the relay's standard error is the child's).
        self.assertEqual(probe.process.wait(timeout=30), 0)
        self.assertFalse(os.path.exists(f"/proc/{child}"))
        self.assertEqual(probe.process.stderr.read(), b"")

    def test_a_process_the_server_starts_holds_neither_descriptor_3_nor_its_copy(self):
        probe = self.piped({"KIV_HTTP_PROBE_START": "sleep 120"})
        found = {}

        def started():
            children = subprocess.run(["pgrep", "-P", str(probe.process.pid)], capture_output=True,
                                      text=True).stdout.split()
            for child in children:
                grandchildren = subprocess.run(["pgrep", "-P", child], capture_output=True, text=True).stdout.split()
                if grandchildren:
                    found["server"], found["sleep"] = int(child), int(grandchildren[0])
                    return True
            return False

        self.assertTrue(wait_until(started, timeout=30))
        try:
            # Serving: descriptor 3 and its copy are sockets in the server...
            self.assertTrue(wait_until(lambda: self.sockets_of(found["server"]) >= 2, timeout=30))
            # ...and in the process it started once it runs `sleep`, none.
            # While `sleep` starts, its dynamic loader opens the libraries it
            # maps (as descriptor 3, for a moment): wait until that is over.
            self.assertTrue(wait_until(lambda: self.command_of(found["sleep"]).startswith("sleep"), timeout=30))
            descriptors = []

            def none_inherited():
                descriptors[:] = os.listdir(f"/proc/{found['sleep']}/fd")
                return "3" not in descriptors and self.sockets_of(found["sleep"]) == 0

            self.assertTrue(wait_until(none_inherited, timeout=30), descriptors)
            status, _, _, body = curl_grpc("http://r" + HEALTH_CHECK, frame(b""), curl_options=["--unix-socket", probe.path])
            self.assertEqual(body.hex(), "00000000020801")
        finally:
            os.kill(found["sleep"], 9)

    @staticmethod
    def command_of(pid):
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().replace(b"\0", b" ").decode()

    @staticmethod
    def sockets_of(pid):
        count = 0
        for name in os.listdir(f"/proc/{pid}/fd"):
            try:
                if os.readlink(f"/proc/{pid}/fd/{name}").startswith("socket:"):
                    count += 1
            except FileNotFoundError:
                pass
        return count



if __name__ == "__main__":
    unittest.main()
