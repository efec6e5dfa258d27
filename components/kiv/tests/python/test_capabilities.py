"""Capability operations against a fake daemon's scripted driver answers."""

import hashlib
import json
import os
import tempfile
import unittest

import grpc

from kiv.api.driver.v1 import capture_pb2, display_pb2, geometry_pb2, input_pb2, overlay_pb2  # noqa: F401
from kiv.api.driver.v1 import text_recognition_pb2, window_pb2
from kiv.api.driver.macos.v1 import application_pb2, media_control_pb2, permission_pb2
from kiv.api.image.v1 import image_pb2
from google.protobuf import duration_pb2
from peers import FakeDaemon, Failure, probe

ROUTE = ["--runner-class", "kiv.core.local", "--device-id", "D", "--run-id", "R"]
RECT = geometry_pb2.ScreenRect(x=0, y=0, width=10, height=10)


def window(window_id="w1", frame=True):
    message = window_pb2.Window(ref=window_pb2.WindowRef(window_id=window_id), title="T")
    if frame:
        message.frame.CopyFrom(RECT)
    return message


def display():
    return display_pb2.Display(display_id="1", frame=RECT, scale_factor=1, primary=True)


def action(selected=input_pb2.INPUT_DELIVERY_PATH_WINDOW_TARGETED_MOUSE):
    return input_pb2.InputActionResult(
        selected_path=selected,
        attempts=[input_pb2.InputAttempt(path=selected, succeeded=True)] if selected else [],
        mouse_disturbance=1, focus_disturbance=1, clipboard_disturbance=1)


def frame(width, height, data):
    return capture_pb2.CapturedFrame(image=image_pb2.RgbaFrame(width=width, height=height, data=data),
                                     bounds=RECT, scale_factor=1, backend="fake")


class CapabilityTest(unittest.TestCase):
    def setUp(self):
        self.daemon = FakeDaemon()
        self.addCleanup(self.daemon.close)
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def call(self, operation, argument=None):
        args = ["--endpoint", self.daemon.endpoint, *ROUTE, operation]
        if argument is not None:
            path = os.path.join(self.folder.name, "argument.json")
            with open(path, "w", encoding="utf-8") as file:
                json.dump(argument, file)
            args.append("@" + path)
        return probe(*args)

    def assert_fails(self, expected, operation, argument=None):
        code, _, err = self.call(operation, argument)
        self.assertEqual((code, err), (1, expected + "\n"))

    def test_routed_calls_carry_route_metadata(self):
        self.daemon.script["ListDisplays"] = display_pb2.ListDisplaysResponse(displays=[display()])
        code, out, err = self.call("displays.list")
        self.assertEqual(code, 0, err)
        self.assertEqual(json.loads(out)["displays"][0]["id"], "1")
        call = self.daemon.last("ListDisplays")
        self.assertEqual([call.header(k) for k in ("kiv-device-id", "kiv-run-id", "kiv-runner-class")],
                         ["D", "R", "kiv.core.local"])

    def test_query_answers(self):
        self.daemon.script["ListWindows"] = window_pb2.ListWindowsResponse(windows=[window(), window(frame=False)])
        self.assert_fails("Runner response is invalid: Window omitted its screen frame", "windows.list")
        self.daemon.script["ResolveWindow"] = window_pb2.ResolveWindowResponse(window=window(window_id=""))
        self.assert_fails("Runner response is invalid: ResolveWindow response omitted WindowRef",
                          "windows.resolve", {"app": {"frontmost": True}, "main_visible": True})
        self.daemon.script["FindDisplayText"] = text_recognition_pb2.FindDisplayTextResponse()
        self.assert_fails("Runner response is invalid: FindDisplayText response omitted Display",
                          "displays.find-text", {"query": "x"})

    def test_find_text_requests(self):
        self.daemon.script["FindDisplayText"] = text_recognition_pb2.FindDisplayTextResponse(
            display=display(), capture=frame(1, 1, b"\x00" * 4))
        cases = [({}, None), ({"selector": {"id": "7"}}, "display"), ({"selector": {"name": "DP-1"}}, "name")]
        for argument, which in cases:
            with self.subTest(argument=argument):
                code, out, err = self.call("displays.find-text", {"query": "OK", **argument})
                self.assertEqual(code, 0, err)
                self.assertEqual(json.loads(out)["matches"], {"matches": []})
                request = self.daemon.last("FindDisplayText").request
                self.assertEqual(request.HasField("selector"), which is not None)
                if which:
                    self.assertEqual(request.selector.WhichOneof("selector"), which)
                self.assertEqual(request.display_id if False else request.selector.display.display_id,
                                 "7" if which == "display" else "")
                self.assertFalse(request.HasField("region"))
                self.assertEqual((list(request.custom_words), list(request.recognition_languages)), ([], []))

    def test_clicks(self):
        self.assert_fails("Runner request is invalid: repeated click interval must be positive", "window.click",
                          {"window_id": "w1", "click": {"kind": "double", "interval": {"secs": 0}}})
        self.assertEqual(self.daemon.methods(), [])
        self.daemon.script["ClickWindowPoint"] = input_pb2.ClickWindowPointResponse()
        self.assert_fails("Runner response is invalid: ClickWindowPoint response omitted WindowPoint",
                          "window.click", {"window_id": "w1"})
        self.daemon.script["ClickScreenPoint"] = input_pb2.ClickScreenPointResponse(
            point=geometry_pb2.ScreenPoint(x=1, y=2), action=action(0))
        self.assert_fails("Runner response is invalid: InputDeliveryPath was unspecified",
                          "input.click-screen-point", {"point": {"x": 1, "y": 2}})
        self.daemon.script["ClickWindowPoint"] = input_pb2.ClickWindowPointResponse(
            window=window(), point=geometry_pb2.WindowPoint(x=7, y=8), action=action())
        code, out, err = self.call("window.click", {"window_id": "w1", "point": {"x": 1, "y": 2}})
        self.assertEqual(code, 0, err)
        self.assertEqual(json.loads(out)["point"], {"x": 7, "y": 8})
        request = self.daemon.last("ClickWindowPoint").request
        self.assertEqual(request.window, window_pb2.WindowRef(window_id="w1"))
        # Answers missing a part, each refused by name.
        cases = [
            ("ClickWindowPoint", input_pb2.ClickWindowPointResponse(point=geometry_pb2.WindowPoint(x=7, y=8),
                                                                     action=action()),
             "window.click", {"window_id": "w1"}, "ClickWindowPoint response omitted Window"),
            ("ClickWindowPoint", input_pb2.ClickWindowPointResponse(window=window(frame=False),
                                                                     point=geometry_pb2.WindowPoint(x=7, y=8),
                                                                     action=action()),
             "window.click", {"window_id": "w1"}, "Window omitted its screen frame"),
            ("ClickScreenPoint", input_pb2.ClickScreenPointResponse(point=geometry_pb2.ScreenPoint(x=1, y=2)),
             "input.click-screen-point", {"point": {"x": 1, "y": 2}},
             "ClickScreenPoint response omitted InputActionResult"),
        ]
        for method, answer, operation, argument, message in cases:
            with self.subTest(message=message):
                self.daemon.script[method] = answer
                self.assert_fails("Runner response is invalid: " + message, operation, argument)

    def test_captures(self):
        pixels = bytes(range(256)) * (1920 * 1080 * 4 // 256)
        self.daemon.script["CaptureDisplay"] = capture_pb2.CaptureDisplayResponse(
            display=display(), capture=frame(1920, 1080, pixels))
        code, out, err = self.call("displays.capture")
        self.assertEqual(code, 0, err)
        self.assertEqual(json.loads(out)["capture"]["sha256"], hashlib.sha256(pixels).hexdigest())
        self.assertFalse(self.daemon.last("CaptureDisplay").request.HasField("selector"))
        self.daemon.script["CaptureDisplay"] = capture_pb2.CaptureDisplayResponse(
            display=display(), capture=frame(2, 2, b"\x00" * 15))
        self.assert_fails("Runner response is invalid: CapturedFrame contains malformed RGBA8 data", "displays.capture")
        self.daemon.script["CaptureDisplay"] = capture_pb2.CaptureDisplayResponse(capture=frame(1, 1, b"\x00" * 4))
        self.assert_fails("Runner response is invalid: CaptureDisplay response omitted Display", "displays.capture")
        # A region capture sends the region and the selector; a window
        # capture sends only the window's ID.
        self.daemon.script["CaptureRegion"] = capture_pb2.CaptureRegionResponse(
            display=display(), capture=frame(1, 1, b"\x00" * 4))
        code, _, err = self.call("displays.capture-region",
                                 {"selector": {"id": "7"}, "region": {"x": 1, "y": 2, "width": 3, "height": 4}})
        self.assertEqual(code, 0, err)
        request = self.daemon.last("CaptureRegion").request
        self.assertEqual((request.region, request.selector.display.display_id),
                         (geometry_pb2.ScreenRect(x=1, y=2, width=3, height=4), "7"))
        self.daemon.script["CaptureWindow"] = capture_pb2.CaptureWindowResponse(
            window=window(), capture=frame(1, 1, b"\x00" * 4))
        code, _, err = self.call("window.capture", {"window_id": "w1"})
        self.assertEqual(code, 0, err)
        self.assertEqual(self.daemon.last("CaptureWindow").request,
                         capture_pb2.CaptureWindowRequest(window=window_pb2.WindowRef(window_id="w1")))

    def test_keyboard_failures(self):
        progress = input_pb2.KeyboardInputProgress(action_index=1, completed=[action()], completed_presses=2)
        inputs = {"inputs": [{"press": {"keys": ["a"]}}, {"press": {"keys": ["b"]}}]}
        self.daemon.script["InputKeyboard"] = Failure(grpc.StatusCode.ABORTED, "boom", progress.SerializeToString())
        code, _, err = self.call("input.keyboard", inputs)
        lines = err.splitlines()
        self.assertEqual(lines[0], "InputKeyboard failed: code: 'The operation was aborted', message: \"boom\"")
        reported = json.loads(lines[1].removeprefix("progress: "))
        self.assertEqual((reported["action_index"], len(reported["completed"]), reported["completed_presses"]),
                         (1, 1, 2))
        self.daemon.script["InputKeyboard"] = Failure(grpc.StatusCode.ABORTED, "boom")
        self.assert_fails("Runner capability RPC failed: code: 'The operation was aborted', message: \"boom\"",
                          "input.keyboard", inputs)
        self.daemon.script["InputKeyboard"] = Failure(
            grpc.StatusCode.ABORTED, "boom", input_pb2.KeyboardInputProgress(completed_presses=2).SerializeToString())
        self.assert_fails("Runner response is invalid: KeyboardInputProgress omitted action_index",
                          "input.keyboard", inputs)

    def test_keyboard_answers_and_request_range(self):
        self.daemon.script["InputKeyboard"] = input_pb2.InputKeyboardResponse(actions=[action()])
        self.assert_fails("Runner response is invalid: InputKeyboard dry-run returned delivery evidence",
                          "input.keyboard", {"inputs": [{"press": {"keys": ["a"]}}], "dry_run": True})
        self.daemon.script["InputKeyboard"] = input_pb2.InputKeyboardResponse(actions=[action(), action()])
        self.assert_fails("Runner response is invalid: InputKeyboard omitted action results", "input.keyboard",
                          {"inputs": [{"press": {"keys": ["a"]}}] * 3})
        calls = len(self.daemon.methods())
        self.assert_fails("Runner request is invalid: duration exceeds the protocol range", "input.keyboard",
                          {"inputs": [{"press": {"keys": ["a"]}}, {"type_text": {"text": "x", "settle": {"secs": 2**63}}}]})
        self.assertEqual(len(self.daemon.methods()), calls)

    def test_mouse_stream(self):
        started = input_pb2.MoveMouseStreamResponse(started=input_pb2.MouseMotionStarted(
            resolved_start=geometry_pb2.ScreenPoint(x=1, y=1), planned_sample_count=3,
            duration=duration_pb2.Duration(seconds=0, nanos=1_500_000_000)))
        progress = [input_pb2.MoveMouseStreamResponse(progress=input_pb2.MouseMotionProgress(
            sample_index=i, point=geometry_pb2.ScreenPoint(x=i, y=i),
            scheduled_elapsed=duration_pb2.Duration(nanos=i))) for i in range(3)]
        completed = input_pb2.MoveMouseStreamResponse(completed=input_pb2.MouseMotionCompleted(
            point=geometry_pb2.ScreenPoint(x=3, y=3), action=action()))
        self.daemon.script["MoveMouse"] = [started, *progress, completed]
        code, out, err = self.call("input.move-mouse", {"duration": {"secs": 1}})
        self.assertEqual(code, 0, err)
        events = json.loads(out)
        self.assertEqual([next(iter(e)) for e in events], ["started", "progress", "progress", "progress", "completed"])
        self.assertEqual(events[0]["started"]["duration"], {"secs": 1, "nanos": 500_000_000})
        self.daemon.script["MoveMouse"] = [started, *progress]
        code, out, err = self.call("input.move-mouse", {})
        self.assertEqual((code, len(json.loads(out))), (0, 4), err)
        started.started.duration.CopyFrom(duration_pb2.Duration(seconds=-1))
        self.daemon.script["MoveMouse"] = [started]
        self.assert_fails("Runner response is invalid: mouse duration returned an invalid duration",
                          "input.move-mouse", {})

    def test_overlay_svg_limit(self):
        def layers(size):
            return {"layers": [{"cursor": {"svg": "x" * size}}, {"status": {"text": "s"}}]}
        self.assert_fails("Runner request is invalid: cursor SVG exceeds 256 KiB", "overlay.show", layers(262_145))
        self.assertEqual(self.daemon.methods(), [])
        code, _, err = self.call("overlay.show", layers(262_144))
        self.assertEqual(code, 0, err)
        request = self.daemon.last("ShowOverlay").request
        self.assertEqual(len(request.overlay.layers[0].cursor.image.svg), 262_144)
        self.assertEqual(request.options.motion.easing, overlay_pb2.EASING_EASE_IN_OUT_EXPO)

    def test_macos_operations(self):
        self.daemon.script["ActivateBundleId"] = application_pb2.ActivateBundleIdResponse(requested_bundle_id="a.b")
        self.assert_fails("Runner response is invalid: ActivateBundleId response omitted verification",
                          "applications.activate-bundle-id", {"bundle_id": "a.b"})
        self.assertTrue(self.daemon.last("ActivateBundleId").request.HasField("settle"))
        self.daemon.script["Play"] = media_control_pb2.PlayResponse()
        self.assert_fails("Runner response is invalid: media control response omitted outcome", "media.play")
        state = media_control_pb2.NowPlayingState(present=True)
        self.daemon.script["NextTrack"] = media_control_pb2.NextTrackResponse(
            outcome=media_control_pb2.MediaControlOutcome(before=state, after=state, verified=True))
        outcome = media_control_pb2.MediaControlOutcome(before=state, after=state, verified=True)
        commands = [("media.play", "Play", media_control_pb2.PlayResponse, "play"),
                    ("media.pause", "Pause", media_control_pb2.PauseResponse, "pause"),
                    ("media.toggle-play-pause", "TogglePlayPause", media_control_pb2.TogglePlayPauseResponse, "toggle"),
                    ("media.next-track", "NextTrack", media_control_pb2.NextTrackResponse, "next"),
                    ("media.previous-track", "PreviousTrack", media_control_pb2.PreviousTrackResponse, "previous")]
        for operation, method, response, command in commands:
            with self.subTest(operation=operation):
                self.daemon.script[method] = response(outcome=outcome)
                code, out, err = self.call(operation)
                self.assertEqual((code, json.loads(out)["command"] if code == 0 else err), (0, command))
        self.daemon.script["ProbePermissions"] = permission_pb2.ProbePermissionsResponse(
            screen_recording=1, screen_capture_kit=1, accessibility=0, automation_to_system_events=1)
        self.assert_fails("Runner response is invalid: ProbePermissions returned invalid accessibility status",
                          "permissions.probe")


if __name__ == "__main__":
    unittest.main()
