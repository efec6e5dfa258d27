"""Routed display, screen and window commands against the grpcio fake daemon
of the client library's tests, which also answers the driver calls a
Runner would: the answers a real Runner never gives, how often each call is
made, and an interrupt between polls."""

import json
import signal
import subprocess
import unittest

import grpc

from kivtest import kiv_bin, wait_until
from local_fake_daemon import RUN, LocalFakeDaemonTest, artifact_purposes, fd
from kiv.api.driver.v1 import capture_pb2, display_pb2, geometry_pb2, input_pb2, text_recognition_pb2, window_pb2
from kiv.api.image.v1 import image_pb2


def rect(x, y, width, height):
    return geometry_pb2.ScreenRect(x=x, y=y, width=width, height=height)


def shown_display():
    return display_pb2.Display(display_id="1", frame=rect(0, 0, 1280, 800), scale_factor=1.0, primary=True)


def frame():
    return capture_pb2.CapturedFrame(image=image_pb2.RgbaFrame(width=2, height=1, data=b"\x10" * 8),
                                     bounds=rect(0, 0, 2, 1), scale_factor=1.0, backend="fake")


def window(window_id="w1"):
    return window_pb2.Window(ref=window_pb2.WindowRef(window_id=window_id), title="HELLO", frame=rect(100, 50, 300, 200),
                             is_main=True, is_visible=True)


def match(text, x, y):
    return text_recognition_pb2.TextMatch(text=text, bounds=rect(x, y, 40, 20), confidence=0.9)


def delivered():
    path = input_pb2.INPUT_DELIVERY_PATH_NOOP
    return input_pb2.InputActionResult(selected_path=path, attempts=[input_pb2.InputAttempt(path=path, succeeded=True)],
                                       mouse_disturbance=input_pb2.DISTURBANCE_LEVEL_NONE,
                                       focus_disturbance=input_pb2.DISTURBANCE_LEVEL_NONE,
                                       clipboard_disturbance=input_pb2.DISTURBANCE_LEVEL_NONE)


class RoutedScreenAgainstAFakeDaemon(LocalFakeDaemonTest):
    def setUp(self):
        super().setUp()
        self.daemon.script["ResolveWindow"] = window_pb2.ResolveWindowResponse(window=window())
        self.work = self.root / "w"
        self.work.mkdir()

    def routed(self, *args):
        done = subprocess.run([kiv_bin(), "--run", RUN[:8], "invoke", *args, "--json"], cwd=self.work, env=self.env,
                              capture_output=True, stdin=subprocess.DEVNULL, timeout=60)
        self.assertIn(done.returncode, (0, 1), done.stderr)
        return json.loads(done.stdout)

    def failure(self, *args):
        document = self.routed(*args)
        self.assertEqual(document["status"], "failed", document)
        self.assertEqual(document["failure_details"]["code"], "command_failed")
        return document["failure_details"]["message"]

    def calls(self, method):
        return [c for c in self.daemon.calls if c.method == method]

    def artifact_purposes(self):
        return artifact_purposes(self.work)

    def test_invalid_runner_answers(self):
        self.daemon.script["CaptureDisplay"] = capture_pb2.CaptureDisplayResponse(display=shown_display())
        self.assertEqual(self.failure("display.capture"), "CaptureService/CaptureDisplay failed: Runner response is invalid: "
                                                          "CaptureDisplay response omitted CapturedFrame")
        self.assertEqual(self.artifact_purposes(), [])
        call = self.calls("CaptureDisplay")[0]
        self.assertFalse(call.request.HasField("selector"))
        self.assertEqual((call.header("kiv-run-id"), call.header("kiv-runner-class")), (RUN, "kiv.core.local"))

        self.daemon.script["ResolveWindow"] = window_pb2.ResolveWindowResponse()
        self.assertEqual(self.failure("window.findText", "HELLO"),
                         "WindowService/ResolveWindow or TextRecognitionService/FindWindowText failed: "
                         "Runner response is invalid: ResolveWindow response omitted Window")
        self.daemon.script["ResolveWindow"] = fd.Failure(grpc.StatusCode.NOT_FOUND, "no window")
        self.assertTrue(self.failure("window.waitForText", "HELLO").startswith(
            "WindowService/ResolveWindow failed: Runner capability RPC failed: "))
        self.assertEqual(self.calls("FindWindowText"), [])

    def test_a_click_answered_for_another_window_records_nothing(self):
        self.daemon.script.update({
            "FindWindowText": text_recognition_pb2.FindWindowTextResponse(window=window(), matches=[match("Continue", 110, 60)],
                                                                          capture=frame()),
            "ClickWindowPoint": lambda request: input_pb2.ClickWindowPointResponse(window=window("w2"), point=request.point,
                                                                                   action=delivered()),
        })
        self.assertEqual(self.failure("window.clickText", "Continue"), "ClickWindowPoint response changed the resolved WindowRef")
        self.assertEqual(self.artifact_purposes(), [])
        clicked = self.calls("ClickWindowPoint")[0].request
        self.assertEqual((clicked.window.window_id, clicked.point.x, clicked.point.y), ("w1", 30.0, 20.0))

    def test_waits_poll_until_a_match_or_a_failed_poll(self):
        answers = iter([text_recognition_pb2.FindDisplayTextResponse(display=shown_display(), capture=frame())] * 2
                       + [fd.Failure(grpc.StatusCode.UNAVAILABLE, "gone")])
        self.daemon.script["FindDisplayText"] = lambda request: next(answers)
        self.assertTrue(self.failure("screen.waitForText", "HELLO").startswith(
            "TextRecognitionService/FindDisplayText failed: Runner capability RPC failed: "))
        self.assertEqual(len(self.calls("FindDisplayText")), 3)
        self.assertEqual(self.calls("FindDisplayText")[0].request.query, "HELLO")

        self.daemon.calls.clear()
        self.daemon.script["FindDisplayText"] = text_recognition_pb2.FindDisplayTextResponse(
            display=shown_display(), matches=[match("HELLO", 10, 10)], capture=frame())
        self.assertEqual(self.routed("screen.waitForText", "HELLO")["status"], "completed")
        self.assertEqual(len(self.calls("FindDisplayText")), 1)

        self.daemon.calls.clear()
        empty = text_recognition_pb2.FindWindowTextResponse(window=window(), capture=frame())
        found = text_recognition_pb2.FindWindowTextResponse(window=window(), matches=[match("HELLO", 110, 60)],
                                                            capture=frame())
        answers = iter([empty, empty, empty, found])
        self.daemon.script["FindWindowText"] = lambda request: next(answers)
        document = self.routed("window.waitForText", "HELLO")
        self.assertEqual(document["status"], "completed", document)
        self.assertEqual(len(self.calls("ResolveWindow")), 1)
        self.assertEqual([c.request.window.window_id for c in self.calls("FindWindowText")], ["w1"] * 4)

    def test_an_interrupt_between_polls_cancels_the_wait(self):
        self.daemon.script["FindDisplayText"] = text_recognition_pb2.FindDisplayTextResponse(
            display=shown_display(), capture=frame())
        proc = subprocess.Popen([kiv_bin(), "--device-id", "0a1b", "invoke", "screen.waitForText", "Zzyzx", "--json"],
                                cwd=self.work, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                stdin=subprocess.DEVNULL)
        try:
            wait_until(lambda: self.calls("FindDisplayText"), "the first poll")
            proc.send_signal(signal.SIGINT)
            out, err = proc.communicate(timeout=60)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.communicate()
        self.assertEqual(proc.returncode, 1, err)
        self.assertEqual(json.loads(out)["failure_details"]["message"], "invoke cancelled")
        self.assertEqual([c.request.outcome for c in self.calls("StopRun")], [2])


if __name__ == "__main__":
    unittest.main()
