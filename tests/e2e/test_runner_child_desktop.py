"""The Runner child on a private desktop (Xvfb 1280x800 with openbox): the
observation services against xrandr, xdotool, xwininfo, ImageMagick and the
tesseract command, the warm X connection and capture memory across calls,
input witnessed by xdotool and xev, and mouse motions through grpcio and
grpc-js, one child per scenario."""

import json
import os
import re
import subprocess
import tempfile
import threading
import time
import unittest

import grpc

from desktop import Desktop
from runner_child import WAIT, start_child, wait_until

try:
    from runner_calls import child_with_calls, stream_items
    from kiv.api.driver.v1 import (capture_pb2, display_pb2, input_pb2, text_recognition_pb2, window_pb2)
    HAVE_MESSAGES = True
except ImportError:
    HAVE_MESSAGES = False

MESSAGE_TITLE = "KIV Runner message"
TEXT_TITLE = "KIV Text"
XEV_TITLE = "KIV Runner xev"
PROTO_ROOT = os.path.join(os.path.dirname(__file__), "..", "..", "components", "kiv-api-proto", "proto")
GRPC_JS_MOVE = os.path.join(os.path.dirname(__file__), "..", "support", "grpc_js_move_mouse.mjs")

# MoveMouse from (10, 20), no segments, mapping 1x1, no duration, 120 Hz.
MOVE_10_20 = bytes.fromhex("0a340a140a1209000000000000244011000000000000344012020a001a12"
                           "09000000000000f03f11000000000000f03f22040a001078")
MOVE_10_20_AT_0_HZ = bytes.fromhex("0a320a140a1209000000000000244011000000000000344012020a001a12"
                                   "09000000000000f03f11000000000000f03f22020a00")


def move_request(start, end, seconds, rate):
    """A MoveMouse plan from `start` along one straight segment to `end`."""
    request = input_pb2.MoveMouseRequest()
    plan = request.plan
    plan.start.point.x, plan.start.point.y = start
    plan.curve.start.SetInParent()
    segment = plan.curve.segments.add()
    dx, dy = end[0] - start[0], end[1] - start[1]
    segment.control_1.x, segment.control_1.y = dx / 3, dy / 3
    segment.control_2.x, segment.control_2.y = 2 * dx / 3, 2 * dy / 3
    segment.end.x, segment.end.y = dx, dy
    plan.mapping.width = plan.mapping.height = 1
    plan.options.duration.seconds = seconds
    plan.options.sample_rate_hz = rate
    return request.SerializeToString()


@unittest.skipUnless(HAVE_MESSAGES, "the generated Python messages are not on PYTHONPATH")
class RunnerDesktopTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop(compositor=False)
        cls.desktop.start()
        try:
            cls.tmp = tempfile.mkdtemp(prefix="kiv-runner-desktop-")
            cls.desktop.spawn("message", ["xmessage", "-geometry", "+40+60", "-title", MESSAGE_TITLE,
                                          "Runner message window"])
            cls.message_window = cls.desktop.wait_for_window(MESSAGE_TITLE)
            login = os.path.join(cls.tmp, "login.png")
            subprocess.run(["convert", "-size", "640x160", "xc:white", "-font", "DejaVu-Sans", "-pointsize", "40",
                            "-fill", "black", "-annotate", "+20+95", "Please LOGIN now", login], check=True,
                           timeout=WAIT)
            cls.desktop.spawn("text", ["display", "-title", TEXT_TITLE, "-geometry", "+300+400", login])
            cls.text_window = cls.desktop.wait_for_window(TEXT_TITLE)
            cls.xev_log = os.path.join(cls.tmp, "xev.log")
            with open(cls.xev_log, "wb") as log:
                cls.desktop.spawn("xev", ["xev", "-geometry", "300x200+900+100", "-name", XEV_TITLE], stdout=log)
            cls.xev_window = cls.desktop.wait_for_window(XEV_TITLE)
        except BaseException:
            cls.desktop.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.desktop.stop()
        subprocess.run(["rm", "-rf", cls.tmp], check=False)

    def env(self):
        return dict(self.desktop.env(), OMP_THREAD_LIMIT="1")

    def child(self):
        return child_with_calls(self, self.env())

    def xdotool(self, *args):
        return self.desktop.run(["xdotool", *args], capture_output=True, text=True, check=True).stdout.strip()

    def pointer(self):
        match = re.match(r"x:(-?\d+) y:(-?\d+)", self.xdotool("getmouselocation"))
        return int(match.group(1)), int(match.group(2))

    def park_pointer(self, x, y):
        self.xdotool("mousemove", str(x), str(y))
        wait_until(lambda: self.pointer() == (x, y), "the pointer to be parked")

    def xev_events(self, offset):
        with open(self.xev_log, "rb") as log:
            log.seek(offset)
            return re.findall(r"^(KeyPress|KeyRelease|ButtonPress|ButtonRelease) event", log.read().decode("latin-1"),
                              re.M)

    # -- observation ---------------------------------------------------

    def test_displays_and_windows_as_the_witnesses_see_them(self):
        _, calls = self.child()
        displays = calls.unary("display", "ListDisplays", display_pb2.ListDisplaysRequest()).displays
        self.assertEqual(len(displays), 1)
        frame = displays[0].frame
        self.assertEqual((frame.x, frame.y, frame.width, frame.height), (0, 0, 1280, 800))
        monitors = self.desktop.run(["xrandr", "--listmonitors"], capture_output=True, text=True).stdout
        self.assertRegex(monitors, r"1280/\d+x800/\d+\+0\+0")

        found = self.xdotool("search", "--class", "Xmessage").split()
        self.assertEqual(found, [str(self.message_window)])
        windows = calls.unary("window", "ListWindows", window_pb2.ListWindowsRequest()).windows
        listed = [w for w in windows if w.ref.window_id == str(self.message_window)]
        self.assertEqual(len(listed), 1)
        info = self.desktop.run(["xwininfo", "-id", str(self.message_window)], capture_output=True, text=True).stdout
        geometry = [int(re.search(pattern + r":\s+(-?\d+)", info).group(1))
                    for pattern in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")]
        frame = listed[0].frame
        self.assertEqual([frame.x, frame.y, frame.width, frame.height], geometry)
        self.assertEqual(listed[0].application_bundle_id, "Xmessage")

        request = capture_pb2.CaptureWindowRequest()
        request.window.window_id = str(self.message_window)
        captured = calls.unary("capture", "CaptureWindow", request)
        witness = self.desktop.run(["import", "-window", str(self.message_window), "-depth", "8", "rgba:-"],
                                   capture_output=True, check=True, timeout=WAIT).stdout
        self.assertEqual((captured.capture.image.width, captured.capture.image.height), (geometry[2], geometry[3]))
        self.assertEqual(len(captured.capture.image.data), len(witness))
        self.assertTrue(captured.capture.image.data == witness, "the capture differs from import's picture")

        gone = capture_pb2.CaptureWindowRequest()
        gone.window.window_id = " x"
        self.assertEqual(calls.refusal("capture", "CaptureWindow", gone),
                         (grpc.StatusCode.NOT_FOUND, "unknown Window:  x"))

    def test_the_command_lines_client_on_a_fresh_pair_lists_the_same_display(self):
        probe = os.environ.get("KIV_CLIENT_PROBE")
        if not probe:
            self.skipTest("kiv-client-probe is not part of this build")
        process, ours = start_child(self.env())

        def move():
            os.dup2(ours.fileno(), 3)
        with ours:
            done = subprocess.run([probe, "--socket-fd", "3", "--runner-class", "kiv.core.local", "displays.list"],
                                  pass_fds=(ours.fileno(), 3), preexec_fn=move, capture_output=True, text=True,
                                  timeout=WAIT)
        self.assertEqual(process.wait(timeout=WAIT), 0)
        self.assertEqual(process.stderr.read(), b"")
        process.stderr.close()
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        listed = json.loads(done.stdout)
        frames = [d["frame"] for d in listed["displays"]]
        self.assertEqual(frames, [{"origin": {"x": 0.0, "y": 0.0}, "size": {"width": 1280.0, "height": 800.0}}])

    def test_finding_text_on_the_display_where_tesseract_reads_it(self):
        _, calls = self.child()
        request = text_recognition_pb2.FindDisplayTextRequest(query="LOGIN")
        found = calls.unary("text", "FindDisplayText", request)
        lines = [m.text for m in found.matches]
        self.assertTrue(any("Please LOGIN now" in line for line in lines), lines)
        match = next(m for m in found.matches if "LOGIN" in m.text)
        self.assertTrue(300 <= match.bounds.x <= 300 + 640 and 400 <= match.bounds.y <= 400 + 160, match.bounds)
        root = os.path.join(self.tmp, "root.png")
        self.desktop.run(["import", "-window", "root", root], check=True, timeout=WAIT)
        read = self.desktop.run(["tesseract", root, "stdout", "-l", "eng"], capture_output=True, text=True,
                                env=self.env(), timeout=120).stdout
        self.assertIn("LOGIN", read)

        refused = text_recognition_pb2.FindDisplayTextRequest(query="x")
        refused.region.x, refused.region.y, refused.region.width, refused.region.height = 0.5, 0.5, 0.6, 0.5
        self.assertEqual(calls.refusal("text", "FindDisplayText", refused),
                         (grpc.StatusCode.INVALID_ARGUMENT,
                          "region must be a finite, positive rectangle inside normalized image bounds"))
        short = text_recognition_pb2.RecognizeTextRequest()
        short.capture.image.width = short.capture.image.height = 2
        short.capture.image.data = b"\x00" * 15
        self.assertEqual(calls.refusal("text", "RecognizeText", short),
                         (grpc.StatusCode.INVALID_ARGUMENT, "capture.image.data has 15 bytes; expected 16 for 2x2 RGBA8"))
        short.capture.image.data = b"\x00" * 16
        short.capture.bounds.width = short.capture.bounds.height = 2
        short.capture.scale_factor = -0.0
        self.assertEqual(calls.refusal("text", "RecognizeText", short),
                         (grpc.StatusCode.INVALID_ARGUMENT, "capture.scale_factor must be finite and positive"))

    def test_captures_keep_one_connection_and_one_shared_segment(self):
        child, calls = self.child()

        def segments():
            return sorted({line.split()[4] for line in child.maps().splitlines() if "/SYSV" in line})

        def sockets():
            folder = f"/proc/{child.pid}/fd"
            links = [os.readlink(os.path.join(folder, name)) for name in os.listdir(folder)]
            return sorted(link for link in links if link.startswith("socket:"))

        seen = []
        for n in range(1, 6):
            captured = calls.unary("capture", "CaptureDisplay", capture_pb2.CaptureDisplayRequest())
            image = captured.capture.image
            self.assertEqual(len(image.data), image.width * image.height * 4)
            self.assertEqual((image.width, image.height), (1280, 800))
            if n in (2, 5):
                seen.append((segments(), sockets()))
        self.assertEqual(len(seen[0][0]), 1, seen)
        self.assertEqual(seen[0], seen[1])

    # -- input -----------------------------------------------------------

    def window_center(self, window):
        info = self.desktop.run(["xwininfo", "-id", str(window)], capture_output=True, text=True).stdout
        x, y, width, height = [int(re.search(pattern + r":\s+(-?\d+)", info).group(1))
                               for pattern in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")]
        return x + width // 2, y + height // 2

    def test_a_screen_click_lands_where_asked_and_the_pointer_comes_back(self):
        _, calls = self.child()
        self.park_pointer(600, 600)
        offset = os.path.getsize(self.xev_log)
        x, y = self.window_center(self.xev_window)
        request = input_pb2.ClickScreenPointRequest()
        request.point.x, request.point.y = x, y
        request.options.click.count = 1
        clicked = calls.unary("input", "ClickScreenPoint", request)
        self.assertEqual((clicked.point.x, clicked.point.y), (x, y))
        self.assertEqual(clicked.action.selected_path, input_pb2.INPUT_DELIVERY_PATH_FOREGROUND_SYSTEM_EVENTS)
        pressed = wait_until(lambda: re.findall(r"ButtonPress event.*?root:\((-?\d+),(-?\d+)\)", self.xev_text(offset),
                                                re.S), "xev to see the press")
        self.assertEqual(pressed, [(str(x), str(y))])
        # The click puts the pointer back where it was.
        self.assertEqual(self.pointer(), (600, 600))

    def xev_text(self, offset):
        with open(self.xev_log, "rb") as log:
            log.seek(offset)
            return log.read().decode("latin-1")

    def test_refused_input_delivers_nothing(self):
        _, calls = self.child()
        self.xdotool("windowactivate", "--sync", str(self.xev_window))
        self.park_pointer(950, 150)
        offset = os.path.getsize(self.xev_log)
        invalid = grpc.StatusCode.INVALID_ARGUMENT

        def screen(count=1, interval=None):
            request = input_pb2.ClickScreenPointRequest()
            request.point.x, request.point.y = 960, 160
            request.options.click.count = count
            return request

        many = screen(256)
        double = screen(2)
        policy = input_pb2.ClickWindowPointRequest()
        policy.window.window_id = str(self.xev_window)
        policy.point.x = 1
        policy.options.policy = 4
        outside = input_pb2.ClickWindowPointRequest()
        outside.window.window_id = str(self.xev_window)
        outside.point.x = -1
        submit = input_pb2.TypeTextRequest(text="x")
        submit.options.submit = 6
        cases = [
            ("ClickScreenPoint", b"", "point is required"),
            ("ClickScreenPoint", bytes.fromhex("120909000000000000f87f"), "point coordinates must be finite"),
            ("ClickScreenPoint", bytes.fromhex("121209000000000000f03f110000000000000040"), "options are required"),
            ("ClickScreenPoint", many, "options.click.count must be in [1, 255]"),
            ("ClickScreenPoint", double, "options.click.interval is required for multiple clicks"),
            ("ClickWindowPoint", policy, "options.policy is unknown"),
            ("ClickWindowPoint", outside, "point must be inside the current Window bounds"),
            ("TypeText", submit, "options.submit is unknown"),
            ("PressKey", input_pb2.PressKeyRequest(key="  "), "key is required"),
            ("TypeText", b"", "text is required"),
            ("PasteText", input_pb2.PasteTextRequest(text="x"), "options are required"),
            ("ClickWindowPoint", b"", "window is required"),
        ]
        for method, request, message in cases:
            with self.subTest(method=method, message=message):
                self.assertEqual(calls.refusal("input", method, request), (invalid, message))
        keyboard = bytes.fromhex("12070a050a030a01611200")
        try:
            calls.raw("input", "InputKeyboard", keyboard)
            self.fail("InputKeyboard succeeded")
        except grpc.RpcError as error:
            self.assertEqual((error.code(), error.details()), (invalid, "keyboard action is required"))
            details = dict(error.trailing_metadata()).get("grpc-status-details-bin")
            self.assertEqual(details, bytes.fromhex("1001"))
        dry = input_pb2.InputKeyboardRequest(dry_run=True)
        dry.target.foreground = True
        press = dry.inputs.add().press
        press.options.keys.append("a")
        press.policy = input_pb2.INPUT_POLICY_FOREGROUND_PREFERRED
        self.assertEqual(len(calls.unary("input", "InputKeyboard", dry).actions), 0)
        # The refusals and the dry run delivered nothing; a real key goes
        # through afterwards, so xev was listening.
        self.assertEqual(self.xev_events(offset), [])
        self.assertEqual(self.pointer(), (950, 150))
        calls.unary("input", "PressKey", input_pb2.PressKeyRequest(key="b"))
        wait_until(lambda: "KeyPress" in self.xev_events(offset), "xev to see the key")

    def test_a_window_target_of_another_process_is_refused(self):
        _, calls = self.child()
        windows = calls.unary("window", "ListWindows", window_pb2.ListWindowsRequest()).windows
        listed = next(w for w in windows if w.ref.window_id == str(self.message_window))
        request = input_pb2.InputKeyboardRequest()
        request.target.window.CopyFrom(listed)
        request.target.window.process_id = listed.process_id + 1
        request.inputs.add().press.options.keys.append("a")
        self.assertEqual(calls.refusal("input", "InputKeyboard", request),
                         (grpc.StatusCode.FAILED_PRECONDITION, "target window owner changed; resolve the target again"))

    # -- motion ----------------------------------------------------------

    def test_a_motion_without_segments_moves_once_to_its_start(self):
        _, calls = self.child()
        self.park_pointer(700, 700)
        items, code, _ = stream_items(calls.server_stream("input", "MoveMouse", MOVE_10_20))
        self.assertEqual(code, grpc.StatusCode.OK)
        self.assertEqual([kind for kind, _ in items], ["started", "progress", "completed"])
        # A plan without segments is one sample at its start.
        self.assertEqual(items[0][1].planned_sample_count, 1)
        self.assertEqual(items[1][1].sample_index, 0)
        self.assertEqual((items[2][1].point.x, items[2][1].point.y), (10, 20))
        self.assertEqual(self.xdotool("getmouselocation").split()[:2], ["x:10", "y:20"])

        items, code, details = stream_items(calls.server_stream("input", "MoveMouse", MOVE_10_20_AT_0_HZ))
        self.assertEqual((items, code, details),
                         ([], grpc.StatusCode.INVALID_ARGUMENT, "mouse sample_rate_hz must be in 1..=240"))
        items, code, details = stream_items(calls.server_stream("input", "MoveMouse", b""))
        self.assertEqual((items, code, details), ([], grpc.StatusCode.INVALID_ARGUMENT, "plan is required"))

    def test_a_second_at_60_hz_plans_61_samples_the_last_at_one_second(self):
        _, calls = self.child()
        items, code, _ = stream_items(calls.server_stream("input", "MoveMouse", move_request((10, 20), (200, 220), 1, 60)))
        self.assertEqual(code, grpc.StatusCode.OK)
        self.assertEqual(items[0][1].planned_sample_count, 61)
        progress = [item for kind, item in items if kind == "progress"]
        self.assertEqual(progress[-1].sample_index, 60)
        self.assertEqual((progress[-1].scheduled_elapsed.seconds, progress[-1].scheduled_elapsed.nanos), (1, 0))
        self.assertEqual(self.pointer(), (200, 220))

    def test_the_same_motion_through_grpc_js(self):
        peers = os.environ.get("KIV_HTTP_PEERS")
        if not peers or not os.path.exists(os.path.join(peers, ".installed")):
            self.skipTest("the npm peers are not installed")
        child, _ = self.child()
        request = {"plan": {"start": {"point": {"x": 10, "y": 20}}, "curve": {"start": {}}, "mapping": {"width": 1, "height": 1},
                            "options": {"duration": {}, "sampleRateHz": 120}}}
        out = subprocess.run(["node", GRPC_JS_MOVE, child.target, PROTO_ROOT, json.dumps(request)],
                             capture_output=True, text=True, timeout=WAIT * 2, env=dict(os.environ, KIV_HTTP_PEERS=peers))
        self.assertEqual(out.returncode, 0, out.stderr)
        result = json.loads(out.stdout)
        self.assertEqual(result["code"], 0)
        self.assertEqual([next(iter(event)) for event in result["events"]], ["started", "progress", "completed"])
        self.assertEqual(result["events"][0]["started"]["plannedSampleCount"], 1)
        self.assertEqual(result["events"][1]["progress"]["sampleIndex"], 0)

    def test_streamed_motion_packets(self):
        def begin(mapping=True):
            packet = input_pb2.StreamMouseMotionRequest()
            packet.begin.start.point.x, packet.begin.start.point.y = 30, 40
            packet.begin.curve_start.SetInParent()
            if mapping:
                packet.begin.mapping.width = packet.begin.mapping.height = 1
            packet.begin.options.sample_rate_hz = 60
            return packet

        def append(sequence, segments=1):
            packet = input_pb2.StreamMouseMotionRequest()
            packet.append.sequence = sequence
            for _ in range(segments):
                segment = packet.append.segments.add()
                segment.control_1.SetInParent()
                segment.control_2.SetInParent()
                segment.end.x = 5
            return packet

        def event(name):
            packet = input_pb2.StreamMouseMotionRequest()
            getattr(packet, name).SetInParent()
            return packet

        def conversation(packets, hold_open=False):
            _, calls = self.child()
            stop = threading.Event()

            def requests():
                yield from packets
                if hold_open:
                    stop.wait(WAIT)

            items, code, details = stream_items(calls.bidi("input", "StreamMouseMotion", requests()))
            stop.set()
            return ([(kind, item.next_sequence if kind == "accepted" else None) for kind, item in items], code,
                    details or None)

        self.park_pointer(640, 640)
        invalid = grpc.StatusCode.INVALID_ARGUMENT
        self.assertEqual(conversation([input_pb2.StreamMouseMotionRequest()]), ([], invalid, "moveMouse event is required"))
        self.assertEqual(conversation([begin(), append(0), append(0)]),
                         ([("accepted", 0), ("accepted", 1)], invalid, "moveMouse append sequence must be 1"))
        self.assertEqual(conversation([begin(), event("cancel")]),
                         ([("accepted", 0), ("cancelled", None)], grpc.StatusCode.OK, None))
        self.assertEqual(self.pointer(), (640, 640))
        self.assertEqual(conversation([begin()]),
                         ([("accepted", 0)], invalid, "moveMouse stream ended before finish or cancel"))
        self.assertEqual(conversation([event("finish")]), ([], invalid, "moveMouse finish requires begin"))
        self.assertEqual(conversation([begin(False), event("finish")]),
                         ([("accepted", 0)], invalid, "begin.mapping is required"))
        self.assertEqual(conversation([begin(), append(0, 4096), append(1, 1)]),
                         ([("accepted", 0), ("accepted", 1)], invalid, "moveMouse curve has too many segments"))

    def xev_times(self, offset):
        """(kind, server time, root point) of each event xev logged since `offset`."""
        found = re.findall(r"^(\w+) event, serial \d+, synthetic \w+, window 0x[0-9a-f]+,\s+root 0x[0-9a-f]+, "
                           r"subw 0x[0-9a-f]+, time (\d+), \(-?\d+,-?\d+\), root:\((-?\d+),(-?\d+)\)",
                           self.xev_text(offset), re.M)
        return [(kind, int(time_), (int(x), int(y))) for kind, time_, x, y in found]

    def test_a_screen_click_waits_for_a_motion_and_a_key_does_not(self):
        _, calls = self.child()
        self.xdotool("windowactivate", "--sync", str(self.xev_window))
        cx, cy = self.window_center(self.xev_window)
        start, end = (cx - 100, cy), (cx + 100, cy)
        self.park_pointer(*start)
        offset = os.path.getsize(self.xev_log)
        moving = calls.server_stream("input", "MoveMouse", move_request(start, end, 2, 30))
        self.assertEqual(next(moving).WhichOneof("event"), "started")
        click = input_pb2.ClickScreenPointRequest()
        click.point.x, click.point.y = cx, cy + 20
        click.options.click.count = 1
        clicked = threading.Thread(target=lambda: calls.unary("input", "ClickScreenPoint", click))
        clicked.start()
        calls.unary("input", "PressKey", input_pb2.PressKeyRequest(key="shift"))
        items = [item.WhichOneof("event") for item in moving]
        self.assertEqual(items[-1], "completed")
        clicked.join(WAIT * 2)
        events = wait_until(lambda: (lambda e: e if any(k == "ButtonPress" for k, _, _ in e) else None)(
            self.xev_times(offset)), "xev to see the click")
        # By the X server's own clock: the key during the motion, the click
        # after the motion's last move.
        arrived = next(t for kind, t, point in events if kind == "MotionNotify" and point == end)
        key = next(t for kind, t, _ in events if kind == "KeyPress")
        press = next(t for kind, t, _ in events if kind == "ButtonPress")
        self.assertLess(key, arrived)
        self.assertGreaterEqual(press, arrived)

    def test_a_motion_abandoned_midway_stays_put_and_frees_the_lock(self):
        _, calls = self.child()
        stream = calls.server_stream("input", "MoveMouse", move_request((100, 100), (700, 100), 5, 30))
        for item in stream:
            if item.WhichOneof("event") == "progress" and item.progress.sample_index >= 5:
                break
        stream.cancel()
        # Where the last move put it, and it stays there.
        resting = wait_until(lambda: self._settled(), "the pointer to settle")
        self.assertTrue(100 < resting[0] < 700, resting)
        click = input_pb2.ClickScreenPointRequest()
        click.point.x, click.point.y = 50, 50
        click.options.click.count = 1
        # Not held up by the abandoned motion; the click puts the pointer back.
        calls.unary("input", "ClickScreenPoint", click)
        self.assertEqual(self.pointer(), resting)

    def _settled(self):
        first = self.pointer()
        time.sleep(0.3)
        return first if self.pointer() == first else None

    def test_closing_the_connection_mid_motion_ends_the_child_quietly(self):
        child, calls = self.child()
        stream = calls.server_stream("input", "MoveMouse", move_request((100, 500), (1000, 500), 5, 30))
        for item in stream:
            if item.WhichOneof("event") == "progress" and item.progress.sample_index >= 3:
                break
        code, err = child.close()
        self.assertEqual((code, err), (0, ""))
        resting = self.pointer()
        time.sleep(0.5)
        self.assertEqual(self.pointer(), resting)
        self.assertLess(resting[0], 1000)


if __name__ == "__main__":
    unittest.main()
