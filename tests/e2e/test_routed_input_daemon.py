"""Routed pointer, keyboard, focus, application, overlay and media commands
through a real daemon (`kiv serve` on its own X display and session bus) and
its Runner child. kiv itself runs without DISPLAY or a session bus, so what
happens on the desktop is the Runner's; xdotool, xwininfo, zenity, the focus
fixture's log and playerctl witness it."""

import json
import os
import re
import signal
import subprocess
import sys
import time
import unittest
from pathlib import Path

import grpc
from google.protobuf import json_format

from desktop import Desktop
from kivtest import TempDir, base_env, kiv_bin
from session_bus import on_bus, start_session_bus

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "components/kiv/tests/shell"))
import fake_daemon as fd  # noqa: E402  (its message classes by method path)

SUPPORT = Path(__file__).resolve().parents[1] / "support"
WAIT = 30.0
ACTION = "kiv.driver.input_action_result"


def call(socket_path, path, request=None):
    request_class, response_class = fd._classes(path)
    with grpc.insecure_channel("unix:" + str(socket_path)) as channel:
        stub = channel.unary_unary(path, request_serializer=lambda m: m.SerializeToString(),
                                   response_deserializer=response_class.FromString)
        answer = stub(request if request is not None else request_class(), timeout=30)
    return json_format.MessageToDict(answer, preserving_proto_field_name=True)


class RoutedInputThroughADaemon(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = TempDir()
        cls.root = Path(os.path.realpath(cls.tmp.path))
        cls.desktop = Desktop(screen="1280x800x24").start()
        cls.processes = []
        try:
            cls.bus = start_session_bus(cls.desktop)
            (cls.root / "run").mkdir(mode=0o700)
            (cls.root / "home").mkdir()
            desk = on_bus(cls.desktop.env(base_env(home=cls.root / "home")), cls.bus)
            cls.desk = desk
            daemon_env = dict(desk, XDG_RUNTIME_DIR=str(cls.root / "run"))
            daemon_env.pop("KIV_ENDPOINT", None)
            cls.socket = cls.root / "k.sock"
            cls.daemon = subprocess.Popen(
                [kiv_bin(), "serve", "--no-discovery", "--listen", f"unix://{cls.socket}", "--store-root",
                 str(cls.root / "s")], cwd=cls.root, env=daemon_env, stdin=subprocess.DEVNULL,
                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            lines = [cls.daemon.stdout.readline() for _ in range(2)]
            if not lines[-1]:
                raise AssertionError(cls.daemon.communicate(timeout=60)[1])
            cls.device_id = (cls.root / "s/control/device-id").read_text().strip()
            # kiv itself sees neither the desktop nor the bus.
            env = base_env(home=cls.root / "home")
            for name in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "KIV_DISCOVERY_FILE"):
                env.pop(name, None)
            env.update(KIV_ENDPOINT=f"unix://{cls.socket}", KIV_CONFIG_PROFILES_FILE=str(cls.root / "profiles.json"))
            cls.env = env
            request_class, _ = fd._classes("/kiv.api.daemon.v1.RunService/CreateRun")
            request = request_class()
            request.devices.add().device_id = cls.device_id
            cls.run_id = call(cls.socket, "/kiv.api.daemon.v1.RunService/CreateRun", request)["run"]["ref"]["run_id"]
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        daemon = getattr(cls, "daemon", None)
        if daemon is not None and daemon.poll() is None:
            daemon.send_signal(signal.SIGINT)
            daemon.communicate(timeout=60)
        cls.desktop.stop()
        cls.tmp.cleanup()

    def setUp(self):
        self.folders = 0

    # -- helpers ---------------------------------------------------------------

    def routed(self, *words, selection=None, returncode=0):
        """`kiv --run RID invoke <words> --json` in a fresh folder: the
        document and the purposes of the artifacts it recorded."""
        self.folders += 1
        folder = self.root / f"{self.id().rsplit('.', 1)[1]}-{self.folders}"
        folder.mkdir()
        result = subprocess.run([kiv_bin(), *(selection or ["--run", self.run_id]), "invoke", *words, "--json"],
                                cwd=folder, env=self.env, capture_output=True, stdin=subprocess.DEVNULL, timeout=120)
        self.assertEqual(result.returncode, returncode, (result.stdout, result.stderr))
        store = folder / ".kiv/store/records.jsonl"
        purposes = []
        if store.exists():
            for line in store.read_text().splitlines():
                record = json.loads(line)["record"]
                if record["type"] == "artifact":
                    purposes.append(record["metadata"]["purpose"])
        return json.loads(result.stdout), purposes

    def xdotool(self, *args):
        return self.desktop.run(["xdotool", *args], capture_output=True, text=True, check=True).stdout.strip()

    def pointer(self):
        found = re.match(r"x:(\d+) y:(\d+)", self.xdotool("getmouselocation"))
        return int(found.group(1)), int(found.group(2))

    def spawn(self, name, args, **kwargs):
        proc = subprocess.Popen(args, env=self.desk, stdin=subprocess.DEVNULL, **kwargs)
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        return proc

    def dialog(self, title):
        proc = self.spawn("dialog", ["xmessage", "-fn", "12x24", "-title", title, "-geometry", "400x200+500+300",
                                     "-buttons", "Continue", "HELLO KIV"])
        return proc, self.desktop.wait_for_window(title)

    def button_centre(self, window):
        tree = self.desktop.run(["xwininfo", "-tree", "-id", str(window)], capture_output=True, text=True,
                                check=True).stdout
        width, height, x, y = map(int, re.findall(r"(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)", tree)[-1])
        return x + width // 2, y + height // 2

    def wait(self, probe, what):
        deadline = time.monotonic() + WAIT
        while True:
            value = probe()
            if value:
                return value
            self.assertLess(time.monotonic(), deadline, what)
            time.sleep(0.05)

    # -- pointer -----------------------------------------------------------------

    def test_a_click_on_the_dialog_button(self):
        proc, window = self.dialog("KIV routed click")
        x, y = self.button_centre(window)
        document, purposes = self.routed("input.clickPoint", str(x), str(y))
        self.assertEqual(proc.wait(timeout=WAIT), 101)
        result = document["result"]
        self.assertEqual(result["relative_to"], "screen")
        self.assertEqual(result["screen_point"], {"x": float(x), "y": float(y)})
        self.assertNotIn("window", result)
        self.assertNotIn("display", result)
        self.assertEqual(purposes, [ACTION])

    def test_a_normalized_click_in_a_display_and_a_move(self):
        display = self.routed("display.list")[0]["result"]["displays"][0]["id"]
        document, purposes = self.routed("input.clickPoint", "0.5", "0.5", "--target", f"display:{display}",
                                         "--normalized")
        result = document["result"]
        self.assertEqual(result["screen_point"], {"x": 640.0, "y": 400.0})
        self.assertEqual(result["requested_point"], {"x": 0.5, "y": 0.5})
        self.assertTrue(result["normalized"])
        self.assertEqual(result["display"]["id"], display)
        self.assertEqual(self.pointer(), (640, 400))
        self.assertEqual(purposes, [ACTION])

        document, purposes = self.routed("input.moveMouse", "10", "20")
        self.assertEqual(document["result"]["point"], {"x": 10.0, "y": 20.0})
        self.assertEqual(self.pointer(), (10, 20))
        self.assertEqual(purposes, [ACTION])

        failed, purposes = self.routed("input.clickPoint", "1.5", "0.5", "--normalized", returncode=1)
        self.assertEqual(failed["failure_details"], {
            "code": "command_failed", "message": "input.clickPoint --normalized coordinates must be within 0..=1"})
        self.assertEqual(purposes, [])
        self.assertEqual(self.pointer(), (10, 20))

    # -- keyboard, focus and activation ------------------------------------------

    def test_typing_into_an_entry(self):
        entry = self.spawn("entry", ["zenity", "--entry", "--title", "KIV routed entry", "--text", "Type"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        window = str(self.desktop.wait_for_window("KIV routed entry"))
        self.xdotool("windowactivate", "--sync", window)
        self.wait(lambda: self.xdotool("getwindowfocus") == window, "the entry never got the focus")
        time.sleep(0.3)  # GTK takes the focus into the entry after mapping
        document, purposes = self.routed("input.typeText", "hello")
        self.assertEqual(document["status"], "completed")
        self.assertEqual(purposes, [ACTION])
        actions = json.dumps([{"kind": "type_text", "text": " kiv"}, {"kind": "press", "keys": ["Return"]}])
        _, purposes = self.routed("input.keyboard", "--actions", actions)
        self.assertEqual(purposes, [ACTION, ACTION])
        out, _ = entry.communicate(timeout=WAIT)
        self.assertEqual(out.decode().rstrip("\n"), "hello kiv")

    def test_a_window_that_is_not_listed(self):
        failed, purposes = self.routed("input.typeText", "x", "--target", "window:nope", returncode=1)
        self.assertEqual(failed["failure_details"], {"code": "not_found", "message": "window:nope was not found"})
        self.assertEqual(purposes, [])

    def test_a_dry_run_with_a_device_makes_an_implicit_run_that_succeeds(self):
        before = set(self.runs())
        document, purposes = self.routed("input.typeText", "hi", "--dry-run",
                                         selection=["--device-id", self.device_id[:12]])
        self.assertEqual(purposes, [])
        created = {k: v for k, v in self.runs().items() if k not in before}
        self.assertEqual([r["phase"] for r in created.values()], ["RUN_PHASE_SUCCEEDED"])
        self.assertEqual(document["run_id"].replace("-", ""), next(iter(created)))

    def runs(self):
        listed = call(self.socket, "/kiv.api.daemon.v1.RunService/ListRuns").get("runs", [])
        return {r["ref"]["run_id"]: r for r in listed}

    def test_focus_text_moves_the_focus(self):
        log = open(self.root / "focus.log", "wb")
        self.addCleanup(log.close)
        self.spawn("form", ["/usr/bin/python3", str(SUPPORT / "focus_fixture.py")], stdout=log,
                   stderr=subprocess.DEVNULL)
        printed = lambda: (self.root / "focus.log").read_text().splitlines()  # noqa: E731
        self.wait(lambda: "focus Search" in printed(), "the form never started")
        for command in ("input.focusText", "input.axFocusText"):
            with self.subTest(command):
                self.routed("input.focusText", "Search", "--target", "org.example.KivFocus")
                document, purposes = self.routed(command, "Email", "--target", "org.example.KivFocus")
                self.assertEqual(document["result"]["query"], "Email")
                self.assertEqual(purposes, [])
                self.wait(lambda: printed()[-1] == "focus Email", f"the form printed {printed()}")

    def active_class(self):
        active = self.desktop.run(["xdotool", "getactivewindow"], capture_output=True, text=True).stdout.strip()
        if not active:
            return None
        out = self.desktop.run(["xprop", "-id", active, "WM_CLASS"], capture_output=True, text=True).stdout
        quoted = out.split('"')
        return quoted[-2] if len(quoted) >= 3 else None

    def test_activation_and_permissions(self):
        self.dialog("KIV routed activation")
        self.spawn("logo", ["xlogo", "-geometry", "120x120+50+50"])
        self.desktop.wait_for_window("xlogo")
        self.wait(lambda: self.active_class() == "XLogo", "xlogo never took the focus")
        document, purposes = self.routed("app.activate", "--target", "Xmessage")
        self.assertEqual(document["result"]["requested_bundle_id"], "Xmessage")
        self.assertEqual(purposes, [])
        self.wait(lambda: self.active_class() == "Xmessage", "Xmessage was not brought to the front")
        document, _ = self.routed("app.probePermissions")
        self.assertEqual(set(document["result"]), {"screen_recording", "screen_capture_kit", "accessibility",
                                                   "automation_to_system_events"})

    # -- overlays and media -------------------------------------------------------

    def overlay_windows(self):
        tree = self.desktop.window_tree()
        found = []
        for window in re.findall(r'^\s*(0x[0-9a-f]+) "kiv-', tree, re.MULTILINE):
            info = self.desktop.run(["xwininfo", "-id", window, "-all"], capture_output=True, text=True).stdout
            if "Map State: IsViewable" in info and "Override Redirect State: yes" in info:
                found.append(window)
        return found

    def test_an_overlay_shown_on_the_runners_desktop(self):
        # The Runner answers ShowOverlay once the overlay's hold is over.
        proc = subprocess.Popen([kiv_bin(), "--run", self.run_id, "invoke", "overlay.clickTarget", "--x", "100",
                                 "--y", "100", "--width", "200", "--height", "80", "--hold-duration-ms", "5000"],
                                cwd=self.root, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                stdin=subprocess.DEVNULL, text=True)
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        self.wait(lambda: self.overlay_windows() or proc.poll() is not None, "no overlay window appeared")
        self.assertIsNone(proc.poll(), "the command ended before an override-redirect overlay window was seen")
        out, err = proc.communicate(timeout=WAIT + 10)
        self.assertEqual(proc.returncode, 0, err)
        lines = [line.strip() for line in out.splitlines()]
        self.assertIn("Component: ClickTarget", lines)
        self.assertIn("Hold: 5000 ms", lines)
        self.assertIn("Overlay: shown", lines)
        self.assertEqual(self.overlay_windows(), [])

    def test_now_playing_from_the_runners_session_bus(self):
        player = self.spawn("player", ["/usr/bin/python3", str(SUPPORT / "fake_mpris_player.py")],
                            stdout=subprocess.PIPE)
        self.assertEqual(player.stdout.readline().decode().strip(), "ready")
        player.stdout.close()
        document, purposes = self.routed("mediaControl.nowPlaying")
        witness = subprocess.run(["playerctl", "metadata", "title"], env=dict(self.desk, HOME=str(self.root)),
                                 capture_output=True, text=True, timeout=30).stdout.strip()
        self.assertEqual(document["result"]["title"], witness)
        self.assertTrue(document["result"]["present"])
        self.assertEqual(purposes, [])
        document, _ = self.routed("mediaControl.play")
        self.assertEqual(document["result"]["command"], "play")
        self.assertTrue(document["result"]["after"]["is_playing"])


if __name__ == "__main__":
    unittest.main()
