"""Python grpcio (Debian's python3-grpcio) against the daemon and driver
fakes, over TCP and the Unix socket."""

import time
import unittest

import grpc

from probe_support import Listening, identity

from kiv.api.daemon.v1 import run_pb2
from kiv.api.driver.macos.v1 import media_control_pb2
from kiv.api.driver.v1 import input_pb2


class GrpcioTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.probe = Listening()

    @classmethod
    def tearDownClass(cls):
        cls.probe.close()

    def channels(self):
        for target, _, _ in self.probe.targets():
            with grpc.insecure_channel(target) as channel:
                yield target, channel

    def test_unary_call_answers_the_run_asked_for(self):
        for target, channel in self.channels():
            with self.subTest(target=target):
                call = channel.unary_unary("/kiv.api.daemon.v1.RunService/GetRun",
                                           request_serializer=run_pb2.GetRunRequest.SerializeToString,
                                           response_deserializer=run_pb2.GetRunResponse.FromString)
                response = call(run_pb2.GetRunRequest(run={"run_id": "r-42"}), timeout=20)
                self.assertEqual(response.run.ref.run_id, "r-42")

    def test_keyboard_failure_carries_the_progress_in_the_details(self):
        for target, channel in self.channels():
            with self.subTest(target=target):
                call = channel.unary_unary("/kiv.api.driver.v1.InputService/InputKeyboard",
                                           request_serializer=identity, response_deserializer=identity)
                with self.assertRaises(grpc.RpcError) as caught:
                    call(b"", timeout=20)
                error = caught.exception
                self.assertEqual(error.code(), grpc.StatusCode.INVALID_ARGUMENT)
                details = dict(error.trailing_metadata())["grpc-status-details-bin"]
                self.assertEqual(details, bytes.fromhex("1000"))
                progress = input_pb2.KeyboardInputProgress.FromString(details)
                self.assertTrue(progress.HasField("action_index"))
                self.assertEqual(progress.action_index, 0)

    def test_status_message_arrives_unchanged(self):
        for target, channel in self.channels():
            with self.subTest(target=target):
                call = channel.unary_unary("/kiv.api.driver.macos.v1.MediaControlService/Play",
                                           request_serializer=identity, response_deserializer=identity)
                with self.assertRaises(grpc.RpcError) as caught:
                    call(b"", timeout=20)
                self.assertEqual(caught.exception.code(), grpc.StatusCode.FAILED_PRECONDITION)
                self.assertEqual(caught.exception.details(), "player \u00e9 at 100%")

    def test_move_mouse_streams_started_progress_completed_then_ok(self):
        for target, channel in self.channels():
            with self.subTest(target=target):
                call = channel.unary_stream("/kiv.api.driver.v1.InputService/MoveMouse",
                                            request_serializer=input_pb2.MoveMouseRequest.SerializeToString,
                                            response_deserializer=input_pb2.MoveMouseStreamResponse.FromString)
                request = input_pb2.MoveMouseRequest()
                request.plan.options.sample_rate_hz = 1000
                stream = call(request, timeout=60)
                events = [event.WhichOneof("event") for event in stream]
                self.assertEqual(events, ["started"] + ["progress"] * 1000 + ["completed"])
                self.assertEqual(stream.code(), grpc.StatusCode.OK)

    def test_stream_mouse_motion_conversation(self):
        for target, channel in self.channels():
            with self.subTest(target=target):
                call = channel.stream_stream("/kiv.api.driver.v1.InputService/StreamMouseMotion",
                                             request_serializer=input_pb2.StreamMouseMotionRequest.SerializeToString,
                                             response_deserializer=identity)
                requests = [input_pb2.StreamMouseMotionRequest(begin={}),
                            input_pb2.StreamMouseMotionRequest(append={"sequence": 0}),
                            input_pb2.StreamMouseMotionRequest(cancel={})]
                stream = call(iter(requests), timeout=20)
                answers = list(stream)
                self.assertEqual(answers[0], bytes.fromhex("0a00"))
                parsed = [input_pb2.StreamMouseMotionResponse.FromString(a).WhichOneof("event") for a in answers]
                self.assertEqual(parsed, ["accepted", "accepted", "cancelled"])
                self.assertEqual(stream.code(), grpc.StatusCode.OK)
                wrong = call(iter([input_pb2.StreamMouseMotionRequest(begin={}),
                                   input_pb2.StreamMouseMotionRequest(append={"sequence": 5})]), timeout=20)
                with self.assertRaises(grpc.RpcError) as caught:
                    list(wrong)
                self.assertEqual(caught.exception.code(), grpc.StatusCode.INVALID_ARGUMENT)

    def test_a_deadline_cancels_the_call_in_the_fake(self):
        call = self.probe_channel_call("/kiv.api.driver.macos.v1.MediaControlService/Pause")
        with self.assertRaises(grpc.RpcError) as caught:
            call(b"", timeout=0.1)
        self.assertEqual(caught.exception.code(), grpc.StatusCode.DEADLINE_EXCEEDED)

    def probe_channel_call(self, path):
        self.channel = grpc.insecure_channel(self.probe.address)
        self.addCleanup(self.channel.close)
        return self.channel.unary_unary(path, request_serializer=identity, response_deserializer=identity)

    def test_many_calls_at_once_on_one_connection_are_all_answered(self):
        with grpc.insecure_channel(self.probe.address) as channel:
            call = channel.unary_unary("/kiv.api.daemon.v1.RunService/GetRun",
                                       request_serializer=run_pb2.GetRunRequest.SerializeToString,
                                       response_deserializer=run_pb2.GetRunResponse.FromString)
            futures = [call.future(run_pb2.GetRunRequest(run={"run_id": f"r{i}"}), timeout=60) for i in range(300)]
            ids = [future.result().run.ref.run_id for future in futures]
            self.assertEqual(ids, [f"r{i}" for i in range(300)])


class HeldCallsTest(unittest.TestCase):
    def test_300_calls_at_once_are_answered_with_at_most_256_held(self):
        probe = Listening("--report")
        try:
            with grpc.insecure_channel(probe.address) as channel:
                call = channel.unary_unary("/kiv.api.daemon.v1.RunService/GetRun",
                                           request_serializer=run_pb2.GetRunRequest.SerializeToString,
                                           response_deserializer=run_pb2.GetRunResponse.FromString)
                # Each answer comes 200 ms after its call reached the fake.
                futures = [call.future(run_pb2.GetRunRequest(run={"run_id": "after-200"}), timeout=120)
                           for _ in range(300)]
                for future in futures:
                    self.assertEqual(future.result().run.ref.run_id, "after-200")
            self.assertEqual(probe.stop(), 0)
            report = dict(line.split(": ") for line in probe.process.stderr.read().decode().splitlines())
            self.assertEqual(report["GetRun calls"], "300")
            self.assertLessEqual(int(report["most GetRun calls held at once"]), 256)
            self.assertGreater(int(report["most GetRun calls held at once"]), 1)
        finally:
            probe.close()


class CancellationReportTest(unittest.TestCase):
    def test_the_fake_reports_the_cancellation_of_a_call_past_its_deadline(self):
        probe = Listening()
        try:
            with grpc.insecure_channel(probe.address) as channel:
                # Connected first, and a deadline long enough for the call to
                # reach the fake on a loaded machine: a stream reset in the
                # same read as its head never reaches a handler.
                warm = channel.unary_unary("/kiv.api.driver.v1.DisplayService/ListDisplays",
                                           request_serializer=identity, response_deserializer=identity)
                warm(b"", timeout=30)
                call = channel.unary_unary("/kiv.api.driver.macos.v1.MediaControlService/Pause",
                                           request_serializer=identity, response_deserializer=identity)
                with self.assertRaises(grpc.RpcError) as caught:
                    call(b"", timeout=1)
                self.assertEqual(caught.exception.code(), grpc.StatusCode.DEADLINE_EXCEEDED)
                # The client's reset reaches the fake after the client gave up.
                self.assertIn("Pause cancelled", probe.wait_for_stderr("Pause cancelled"))
            probe.stop()
        finally:
            probe.close()


if __name__ == "__main__":
    unittest.main()
