"""The Runner child's overlay, permission, accessibility, application and
media services on a private desktop: overlays witnessed by xwininfo, text
typed and focused in a zenity entry read back with pyatspi, activation
witnessed by xdotool, and media on a private session bus with the fake
MPRIS player, witnessed by playerctl."""

import os
import re
import subprocess
import tempfile
import unittest

import grpc

from desktop import Desktop
from media_bus import SessionBus
from runner_child import WAIT, wait_until

try:
    from runner_calls import child_with_calls
    from kiv.api.driver.macos.v1 import (accessibility_pb2, application_pb2, media_control_pb2,
                                         permission_pb2)
    from kiv.api.driver.v1 import input_pb2, overlay_pb2
    HAVE_MESSAGES = True
except ImportError:
    HAVE_MESSAGES = False

MESSAGE_TITLE = "KIV Runner services message"
ENTRY_TITLE = "KIV Runner entry"
ENTRY_SEED = "KIVFIELD"

# The entry's text and focus as the accessibility bus reports them.
ENTRY_WITNESS = """
import pyatspi, sys
def walk(node):
    if node is None:
        return None
    if node.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY):
        return node
    for child in node:
        found = walk(child)
        if found is not None:
            return found
for app in pyatspi.Registry.getDesktop(0):
    if app is not None and app.get_process_id() == int(sys.argv[1]):
        entry = walk(app)
        if entry is not None:
            text = entry.queryText()
            print(entry.getState().contains(pyatspi.STATE_FOCUSED))
            print(text.getText(0, text.characterCount))
            sys.exit(0)
sys.exit(1)
"""


def overlay_windows(desktop):
    tree = desktop.window_tree()
    return re.findall(r'(0x[0-9a-f]+) "(kiv-[a-z]+-\d+)"', tree)


def mapped(desktop, window):
    info = desktop.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
    return "Map State: IsViewable" in info


@unittest.skipUnless(HAVE_MESSAGES, "the generated Python messages are not on PYTHONPATH")
class RunnerServicesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop()
        cls.desktop.start()
        try:
            cls.desktop.spawn("message", ["xmessage", "-geometry", "+40+60", "-title", MESSAGE_TITLE, "Services"])
            cls.message_window = cls.desktop.wait_for_window(MESSAGE_TITLE)
        except BaseException:
            cls.desktop.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.desktop.stop()

    def child(self):
        return child_with_calls(self, self.desktop.env())

    def xdotool(self, *args):
        return self.desktop.run(["xdotool", *args], capture_output=True, text=True, check=True).stdout.strip()

    # -- overlays --------------------------------------------------------

    def test_a_manual_overlay_stays_until_removed(self):
        _, calls = self.child()
        request = overlay_pb2.ShowOverlayRequest()
        outline = request.overlay.layers.add().outline
        outline.rect.x, outline.rect.y, outline.rect.width, outline.rect.height = 100, 100, 300, 200
        request.options.lifecycle.manual.SetInParent()
        calls.unary("overlay", "ShowOverlay", request)
        shown = [window for window, name in overlay_windows(self.desktop) if name == "kiv-outline-0"]
        self.assertEqual(len(shown), 1)
        self.assertTrue(mapped(self.desktop, shown[0]))
        calls.unary("overlay", "RemoveOverlay", overlay_pb2.RemoveOverlayRequest())
        wait_until(lambda: not any(mapped(self.desktop, w) for w, name in overlay_windows(self.desktop)
                                   if name == "kiv-outline-0"), "the overlay to go")

    def test_overlay_refusals_draw_nothing(self):
        _, calls = self.child()
        invalid = grpc.StatusCode.INVALID_ARGUMENT

        def cursor(svg=None, easing=None):
            request = overlay_pb2.ShowOverlayRequest()
            layer = request.overlay.layers.add().cursor
            layer.point.x = layer.point.y = 50
            if svg is not None:
                layer.image.svg = svg
            if easing is not None:
                request.options.motion.easing = easing
            request.options.motion.duration.SetInParent()
            request.options.lifecycle.auto_after.SetInParent()
            return request

        svg = '<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24"><!--'
        svg = svg + "x" * (262144 - len(svg) - 9) + "--></svg>"
        self.assertEqual(len(svg.encode()), 262144)
        calls.unary("overlay", "ShowOverlay", cursor(svg=svg))
        too_long = svg[:-6] + "x--></svg>"
        cases = [
            (b"", "overlay is required"),
            (bytes.fromhex("1200"), "overlay.layers must not be empty"),
            (bytes.fromhex("12020a00"), "overlay layer is required"),
            (cursor(svg=too_long), "cursor SVG exceeds 256 KiB"),
            (cursor(easing=overlay_pb2.EASING_UNSPECIFIED), "options.motion.easing is unknown"),
        ]
        for request, message in cases:
            with self.subTest(message=message):
                self.assertEqual(calls.refusal("overlay", "ShowOverlay", request), (invalid, message))
        held = cursor()
        held.options.lifecycle.auto_after.seconds, held.options.lifecycle.auto_after.nanos = 600, 1_000_000
        self.assertEqual(calls.refusal("overlay", "ShowOverlay", held),
                         (grpc.StatusCode.UNAVAILABLE,
                          "overlay backend failed: overlay duration exceeds the native renderer limit"))
        self.assertEqual([name for _, name in overlay_windows(self.desktop)
                          if any(mapped(self.desktop, w) for w, n in overlay_windows(self.desktop) if n == name)], [])

    # -- permissions and activation ----------------------------------------

    def test_every_permission_is_granted_on_this_desktop(self):
        _, calls = self.child()
        probe = calls.unary("permission", "ProbePermissions", permission_pb2.ProbePermissionsRequest())
        granted = permission_pb2.PERMISSION_STATUS_GRANTED
        self.assertEqual((probe.screen_recording, probe.screen_capture_kit, probe.accessibility,
                          probe.automation_to_system_events), (granted,) * 4)

    def test_activation_trims_the_identifier_and_brings_the_window_to_the_front(self):
        _, calls = self.child()
        self.desktop.spawn("other", ["xev", "-geometry", "200x150+300+300", "-name", "KIV other window"],
                           stdout=subprocess.DEVNULL)
        other = self.desktop.wait_for_window("KIV other window")
        self.xdotool("windowactivate", "--sync", str(other))
        activated = calls.unary("application", "ActivateBundleId",
                                application_pb2.ActivateBundleIdRequest(bundle_id=" Xmessage "))
        self.assertEqual(activated.requested_bundle_id, "Xmessage")
        self.assertEqual(activated.verification.WhichOneof("verification"), "verified_foreground")
        self.assertEqual(self.xdotool("getactivewindow"), str(self.message_window))
        self.assertEqual(calls.refusal("application", "ActivateBundleId",
                                       bytes.fromhex("1205636f6d2e781a0b08ffffffffffffffffff01")),
                         (grpc.StatusCode.INVALID_ARGUMENT, "settle must be a non-negative protobuf Duration"))
        self.assertEqual(calls.refusal("application", "ActivateBundleId", bytes.fromhex("12022020")),
                         (grpc.StatusCode.INVALID_ARGUMENT, "bundle_id is required"))


@unittest.skipUnless(HAVE_MESSAGES, "the generated Python messages are not on PYTHONPATH")
@unittest.skipUnless(os.access("/usr/libexec/at-spi-bus-launcher", os.X_OK), "needs the AT-SPI bus launcher")
class RunnerAccessibilityTest(unittest.TestCase):
    """A zenity entry on a private session bus that starts the
    accessibility bus on demand."""

    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop(compositor=False)
        cls.desktop.start()
        try:
            daemon = cls.desktop.spawn("dbus", ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                       stdout=subprocess.PIPE)
            cls.bus = daemon.stdout.readline().decode().strip()
            daemon.stdout.close()
        except BaseException:
            cls.desktop.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.desktop.stop()

    def env(self):
        env = self.desktop.env()
        for name in ("AT_SPI_BUS_ADDRESS", "NO_AT_BRIDGE", "GTK_MODULES"):
            env.pop(name, None)
        env["DBUS_SESSION_BUS_ADDRESS"] = self.bus
        return env

    def entry(self):
        entry = subprocess.Popen(["zenity", "--entry", "--title", ENTRY_TITLE, "--text", "Type below",
                                  "--entry-text", ENTRY_SEED], env=self.env(),
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (entry.kill(), entry.wait()))
        window = str(self.desktop.wait_for_window(ENTRY_TITLE))
        self.desktop.run(["xdotool", "windowactivate", "--sync", window], check=True)
        return entry

    def witness(self, entry):
        """(focused, text) of the entry, as pyatspi reads them."""
        result = subprocess.run(["/usr/bin/python3", "-c", ENTRY_WITNESS, str(entry.pid)], capture_output=True,
                                text=True, env=self.env(), timeout=WAIT)
        if result.returncode != 0:
            return None
        focused, text = (result.stdout.split("\n") + ["", ""])[:2]
        return focused == "True", text

    def test_focus_then_typing_reach_the_entry(self):
        entry = self.entry()
        _, calls = child_with_calls(self, self.env())
        wait_until(lambda: self.witness(entry), "the entry on the accessibility bus")
        self.assertEqual(calls.refusal("accessibility", "FocusText",
                                       accessibility_pb2.FocusTextRequest(application="zenity", query="  ")),
                         (grpc.StatusCode.INVALID_ARGUMENT, "query must be non-empty"))
        self.assertEqual(calls.refusal("accessibility", "FocusText", accessibility_pb2.FocusTextRequest()),
                         (grpc.StatusCode.INVALID_ARGUMENT, "selector is required"))
        self.assertEqual(calls.refusal("accessibility", "FocusText",
                                       accessibility_pb2.FocusTextRequest(application=" ", query="x")),
                         (grpc.StatusCode.INVALID_ARGUMENT, "accessibility.focus_text requires a non-empty app"))
        focused = calls.unary("accessibility", "FocusText",
                              accessibility_pb2.FocusTextRequest(application="zenity", query=ENTRY_SEED))
        self.assertEqual(focused.result.role, "AXTextField")
        wait_until(lambda: (self.witness(entry) or (False, ""))[0], "pyatspi to see the entry focused")

        request = input_pb2.InputKeyboardRequest()
        request.target.foreground = True
        typed = request.inputs.add().type_text
        typed.text = "Grüße"
        typed.options.policy = input_pb2.INPUT_POLICY_FOREGROUND_PREFERRED
        typed.options.replace_existing = True
        answered = calls.unary("input", "InputKeyboard", request)
        self.assertEqual(len(answered.actions), 1)
        wait_until(lambda: (self.witness(entry) or (False, ""))[1] == "Grüße", "the typed text in the entry")


@unittest.skipUnless(HAVE_MESSAGES, "the generated Python messages are not on PYTHONPATH")
class RunnerMediaTest(unittest.TestCase):
    def child(self, env):
        return child_with_calls(self, env)[1]

    def test_now_playing_and_play_on_the_fake_player(self):
        with SessionBus() as bus:
            bus.player("--status", "Paused", "--titles", "Song A", "--artist", "Band")
            env = bus.env(os.environ)
            calls = self.child(env)
            state = calls.unary("media", "GetNowPlaying", media_control_pb2.GetNowPlayingRequest()).state
            witness = subprocess.run(["playerctl", "metadata", "--format", "{{title}}|{{artist}}"],
                                     capture_output=True, text=True, env=env, timeout=WAIT).stdout.strip()
            self.assertEqual(f"{state.title}|{state.artist}", witness)
            self.assertTrue(state.present)
            self.assertFalse(state.is_playing)
            outcome = calls.unary("media", "Play", media_control_pb2.PlayRequest()).outcome
            self.assertTrue(outcome.after.is_playing)
            status = subprocess.run(["playerctl", "status"], capture_output=True, text=True, env=env,
                                    timeout=WAIT).stdout.strip()
            self.assertEqual(status, "Playing")

    def test_without_a_session_bus_reads_are_unavailable_and_commands_uncertain(self):
        with tempfile.TemporaryDirectory() as folder:
            env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(folder, "no-bus"))
            calls = self.child(env)
            code, message = calls.refusal("media", "GetNowPlaying", media_control_pb2.GetNowPlayingRequest())
            self.assertEqual(code, grpc.StatusCode.UNAVAILABLE)
            self.assertTrue(message.startswith("macos now-playing read failed: "), message)
            code, message = calls.refusal("media", "Play", media_control_pb2.PlayRequest())
            self.assertEqual(code, grpc.StatusCode.UNKNOWN)
            self.assertTrue(message.startswith("media command outcome is uncertain; do not retry automatically: "),
                            message)


if __name__ == "__main__":
    unittest.main()
