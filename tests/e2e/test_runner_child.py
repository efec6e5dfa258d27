"""The Runner child, `kiv __kiv-internal-runner local-driver`, started the
way the daemon starts it: the entry check, the transport's failures, health
and reflection through a relay with grpcio and curl, message limits, the
network module it maps, and its end when the connection closes."""

import json
import os
import resource
import signal
import socket
import subprocess
import tempfile
import unittest

import grpc
from google.protobuf import descriptor_pb2, descriptor_pool

from kivtest import base_env, kiv_bin
from runner_child import WAIT, RunnerChild, identity, wait_until

try:
    import health_pb2
    import reflection_pb2
    from kiv.api.driver.v1 import text_recognition_pb2
    HAVE_MESSAGES = True
except ImportError:
    HAVE_MESSAGES = False

DRIVER_SERVICES = [
    "kiv.api.driver.v1.DisplayService", "kiv.api.driver.v1.WindowService", "kiv.api.driver.v1.CaptureService",
    "kiv.api.driver.v1.TextRecognitionService", "kiv.api.driver.v1.InputService",
    "kiv.api.driver.macos.v1.PermissionService", "kiv.api.driver.macos.v1.ApplicationService",
    "kiv.api.driver.macos.v1.AccessibilityService", "kiv.api.driver.macos.v1.MediaControlService",
    "kiv.api.driver.v1.OverlayService",
]
HEALTH_CHECK = "/grpc.health.v1.Health/Check"
FAILED = "KIV local driver Runner failed: "


def run_child(args, env_changes, fd3=None, **kwargs):
    """Runs the binary once with descriptor 3 as given (closed when None)."""
    env = base_env()
    env.pop("KIV_RUNNER_IPC_FD", None)
    for name, value in env_changes.items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    if fd3 is None:
        return subprocess.run([kiv_bin(), *args], env=env, capture_output=True, timeout=WAIT, **kwargs)

    def move():
        os.dup2(fd3, 3)
    return subprocess.run([kiv_bin(), *args], env=env, capture_output=True, timeout=WAIT, pass_fds=(fd3, 3),
                          preexec_fn=move, **kwargs)


class EntryTest(unittest.TestCase):
    def test_any_other_shape_of_the_marker_is_refused_with_exit_code_2(self):
        for args in (["__kiv-internal-runner"], ["__kiv-internal-runner", "local-driver", "extra"],
                     ["__kiv-internal-runner", "LOCAL-DRIVER"]):
            with self.subTest(args=args):
                result = run_child(args, {"KIV_RUNNER_IPC_FD": "3"})
                self.assertEqual((result.returncode, result.stderr, result.stdout),
                                 (2, b"invalid internal KIV Runner invocation\n", b""))

    def test_the_marker_counts_only_as_the_first_argument(self):
        cases = [(["local-driver", "__kiv-internal-runner"], "local-driver"),
                 (["--verbose", "__kiv-internal-runner", "local-driver"], "__kiv-internal-runner")]
        for args, word in cases:
            with self.subTest(args=args):
                result = run_child(args, {"KIV_RUNNER_IPC_FD": "3", "PATH": "/nonexistent"})
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr.decode(),
                                 f'error: unknown command "{word}"; no "kiv-{word}" executable was found on PATH\n')

    def test_each_transport_failure_exits_1_with_its_text_alone(self):
        cases = [
            (None, "KIV_RUNNER_IPC_FD is required"),
            ("4", "KIV_RUNNER_IPC_FD must name inherited descriptor 3"),
            ("-3", "KIV_RUNNER_IPC_FD must name inherited descriptor 3"),
            ("", "invalid KIV_RUNNER_IPC_FD: cannot parse integer from empty string"),
            ("3 ", "invalid KIV_RUNNER_IPC_FD: invalid digit found in string"),
            ("+", "invalid KIV_RUNNER_IPC_FD: invalid digit found in string"),
            ("2147483648", "invalid KIV_RUNNER_IPC_FD: number too large to fit in target type"),
            ("-2147483649", "invalid KIV_RUNNER_IPC_FD: number too small to fit in target type"),
            ("3", "failed to duplicate inherited Runner descriptor: Bad file descriptor (os error 9)"),
        ]
        for value, text in cases:
            with self.subTest(value=value):
                result = run_child(["__kiv-internal-runner", "local-driver"], {"KIV_RUNNER_IPC_FD": value})
                self.assertEqual((result.returncode, result.stderr.decode(), result.stdout),
                                 (1, FAILED + text + "\n", b""))

    def test_a_descriptor_that_is_no_stream_cannot_be_adopted(self):
        with tempfile.TemporaryFile() as file:
            result = run_child(["__kiv-internal-runner", "local-driver"], {"KIV_RUNNER_IPC_FD": "3"},
                               fd3=file.fileno())
        self.assertEqual((result.returncode, result.stderr.decode()),
                         (1, FAILED + "failed to adopt inherited Runner stream: Socket operation on non-socket "
                                      "(os error 88)\n"))


    def test_a_loop_that_cannot_be_built_ends_the_child_by_a_signal(self):
        # Descriptors 0 to 3 and two more: the module loads (its loader keeps
        # the module's file open), its event loop cannot make its descriptors.
        ours, theirs = socket.socketpair()

        def limited():
            os.dup2(theirs.fileno(), 3)
            resource.setrlimit(resource.RLIMIT_NOFILE, (6, 6))
        with ours, theirs:
            result = subprocess.run([kiv_bin(), "__kiv-internal-runner", "local-driver"], pass_fds=(3,),
                                    preexec_fn=limited, env=dict(base_env(), KIV_RUNNER_IPC_FD="3"),
                                    stdin=subprocess.DEVNULL, capture_output=True, timeout=WAIT)
        self.assertEqual(result.returncode, -signal.SIGABRT)
        self.assertEqual(result.stderr.decode(), "build local Runner runtime: Too many open files (os error 24)\n")


@unittest.skipUnless(HAVE_MESSAGES, "the generated Python messages are not on PYTHONPATH")
class ServingTest(unittest.TestCase):
    def child(self, env=None):
        child = RunnerChild(env)
        self.addCleanup(child.close)
        return child

    def channel(self, child, **options):
        channel = grpc.insecure_channel(child.target, options=list(options.items()))
        self.addCleanup(channel.close)
        return channel

    def health(self, channel, service):
        check = channel.unary_unary(HEALTH_CHECK, request_serializer=identity, response_deserializer=identity)
        return check(health_pb2.HealthCheckRequest(service=service).SerializeToString(), timeout=WAIT)

    def test_health_answers_serving_for_the_server_and_the_ten_services_from_the_first_request(self):
        child = self.child()
        body = os.path.join(os.path.dirname(child.path), "empty.grpc")
        with open(body, "wb") as f:
            f.write(b"\x00\x00\x00\x00\x00")
        out = os.path.join(os.path.dirname(child.path), "o")
        heads = os.path.join(os.path.dirname(child.path), "h")
        subprocess.run(["curl", "-sS", "--http2-prior-knowledge", "--unix-socket", child.path,
                        "-H", "content-type: application/grpc", "-H", "te: trailers", "--data-binary", "@" + body,
                        "http://r" + HEALTH_CHECK, "-o", out, "-D", heads], check=True, timeout=WAIT)
        with open(out, "rb") as f:
            self.assertEqual(f.read().hex(), "00000000020801")
        with open(heads) as f:
            self.assertIn("grpc-status: 0", f.read())
        code, err = child.close()
        self.assertEqual((code, err), (0, ""))

        channel = self.channel(self.child())
        for service in DRIVER_SERVICES:
            with self.subTest(service=service):
                self.assertEqual(self.health(channel, service), bytes.fromhex("0801"))
        with self.assertRaises(grpc.RpcError) as caught:
            self.health(channel, "kiv.api.daemon.v1.HealthService")
        self.assertEqual(caught.exception.code(), grpc.StatusCode.NOT_FOUND)
        daemon_health = channel.unary_unary("/kiv.api.daemon.v1.HealthService/Check", request_serializer=identity,
                                            response_deserializer=identity)
        with self.assertRaises(grpc.RpcError) as caught:
            daemon_health(b"", timeout=WAIT)
        self.assertEqual(caught.exception.code(), grpc.StatusCode.UNIMPLEMENTED)

        watch = channel.unary_stream("/grpc.health.v1.Health/Watch", request_serializer=identity,
                                     response_deserializer=health_pb2.HealthCheckResponse.FromString)
        stream = watch(health_pb2.HealthCheckRequest(service="").SerializeToString(), timeout=WAIT)
        self.assertEqual(next(stream).status, health_pb2.HealthCheckResponse.SERVING)
        stream.cancel()

    def test_the_variable_may_carry_a_sign_or_leading_zeros(self):
        for value in ("+3", "003"):
            with self.subTest(value=value):
                child = RunnerChild(dict(os.environ, KIV_RUNNER_IPC_FD=value))
                with grpc.insecure_channel(child.target) as channel:
                    self.assertEqual(self.health(channel, ""), bytes.fromhex("0801"))
                self.assertEqual(child.close(), (0, ""))

    def test_reflection_lists_the_driver_services_and_their_files_load_into_a_pool(self):
        channel = self.channel(self.child())
        info = channel.stream_stream("/grpc.reflection.v1.ServerReflection/ServerReflectionInfo",
                                     request_serializer=reflection_pb2.ServerReflectionRequest.SerializeToString,
                                     response_deserializer=reflection_pb2.ServerReflectionResponse.FromString)
        requests = [reflection_pb2.ServerReflectionRequest(list_services=""),
                    reflection_pb2.ServerReflectionRequest(file_containing_symbol="kiv.api.driver.v1.InputService")]
        listed, files = list(info(iter(requests), timeout=WAIT))
        self.assertEqual([s.name for s in listed.list_services_response.service],
                         ["grpc.reflection.v1.ServerReflection"] + sorted(DRIVER_SERVICES))
        pool = descriptor_pool.DescriptorPool()
        pending = [descriptor_pb2.FileDescriptorProto.FromString(encoded)
                   for encoded in files.file_descriptor_response.file_descriptor_proto]
        added = set()
        while pending:  # each file after the files it imports
            ready = next(f for f in pending if all(d in added for d in f.dependency))
            pool.Add(ready)
            added.add(ready.name)
            pending.remove(ready)
        service = pool.FindServiceByName("kiv.api.driver.v1.InputService")
        self.assertIn("MoveMouse", [method.name for method in service.methods])

    def test_an_oversized_request_fails_alone_and_the_connection_goes_on(self):
        channel = self.channel(self.child(), **{"grpc.max_send_message_length": -1})
        list_displays = channel.unary_unary("/kiv.api.driver.v1.DisplayService/ListDisplays",
                                            request_serializer=identity, response_deserializer=identity)
        # One unknown length-delimited field making 4,194,305 bytes.
        payload = b"\x7a" + _varint(4194300) + b"x" * 4194300
        self.assertEqual(len(payload), 4194305)
        with self.assertRaises(grpc.RpcError) as caught:
            list_displays(payload, timeout=WAIT)
        self.assertEqual(caught.exception.code(), grpc.StatusCode.OUT_OF_RANGE)
        self.assertEqual(caught.exception.details(),
                         "Error, decoded message length too large: found 4194305 bytes, the limit is: 4194304 bytes")
        self.assertEqual(self.health(channel, ""), bytes.fromhex("0801"))

        twenty = 20 * 1024 * 1024
        recognize = channel.unary_unary("/kiv.api.driver.v1.TextRecognitionService/RecognizeText",
                                        request_serializer=identity, response_deserializer=identity)
        big = text_recognition_pb2.RecognizeTextRequest(custom_words=["x" * twenty]).SerializeToString()
        with self.assertRaises(grpc.RpcError) as caught:
            recognize(big, timeout=WAIT)
        self.assertEqual((caught.exception.code(), caught.exception.details()),
                         (grpc.StatusCode.INVALID_ARGUMENT, "capture is required"))
        for path in ("/kiv.api.driver.v1.CaptureService/CaptureDisplay",
                     "/kiv.api.driver.macos.v1.PermissionService/ProbePermissions"):
            with self.subTest(path=path):
                call = channel.unary_unary(path, request_serializer=identity, response_deserializer=identity)
                with self.assertRaises(grpc.RpcError) as caught:
                    call(big, timeout=WAIT)
                self.assertEqual(caught.exception.code(), grpc.StatusCode.OUT_OF_RANGE)

    def test_the_serving_child_maps_the_network_module_and_ends_quietly_with_the_connection(self):
        child = self.child()
        channel = self.channel(child)
        self.assertEqual(self.health(channel, ""), bytes.fromhex("0801"))
        module = os.path.realpath(os.path.join(os.path.dirname(kiv_bin()), "..", "lib", "kiv", "libkiv-network.so"))
        self.assertIn(module, child.maps())
        self.assertEqual(child.close(), (0, ""))


class ControlPlaneTest(unittest.TestCase):
    """The control plane's own start, health check and stop of a child."""

    def test_the_control_plane_finds_it_ready_calls_it_and_stops_it(self):
        harness = os.environ.get("KIV_CONTROL_HARNESS")
        if not harness:
            self.skipTest("kiv-control-harness is not part of this build")
        with tempfile.TemporaryDirectory() as folder:
            manifest = os.path.join(folder, "m.json")
            with open(manifest, "w") as f:
                json.dump({"runner_class": "kiv.test.local", "runtime": {"type": "executable", "config": {
                    "executable": kiv_bin(), "arguments": ["__kiv-internal-runner", "local-driver"]}}}, f)
            requests = [{"op": "create_run", "id": 1}, {"op": "create_runner", "id": 2,
                                                         "runner_class": "kiv.test.local", "lifecycle": 3}]
            process = subprocess.Popen([harness, "--runner-provider", manifest, "--parent-endpoint",
                                        "unix://" + os.path.join(folder, "p.sock")], stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=base_env(),
                                       cwd=folder)
            answers = {}

            def ask(request):
                process.stdin.write(json.dumps(request) + "\n")
                process.stdin.flush()
                while request["id"] not in answers:
                    line = json.loads(process.stdout.readline())
                    answers[line.get("id")] = line
                return answers[request["id"]]

            try:
                run = ask(requests[0])["ok"]["id"]
                runner = ask(requests[1])["ok"]
                self.assertEqual(runner["phase"], 2)  # ready: its health check answered
                permit = ask({"op": "admit", "id": 3, "runner_class": "kiv.test.local", "run_id": run})["ok"]
                self.assertEqual(ask({"op": "call_health", "id": 4, "permit": permit["permit"]})["ok"], 1)
                ask({"op": "release", "id": 5, "permit": permit["permit"]})
                self.assertIn("ok", ask({"op": "delete_runner", "id": 6, "runner_id": runner["id"]}))
                # Its connection closed, it ended and was reaped.
                wait_until(lambda: not os.path.exists(f"/proc/{runner['process_id']}"), "the child to end")
            finally:
                process.stdin.close()
                process.wait(timeout=WAIT)
                err = process.stderr.read()
                process.stdout.close()
                process.stderr.close()
            # The child's standard error is the harness's: the child said nothing.
            self.assertNotIn("KIV local driver Runner failed", err)


def _varint(value):
    out = b""
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out += bytes([byte | 0x80])
        else:
            return out + bytes([byte])


if __name__ == "__main__":
    unittest.main()
