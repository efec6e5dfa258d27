"""`kiv-http-probe forward`: calls to driver services relayed over one
HTTP/2 client session to an inherited child, compared with the same calls
made to an inherited child directly (through `pipe`)."""

import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

import grpc

from probe_support import Piped, Probe, curl_grpc, frame, identity, wait_until

from kiv.api.daemon.v1 import run_pb2
from kiv.api.driver.v1 import capture_pb2, input_pb2


class Forwarding(Probe):
    """`kiv-http-probe forward DIR`, its standard error collected as it comes."""

    def __init__(self):
        super().__init__(["forward", "$T"])
        self.address, self.socket = self.line.split(" ")
        self.errors = b""
        self._reader = threading.Thread(target=self._read_errors, daemon=True)
        self._reader.start()

    def _read_errors(self):
        for line in self.process.stderr:
            self.errors += line

    def child_pid(self):
        with open(f"/proc/{self.process.pid}/task/{self.process.pid}/children") as f:
            return int(f.read().split()[0])

    def resident_kib(self, field="VmRSS"):
        with open(f"/proc/{self.process.pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
        raise AssertionError(field + " missing")

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self._reader.join(timeout=10)
        self.process.stdout.close()
        self.process.stderr.close()
        shutil.rmtree(self.tmp, ignore_errors=True)


def outcome(call, *args, **kwargs):
    """A unary call's answer: response bytes or code, message, initial and trailing metadata."""
    try:
        response, state = call.with_call(*args, **kwargs)
        return ("ok", response, list(state.initial_metadata()), list(state.trailing_metadata()))
    except grpc.RpcError as error:
        return (error.code(), error.details(), list(error.initial_metadata()), list(error.trailing_metadata()))


def capture_request(selector):
    return capture_pb2.CaptureDisplayRequest(selector={"name": selector}).SerializeToString()


class ForwardTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.forward = Forwarding()

    @classmethod
    def tearDownClass(cls):
        cls.forward.close()

    def setUp(self):
        # The inherited server serves one connection: a pipe per test.
        self.piped = Piped()
        self.addCleanup(self.piped.close)
        self.through_forward = grpc.insecure_channel(self.forward.address)
        self.direct = grpc.insecure_channel("unix:" + self.piped.path)
        self.addCleanup(self.through_forward.close)
        self.addCleanup(self.direct.close)

    def both(self, kind, path):
        return [getattr(channel, kind)(path, request_serializer=identity, response_deserializer=identity)
                for channel in (self.through_forward, self.direct)]

    def test_unary_answers_are_the_same_as_from_the_inherited_server(self):
        cases = [
            ("/kiv.api.driver.v1.DisplayService/ListDisplays", b""),
            ("/kiv.api.driver.v1.InputService/InputKeyboard", b""),           # status with details
            ("/kiv.api.driver.macos.v1.MediaControlService/Play", b""),       # message "player é at 100%"
            ("/kiv.api.driver.v1.CaptureService/CaptureDisplay", capture_request("640x480")),
            ("/kiv.api.driver.v1.InputService/NoSuchMethod", b""),            # unknown method, trailers-only
            ("/grpc.health.v1.Health/Check", b""),
            ("/kiv.api.driver.v1.InputService/ClickScreenPoint", b"\x0a\x03\x0a\x01\xff"),  # undecodable
        ]
        for path, request in cases:
            with self.subTest(path=path):
                via, straight = self.both("unary_unary", path)
                forwarded = outcome(via, request, timeout=30)
                direct = outcome(straight, request, timeout=30)
                self.assertEqual(forwarded, direct)
        keyboard = outcome(self.both("unary_unary", "/kiv.api.driver.v1.InputService/InputKeyboard")[0], b"", timeout=30)
        self.assertEqual(keyboard[0], grpc.StatusCode.INVALID_ARGUMENT)
        self.assertEqual(dict(keyboard[3])["grpc-status-details-bin"], bytes.fromhex("1000"))
        play = outcome(self.both("unary_unary", "/kiv.api.driver.macos.v1.MediaControlService/Play")[0], b"", timeout=30)
        self.assertEqual(play[1], "player \u00e9 at 100%")

    def test_streams_are_the_same_as_from_the_inherited_server(self):
        request = input_pb2.MoveMouseRequest()
        request.plan.options.sample_rate_hz = 1000
        answers = []
        for call in self.both("unary_stream", "/kiv.api.driver.v1.InputService/MoveMouse"):
            stream = call(request.SerializeToString(), timeout=60)
            answers.append((list(stream), stream.code(), list(stream.trailing_metadata())))
        self.assertEqual(answers[0], answers[1])
        events = [input_pb2.MoveMouseStreamResponse.FromString(m).WhichOneof("event") for m in answers[0][0]]
        self.assertEqual(events, ["started"] + ["progress"] * 1000 + ["completed"])

        conversations = [
            [input_pb2.StreamMouseMotionRequest(begin={}), input_pb2.StreamMouseMotionRequest(append={"sequence": 0}),
             input_pb2.StreamMouseMotionRequest(cancel={})],
            [input_pb2.StreamMouseMotionRequest(begin={}), input_pb2.StreamMouseMotionRequest(append={"sequence": 5})],
        ]
        for messages in conversations:
            answers = []
            for call in self.both("stream_stream", "/kiv.api.driver.v1.InputService/StreamMouseMotion"):
                stream = call(iter([m.SerializeToString() for m in messages]), timeout=30)
                received = []
                try:
                    for item in stream:
                        received.append(item)
                except grpc.RpcError:
                    pass
                answers.append((received, stream.code(), stream.details()))
            self.assertEqual(answers[0], answers[1])
        self.assertEqual(answers[0][1], grpc.StatusCode.INVALID_ARGUMENT)

    def test_raw_answers_and_headers_are_relayed_unchanged(self):
        # Each connection to the inherited server needs its own pipe.
        cases = [
            ("/kiv.api.driver.v1.DisplayService/ListDisplays", frame(b"")),
            ("/kiv.api.driver.v1.InputService/InputKeyboard", frame(b"")),
            ("/kiv.api.driver.v1.InputService/PressKey/", frame(b"")),
            ("/kiv.api.driver.v1.DisplayService/ListDisplays", b""),  # missing message
        ]
        for path, body in cases:
            with self.subTest(path=path):
                piped = Piped()
                try:
                    direct = curl_grpc("http://r" + path, body, ["--unix-socket", piped.path])
                finally:
                    piped.close()
                forwarded = curl_grpc("http://" + self.forward.address + path, body)
                self.assertEqual(forwarded, direct)

    def test_daemon_services_stay_local_and_http1_callers_are_relayed(self):
        call = self.through_forward.unary_unary("/kiv.api.daemon.v1.RunService/GetRun",
                                                request_serializer=run_pb2.GetRunRequest.SerializeToString,
                                                response_deserializer=run_pb2.GetRunResponse.FromString)
        self.assertEqual(call(run_pb2.GetRunRequest(run={"run_id": "r-7"}), timeout=30).run.ref.run_id, "r-7")
        over_http2 = curl_grpc("http://" + self.forward.address + "/kiv.api.driver.v1.DisplayService/ListDisplays",
                               frame(b""))
        status, headers, trailers, body = curl_grpc(
            "http://" + self.forward.address + "/kiv.api.driver.v1.DisplayService/ListDisplays", frame(b""),
            http2=False)
        self.assertTrue(status.startswith("HTTP/1.1 200"), status)
        self.assertEqual(body, over_http2[3])
        self.assertIn(("grpc-status", "0"), [(k.lower(), v) for k, v in trailers])

    def test_a_cancelled_call_is_cancelled_in_the_backend(self):
        # Connected first, and a deadline long enough for the call to reach the fake.
        warm = self.both("unary_unary", "/kiv.api.driver.v1.DisplayService/ListDisplays")[0]
        self.assertEqual(outcome(warm, b"", timeout=30)[0], "ok")
        pause = self.through_forward.unary_unary("/kiv.api.driver.macos.v1.MediaControlService/Pause",
                                                 request_serializer=identity, response_deserializer=identity)
        with self.assertRaises(grpc.RpcError) as caught:
            pause(b"", timeout=1)
        self.assertEqual(caught.exception.code(), grpc.StatusCode.DEADLINE_EXCEEDED)
        self.assertTrue(wait_until(lambda: b"Pause cancelled" in self.forward.errors, timeout=30),
                        self.forward.errors)
        # The session goes on.
        call = self.both("unary_unary", "/kiv.api.driver.v1.DisplayService/ListDisplays")[0]
        self.assertEqual(outcome(call, b"", timeout=30)[0], "ok")


class BackendFailureTest(unittest.TestCase):
    def test_killing_the_backend_fails_the_stream_and_the_next_call(self):
        forward = Forwarding()
        try:
            with grpc.insecure_channel(forward.address) as channel:
                move = channel.unary_stream("/kiv.api.driver.v1.InputService/MoveMouse",
                                            request_serializer=input_pb2.MoveMouseRequest.SerializeToString,
                                            response_deserializer=input_pb2.MoveMouseStreamResponse.FromString)
                request = input_pb2.MoveMouseRequest()
                request.plan.options.sample_rate_hz = 1_000_000
                stream = move(request, timeout=120)
                first = next(stream)
                self.assertEqual(first.WhichOneof("event"), "started")
                next(stream)
                os.kill(forward.child_pid(), signal.SIGKILL)
                with self.assertRaises(grpc.RpcError) as caught:
                    for _ in stream:
                        pass
                self.assertNotEqual(caught.exception.code(), grpc.StatusCode.OK)

                displays = channel.unary_unary("/kiv.api.driver.v1.DisplayService/ListDisplays",
                                               request_serializer=identity, response_deserializer=identity)
                with self.assertRaises(grpc.RpcError) as caught:
                    displays(b"", timeout=30)
                self.assertEqual(caught.exception.code(), grpc.StatusCode.UNAVAILABLE)
                self.assertTrue(caught.exception.details().startswith("Runner transport failed: "),
                                caught.exception.details())
                # The daemon's own services still answer.
                get_run = channel.unary_unary("/kiv.api.daemon.v1.RunService/GetRun",
                                              request_serializer=identity, response_deserializer=identity)
                get_run(run_pb2.GetRunRequest(run={"run_id": "r"}).SerializeToString(), timeout=30)
            self.assertEqual(forward.stop(), 0)
        finally:
            forward.close()


class StalledBackendTest(unittest.TestCase):
    def test_sigterm_ends_the_drain_and_kills_a_stalled_backend(self):
        forward = Forwarding()
        child = forward.child_pid()
        try:
            os.kill(child, signal.SIGSTOP)
            with grpc.insecure_channel(forward.address) as channel:
                displays = channel.unary_unary("/kiv.api.driver.v1.DisplayService/ListDisplays",
                                               request_serializer=identity, response_deserializer=identity)
                pending = displays.future(b"", timeout=300)
                self.assertEqual(forward.stop(timeout=120), 0)
                self.assertIsNotNone(pending.exception(timeout=60))
            # Killed and reaped by the probe: nothing is left of it.
            self.assertFalse(os.path.exists(f"/proc/{child}"))
        finally:
            if os.path.exists(f"/proc/{child}"):
                os.kill(child, signal.SIGKILL)
            forward.close()


class LargeRelayTest(unittest.TestCase):
    def test_a_512_mib_answer_to_a_slow_reader_keeps_the_relay_small(self):
        forward = Forwarding()
        try:
            # Warm up the paths the big call takes, then take the level.
            curl_grpc("http://" + forward.address + "/kiv.api.driver.v1.CaptureService/CaptureDisplay",
                      frame(capture_request("64x64")))
            before = forward.resident_kib()
            with tempfile.TemporaryDirectory() as tmp:
                request = os.path.join(tmp, "request")
                with open(request, "wb") as f:
                    f.write(frame(capture_request("16384x8192")))
                head = os.path.join(tmp, "h")
                peak = before
                done = subprocess.Popen(
                    ["curl", "-sS", "--http2-prior-knowledge", "--limit-rate", "64M", "-D", head, "-o", "/dev/null",
                     "-w", "%{size_download}", "-H", "content-type: application/grpc", "-H", "te: trailers",
                     "--data-binary", "@" + request,
                     "http://" + forward.address + "/kiv.api.driver.v1.CaptureService/CaptureDisplay"],
                    stdout=subprocess.PIPE)
                while done.poll() is None:
                    peak = max(peak, forward.resident_kib())
                    time.sleep(0.05)
                size = int(done.stdout.read())
                done.stdout.close()
                with open(head, "rb") as f:
                    fields = f.read().decode("latin-1")
            self.assertEqual(done.returncode, 0)
            self.assertIn("grpc-status: 0", fields)
            self.assertGreater(size, 16384 * 8192 * 4)
            peak = max(peak, forward.resident_kib("VmHWM"))
            self.assertLess(peak - before, 64 * 1024, f"resident {before} KiB before, {peak} KiB at the peak")
        finally:
            forward.close()


if __name__ == "__main__":
    unittest.main()
