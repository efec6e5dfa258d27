"""Routed pointer, keyboard, focus, application, permission, overlay and
media commands against the grpcio fake daemon, which stands in for the Run's
Runner too: what each command sends, and the answers a real Runner never
gives ("Runner response is invalid: ...")."""

import json
import subprocess
import unittest

import grpc
from google.protobuf import duration_pb2

from kivtest import kiv_bin
from local_fake_daemon import RUN, LocalFakeDaemonTest, artifact_purposes, fd
from kiv.api.driver.macos.v1 import accessibility_pb2, application_pb2, media_control_pb2, permission_pb2
from kiv.api.driver.v1 import geometry_pb2, input_pb2, overlay_pb2, window_pb2

# The daemon calls of the selection and the route; the rest are the Runner's.
DAEMON = {"ListDevices", "ListRuns", "GetRun"}
THREE = json.dumps([{"kind": "type_text", "text": "ab"}, {"kind": "press", "keys": ["Return"]},
                    {"kind": "paste_text", "text": "cd"}])


def action(path=input_pb2.INPUT_DELIVERY_PATH_FOREGROUND_SYSTEM_EVENTS):
    return input_pb2.InputActionResult(
        selected_path=path, attempts=[input_pb2.InputAttempt(path=path, succeeded=True)],
        mouse_disturbance=input_pb2.DISTURBANCE_LEVEL_NONE, focus_disturbance=input_pb2.DISTURBANCE_LEVEL_NONE,
        clipboard_disturbance=input_pb2.DISTURBANCE_LEVEL_NONE)


def window(window_id, x=0, y=0):
    return window_pb2.Window(ref=window_pb2.WindowRef(window_id=window_id), title="T", process_id=7,
                             frame=geometry_pb2.ScreenRect(x=x, y=y, width=200, height=100))


def point(x, y):
    return geometry_pb2.ScreenPoint(x=x, y=y)


def state(**fields):
    return media_control_pb2.NowPlayingState(present=True, title="Song", **fields)


def outcome(**fields):
    return media_control_pb2.MediaControlOutcome(**fields)


class RoutedInputAgainstAFakeDaemon(LocalFakeDaemonTest):
    def setUp(self):
        super().setUp()
        self.folders = 0

    def routed(self, *words):
        """`kiv --run RUN invoke <words> --json` in a fresh folder: the exit
        code, the document and the purposes of the artifacts it recorded."""
        self.folders += 1
        folder = self.root / f"w{self.folders}"
        folder.mkdir()
        before = len(self.daemon.calls)
        result = subprocess.run([kiv_bin(), "--run", RUN[:8], "invoke", *words, "--json"], cwd=folder, env=self.env,
                                capture_output=True, stdin=subprocess.DEVNULL, timeout=120)
        self.sent = self.daemon.calls[before:]
        document = json.loads(result.stdout) if result.stdout else None
        return result.returncode, document, artifact_purposes(folder)

    def driver_calls(self):
        return [c.method for c in self.sent if c.method not in DAEMON]

    def request(self, method):
        found = [c.request for c in self.sent if c.method == method]
        self.assertEqual(len(found), 1, [c.method for c in self.sent])
        return found[0]

    def assert_failure(self, outcome, code, message, prefix=False):
        returncode, document, purposes = outcome
        self.assertEqual(returncode, 1, document)
        details = document["failure_details"]
        self.assertEqual(details["code"], code)
        if prefix:
            self.assertTrue(details["message"].startswith(message), details["message"])
        else:
            self.assertEqual(details["message"], message)
        self.assertEqual(purposes, [])
        return details

    # -- pointer -------------------------------------------------------------

    def test_click_point_failures_before_any_click(self):
        self.daemon.script["ListWindows"] = window_pb2.ListWindowsResponse(windows=[window("1")])
        for words, message, calls in (
                (["1.5", "0.5", "--normalized"], "input.clickPoint --normalized coordinates must be within 0..=1", []),
                (["2", "3", "--normalized"], "input.clickPoint --normalized coordinates must be within 0..=1", []),
                (["0.5", "0.5", "--normalized"],
                 "input.clickPoint --normalized is valid only relative to a window or display", []),
                (["1", "1", "--target", "window:nope"], 'input.clickPoint could not find window target "nope"',
                 ["ListWindows"]),
                (["1", "1", "--target", "display:nope"], 'input.clickPoint could not find display target "nope"',
                 ["ListDisplays"])):
            with self.subTest(words=words):
                self.assert_failure(self.routed("input.clickPoint", *words), "command_failed", message)
                self.assertEqual(self.driver_calls(), calls)

    def test_a_window_click_reports_where_the_runner_found_the_window(self):
        self.daemon.script["ListWindows"] = window_pb2.ListWindowsResponse(windows=[window("1"), window("2", 10, 20)])
        self.daemon.script["ClickWindowPoint"] = lambda request: input_pb2.ClickWindowPointResponse(
            window=window("other", 300, 400), point=request.point, action=action())
        returncode, document, purposes = self.routed("input.clickPoint", "5", "6", "--target", "window:2")
        self.assertEqual(returncode, 0, document)
        sent = self.request("ClickWindowPoint")
        self.assertEqual(sent.window.window_id, "2")
        self.assertEqual((sent.point.x, sent.point.y), (5, 6))
        result = document["result"]
        self.assertEqual(result["relative_to"], "window")
        self.assertEqual(result["screen_point"], {"x": 305.0, "y": 406.0})
        self.assertEqual(result["window"]["frame"]["origin"], {"x": 300.0, "y": 400.0})
        self.assertEqual(purposes, ["kiv.driver.input_action_result"])
        self.assertEqual(self.driver_calls(), ["ListWindows", "ClickWindowPoint"])

    def test_move_mouse_sends_an_immediate_motion_and_reads_to_its_completion(self):
        started = input_pb2.MoveMouseStreamResponse(started=input_pb2.MouseMotionStarted(
            resolved_start=point(10, 20), planned_sample_count=1, duration=duration_pb2.Duration()))
        progress = input_pb2.MoveMouseStreamResponse(progress=input_pb2.MouseMotionProgress(
            sample_index=0, point=point(10, 20), scheduled_elapsed=duration_pb2.Duration()))
        completed = input_pb2.MoveMouseStreamResponse(completed=input_pb2.MouseMotionCompleted(
            point=point(11, 21), action=action()))
        self.daemon.script["MoveMouse"] = [started, progress, completed, started]
        returncode, document, purposes = self.routed("input.moveMouse", "10", "20")
        self.assertEqual(returncode, 0, document)
        self.assertEqual(document["result"]["point"], {"x": 11.0, "y": 21.0})
        self.assertEqual(purposes, ["kiv.driver.input_action_result"])
        plan = self.request("MoveMouse").plan
        self.assertEqual(plan.start.WhichOneof("source"), "point")
        self.assertEqual((plan.start.point.x, plan.start.point.y), (10, 20))
        self.assertEqual((plan.curve.start.x, plan.curve.start.y, len(plan.curve.segments)), (0, 0, 0))
        self.assertEqual((plan.mapping.width, plan.mapping.height), (1, 1))
        self.assertTrue(plan.options.HasField("duration"))
        self.assertEqual((plan.options.duration.seconds, plan.options.duration.nanos), (0, 0))
        self.assertEqual(plan.options.sample_rate_hz, 120)

        for stream, message in (
                ([started], "InputService/MoveMouse ended without completion evidence"),
                ([started, input_pb2.MoveMouseStreamResponse()],
                 "InputService/MoveMouse failed: Runner response is invalid: MoveMouse response omitted event"),
                ([started, fd.Failure(grpc.StatusCode.INTERNAL, "boom")],
                 "InputService/MoveMouse failed: Runner capability RPC failed: ")):
            with self.subTest(message=message):
                self.daemon.script["MoveMouse"] = stream
                self.assert_failure(self.routed("input.moveMouse", "10", "20"), "command_failed", message, prefix=True)

    # -- keyboard ------------------------------------------------------------

    def test_keyboard_requests(self):
        self.daemon.script["InputKeyboard"] = lambda request: input_pb2.InputKeyboardResponse(
            actions=[] if request.dry_run else [action()] * len(request.inputs))
        self.daemon.script["ListWindows"] = window_pb2.ListWindowsResponse(windows=[window("1"), window("2")])

        returncode, document, purposes = self.routed("input.typeText", "hello")
        self.assertEqual(returncode, 0, document)
        sent = self.request("InputKeyboard")
        self.assertEqual(sent.target.WhichOneof("recipient"), "foreground")
        self.assertTrue(sent.target.foreground)
        self.assertFalse(sent.dry_run)
        self.assertEqual(purposes, ["kiv.driver.input_action_result"])

        returncode, document, purposes = self.routed("input.key", "a", "--dry-run")
        self.assertEqual(returncode, 0, document)
        self.assertTrue(self.request("InputKeyboard").dry_run)
        self.assertEqual(purposes, [])

        returncode, document, purposes = self.routed("input.keyboard", "--actions", THREE, "--target", "window:2")
        self.assertEqual(returncode, 0, document)
        self.assertEqual(self.driver_calls(), ["ListWindows", "InputKeyboard"])
        sent = self.request("InputKeyboard")
        self.assertEqual(sent.target.window.ref.window_id, "2")
        self.assertEqual([i.WhichOneof("action") for i in sent.inputs], ["type_text", "press", "paste_text"])
        self.assertEqual(purposes, ["kiv.driver.input_action_result"] * 3)

        details = self.assert_failure(self.routed("input.typeText", "hi", "--target", "window:nope"), "not_found",
                                      "window:nope was not found")
        self.assertNotIn("keyboard_progress", details)
        self.assertEqual(self.driver_calls(), ["ListWindows"])

    def test_keyboard_failures_keep_their_codes(self):
        progress = input_pb2.KeyboardInputProgress(completed=[action()], action_index=1, completed_presses=0)
        for name, answer, code, message in (
                ("two results for three", input_pb2.InputKeyboardResponse(actions=[action(), action()]), "backend",
                 "InputService/InputKeyboard failed: Runner response is invalid: InputKeyboard omitted action results"),
                ("undecodable details", fd.Failure(grpc.StatusCode.INTERNAL, "x", details=b"\xff"), "backend",
                 "InputService/InputKeyboard failed: Runner response is invalid: invalid KeyboardInputProgress: "),
                ("unavailable", fd.Failure(grpc.StatusCode.UNAVAILABLE, "gone"), "backend",
                 "InputService/InputKeyboard failed: Runner capability RPC failed: "),
                ("progress", fd.Failure(grpc.StatusCode.INVALID_ARGUMENT, "bad key",
                                        details=progress.SerializeToString()), "invalid_input",
                 "InputKeyboard failed: ")):
            with self.subTest(name):
                self.daemon.script["InputKeyboard"] = answer
                returncode, document, purposes = self.routed("input.keyboard", "--actions", THREE)
                self.assertEqual(returncode, 1, document)
                details = document["failure_details"]
                self.assertEqual(details["code"], code)
                self.assertTrue(details["message"].startswith(message), details["message"])
                if name == "progress":
                    self.assertEqual(details["keyboard_progress"]["action_index"], 1)
                    self.assertEqual(len(details["keyboard_progress"]["completed"]), 1)
                    self.assertEqual(purposes, ["kiv.driver.input_action_result"])
                else:
                    self.assertEqual(purposes, [])

        self.daemon.script["InputKeyboard"] = input_pb2.InputKeyboardResponse(actions=[action()])
        self.assert_failure(self.routed("input.key", "a", "--dry-run"), "backend",
                            "InputService/InputKeyboard failed: Runner response is invalid: InputKeyboard dry-run "
                            "returned delivery evidence")

        for status, code in ((grpc.StatusCode.UNAVAILABLE, "backend"),
                             (grpc.StatusCode.PERMISSION_DENIED, "permission_denied")):
            with self.subTest(status=status):
                self.daemon.script["ListWindows"] = fd.Failure(status, "no")
                self.assert_failure(self.routed("input.key", "a", "--target", "window:1"), code,
                                    "WindowService/ListWindows failed: Runner capability RPC failed: ", prefix=True)
                self.assertEqual(self.driver_calls(), ["ListWindows"])

    # -- focus, activation, permissions --------------------------------------

    def test_focus_text_requests(self):
        result = accessibility_pb2.AxFocusResult(app="com.example.App", pid=7, path="/0/1", role="text",
                                                 query="Search", action=action(
                                                     input_pb2.INPUT_DELIVERY_PATH_AX_FOCUS))
        self.daemon.script["FocusText"] = accessibility_pb2.FocusTextResponse(result=result)
        for command in ("input.focusText", "input.axFocusText"):
            with self.subTest(command):
                returncode, document, purposes = self.routed(command, "Search", "--target", "app:com.example.App")
                self.assertEqual(returncode, 0, document)
                sent = self.request("FocusText")
                self.assertEqual(sent.application, "com.example.App")
                self.assertEqual(sent.WhichOneof("selector"), "query")
                self.assertEqual(sent.query, "Search")
                self.assertFalse(sent.HasField("expected_role"))
                self.assertEqual(purposes, [])
        self.daemon.script["FocusText"] = fd.Failure(grpc.StatusCode.NOT_FOUND, "no such text")
        self.assert_failure(self.routed("input.focusText", "Search", "--target", "app:com.example.App"),
                            "command_failed", "AccessibilityService/FocusText failed: Runner capability RPC failed: ",
                            prefix=True)

    def test_activation_and_permissions(self):
        verification = application_pb2.ApplicationActivationVerification
        self.daemon.script["ActivateBundleId"] = lambda request: application_pb2.ActivateBundleIdResponse(
            requested_bundle_id=request.bundle_id,
            verification=verification(foreground_mismatch=application_pb2.ForegroundMismatch(observed_bundle_id="Other")))
        returncode, document, purposes = self.routed("app.activate", "--target", "app: Xmessage ")
        self.assertEqual(returncode, 0, document)
        sent = self.request("ActivateBundleId")
        self.assertEqual(sent.bundle_id, "Xmessage")
        self.assertEqual((sent.settle.seconds, sent.settle.nanos), (0, 150_000_000))
        self.assertEqual(purposes, [])

        for answer, message in (
                (application_pb2.ActivateBundleIdResponse(
                    requested_bundle_id="XMESSAGE",
                    verification=verification(verified_foreground=application_pb2.VerifiedForeground(
                        observed_bundle_id="XMESSAGE"))),
                 "ActivateBundleId response changed the requested bundle id"),
                (application_pb2.ActivateBundleIdResponse(
                    requested_bundle_id="Xmessage",
                    verification=verification(unavailable=application_pb2.VerificationUnavailable(reason=" "))),
                 "ApplicationService/ActivateBundleId failed: Runner response is invalid: ActivateBundleId response "
                 "contained empty verification evidence")):
            with self.subTest(message=message):
                self.daemon.script["ActivateBundleId"] = answer
                self.assert_failure(self.routed("app.activate", "--target", "app:Xmessage"), "command_failed", message)

        self.daemon.script["ProbePermissions"] = permission_pb2.ProbePermissionsResponse(
            screen_recording=1, screen_capture_kit=1, accessibility=0, automation_to_system_events=1)
        self.assert_failure(self.routed("app.probePermissions"), "command_failed",
                            "PermissionService/ProbePermissions failed: Runner response is invalid: ProbePermissions "
                            "returned invalid accessibility status")

    # -- overlays and media --------------------------------------------------

    def test_overlay_lifecycles(self):
        base = ["overlay.outline", "--x", "10", "--y", "20", "--width", "30", "--height", "40"]
        # Every plan holds its overlay (2000 ms unless asked otherwise).
        for extra, seconds, nanos in (([], 2, 0), (["--hold-duration-ms", "1500"], 1, 500_000_000)):
            with self.subTest(extra=extra):
                returncode, document, _ = self.routed(*base, *extra)
                self.assertEqual(returncode, 0, document)
                options = self.request("ShowOverlay").options
                self.assertEqual(options.lifecycle.WhichOneof("removal"), "auto_after")
                self.assertEqual((options.lifecycle.auto_after.seconds, options.lifecycle.auto_after.nanos),
                                 (seconds, nanos))
                self.assertEqual(options.motion.easing, overlay_pb2.EASING_EASE_IN_OUT_EXPO)
        self.daemon.script["ShowOverlay"] = fd.Failure(grpc.StatusCode.INTERNAL, "no overlay")
        returncode, document, _ = self.routed(*base)
        self.assertEqual(returncode, 1)
        self.assertTrue(document["failure_details"]["message"].startswith(
            "OverlayService/ShowOverlay failed: Runner capability RPC failed: "), document)
        self.assertIsNone(document.get("result"))

    def test_media_answers(self):
        both = dict(before=state(), after=state(is_playing=True))
        for command, method, word in (("mediaControl.togglePlayPause", "TogglePlayPause", "toggle"),
                                      ("mediaControl.next", "NextTrack", "next"),
                                      ("mediaControl.previous", "PreviousTrack", "previous")):
            with self.subTest(command):
                response = getattr(media_control_pb2, f"{method}Response")
                self.daemon.script[method] = response(outcome=outcome(verified=True, **both))
                returncode, document, _ = self.routed(command)
                self.assertEqual(returncode, 0, document)
                self.assertEqual(document["result"]["command"], word)
                self.assertEqual(self.driver_calls(), [method])

        self.daemon.script["Play"] = media_control_pb2.PlayResponse(outcome=outcome(verified=False, **both))
        returncode, document, _ = self.routed("mediaControl.play")
        self.assertEqual(returncode, 0, document)
        self.assertFalse(document["result"]["verified"])

        for answer, message in (
                (media_control_pb2.PlayResponse(), "media control response omitted outcome"),
                (media_control_pb2.PlayResponse(outcome=outcome(before=state())),
                 "media control outcome omitted after state")):
            with self.subTest(message=message):
                self.daemon.script["Play"] = answer
                self.assert_failure(self.routed("mediaControl.play"), "command_failed",
                                    "MediaControlService/Play failed: Runner response is invalid: " + message)

        self.daemon.script["GetNowPlaying"] = media_control_pb2.GetNowPlayingResponse(
            state=state(elapsed_seconds=float("inf")))
        self.assert_failure(self.routed("mediaControl.nowPlaying"), "command_failed",
                            "MediaControlService/GetNowPlaying failed: Runner response is invalid: GetNowPlaying "
                            "returned non-finite elapsed_seconds")
        self.daemon.script["GetNowPlaying"] = media_control_pb2.GetNowPlayingResponse(
            state=media_control_pb2.NowPlayingState(present=False))
        returncode, document, _ = self.routed("mediaControl.nowPlaying")
        self.assertEqual(returncode, 0, document)
        self.assertFalse(document["result"]["present"])


if __name__ == "__main__":
    unittest.main()
