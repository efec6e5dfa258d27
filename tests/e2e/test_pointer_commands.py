"""`kiv invoke input.moveMouse` and `input.clickPoint`: the checks and dry
runs without a desktop, then real moves and clicks on a private 1600x900
desktop with openbox, witnessed by xdotool, xev's event log, xwininfo and
the exit status of xmessage's button."""

import json
import re
import time
import unittest

from desktop_witness import DesktopCommandTest, window_geometry

WAIT = 30.0
DIALOG = "KIV Dialog"
XEV = "KIVXEV"
ACTION_JSON = ('{"selected_path":"foreground_system_events","attempts":[{"path":"foreground_system_events",'
               '"succeeded":true,"message":null}],"verified":false,"mouse_disturbance":"temporary",'
               '"focus_disturbance":"none","clipboard_disturbance":"none"}')
PRESS = re.compile(r"ButtonPress event, serial \d+, synthetic (YES|NO), window 0x[0-9a-f]+,\s+"
                   r"root 0x[0-9a-f]+, subw 0x[0-9a-f]+, time (\d+), \((-?\d+),(-?\d+)\)")


class PointerTest(DesktopCommandTest):
    """Every command gets its own store root inside the test's folder."""

    def setUp(self):
        super().setUp()
        self.store = self.tmp / "store"

    def kiv(self, *args, env=None):
        return super().kiv(*args, "--store-root", str(self.store), env=env)

    def failure(self, *args):
        document = self.kiv_json(*args, returncode=1)
        return document["failure"], document["failure_details"]["code"]

    def artifact_files(self):
        root = self.store / "artifacts"
        return sorted(root.glob("*/*")) if root.exists() else []

    def records(self):
        return "".join(path.read_text() for path in sorted(self.store.glob("**/*.jsonl")))


class PointerChecksTest(PointerTest):
    """No desktop: DISPLAY is unset."""

    def test_move_dry_run(self):
        lines = self.kiv_human("input.moveMouse", "1032.5", "1212", "--dry-run")
        self.assertEqual(lines, ["  Delivery: not_performed", "  Verification: validation_only",
                                 "  Screen point: 1032.5,1212.0"])
        document = self.kiv_json("input.moveMouse", "1032.5", "1212", "--dry-run")
        self.assertEqual(document["result"], {"action": None, "point": {"x": 1032.5, "y": 1212.0}})
        self.assertEqual(self.artifact_files(), [])

    def test_click_dry_run(self):
        lines = self.kiv_human("input.clickPoint", "1032.5", "1212", "--dry-run")
        self.assertEqual(lines, ["  Delivery: not_performed", "  Verification: validation_only",
                                 "  Relative to: screen", "  Screen point: 1032.5,1212.0"])
        result = self.kiv_json("input.clickPoint", "1032.5", "1212", "--dry-run")["result"]
        self.assertEqual(result, {"action": None, "normalized": False, "relative_to": "screen",
                                  "requested_point": {"x": 1032.5, "y": 1212.0},
                                  "screen_point": {"x": 1032.5, "y": 1212.0}})
        self.assertEqual(self.artifact_files(), [])

    def test_refusals(self):
        app = ("--target", "app:com.apple.TextEdit")
        cases = [
            (("input.moveMouse", "NaN", "5"), "input.moveMouse requires finite coordinates", "command_failed"),
            (("input.moveMouse", "1", "inf"), "input.moveMouse requires finite coordinates", "command_failed"),
            (("input.moveMouse", "1", "2", *app), "input.moveMouse forbids --target", "invalid_target"),
            (("input.clickPoint", "1", "2", "--relative-to", "screen", *app),
             "input.clickPoint --target kind is incompatible with --relative-to screen", "command_failed"),
            (("input.clickPoint", "1", "2", "--relative-to", "window"),
             "input.clickPoint --relative-to window requires --target app: or window:", "command_failed"),
            (("input.clickPoint", "1", "2", "--relative-to", "display"),
             "input.clickPoint --relative-to display requires --target display:", "command_failed"),
            (("input.clickPoint", "1", "2", "--relative-to", "screen", "--normalized", "--input-policy",
              "foreground-preferred"),
             "input.clickPoint --normalized is valid only relative to a window or display", "command_failed"),
            (("input.clickPoint", "1", "2", "--title", "Report", "--target", "window:4242"),
             "input.clickPoint --title requires --target app:", "command_failed"),
            (("input.clickPoint", "1", "2", "--title", "Report"),
             "input.clickPoint --title requires --target app:", "command_failed"),
            (("input.clickPoint", "inf", "2"), "input.clickPoint requires finite coordinates", "command_failed"),
            (("input.clickPoint", "1", "2", "--click-count", "3", "--click-interval-ms", "0"),
             "input.clickPoint requires a positive --click-interval-ms for repeated clicks", "command_failed"),
            (("input.clickPoint", "1", "2", "--click-count", "2", "--click-interval-ms", "60001"),
             "input.clickPoint --click-interval-ms must not exceed 60000", "command_failed"),
        ]
        for args, message, code in cases:
            for dry in ((), ("--dry-run",)):
                with self.subTest(args=args, dry=dry):
                    self.assertEqual(self.failure(*args, *dry), (message, code))
        self.assertEqual(self.artifact_files(), [])

    def test_parser_refusals(self):
        for args in (("--click-count", "0"), ("--click-count", "256"), ("--input-policy", "sideways")):
            with self.subTest(args=args):
                result = self.kiv("input.clickPoint", "1", "2", *args)
                self.assertEqual((result.returncode, result.stdout), (1, b""))
                self.assertTrue(result.stderr.startswith(b"error: "), result.stderr)

    def test_click_without_a_desktop_fails(self):
        result = self.kiv("input.clickPoint", "1", "2")
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"macos native click_point failed: cannot open X display (unset); "
                      b"recovery=set DISPLAY to a running X server and retry", result.stdout + result.stderr)
        document = self.kiv_json("input.clickPoint", "1", "2", returncode=1)
        self.assertEqual(document["failure"], "macos native click_point failed: cannot open X display (unset); "
                                              "recovery=set DISPLAY to a running X server and retry")
        self.assertEqual(self.artifact_files(), [])


class PointerDesktopTest(PointerTest):
    desktop_options = {"screen": "1600x900x24"}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.xev_log = cls.desktop._state_dir + "/xev-events.log"
            with open(cls.xev_log, "wb") as log:
                cls.xev = cls.desktop.spawn("xev", ["xev", "-geometry", "800x600+100+50", "-name", XEV], stdout=log)
            found = cls.desktop.run(["xdotool", "search", "--sync", "--name", XEV], capture_output=True,
                                    text=True, check=True).stdout.split()
            cls.xev_id = int(found[0])
            cls.desktop.wait_for_window(XEV)
        except BaseException:
            cls.desktop.stop()
            raise

    # -- witnesses ---------------------------------------------------------

    def xdotool(self, *args):
        return self.desktop.run(["xdotool", *args], capture_output=True, text=True, check=True).stdout.strip()

    def pointer(self):
        match = re.match(r"x:(-?\d+) y:(-?\d+)", self.xdotool("getmouselocation"))
        return int(match.group(1)), int(match.group(2))

    def park_pointer(self, x=3, y=880):
        self.xdotool("mousemove", str(x), str(y))
        deadline = time.monotonic() + WAIT
        while self.pointer() != (x, y):
            self.assertLess(time.monotonic(), deadline, "the pointer did not move")
            time.sleep(0.05)
        return (x, y)

    def presses_since(self, offset):
        with open(self.xev_log, "rb") as log:
            log.seek(offset)
            text = log.read().decode("latin-1")
        return [(synthetic == "YES", int(t), (int(x), int(y))) for synthetic, t, x, y in PRESS.findall(text)]

    def log_size(self):
        with open(self.xev_log, "rb") as log:
            return len(log.read())

    def wait_presses(self, offset, count, last=None):
        """The presses logged since `offset` once `count` have arrived (or
        the last is `last`), plus a short look for any extra one."""
        deadline = time.monotonic() + WAIT
        while True:
            presses = self.presses_since(offset)
            if len(presses) >= count and (last is None or presses[-1][2] == last):
                break
            self.assertLess(time.monotonic(), deadline, f"xev logged {presses}")
            time.sleep(0.05)
        return presses

    def start_dialog(self):
        env = dict(self.desktop.env(), LC_ALL="C")
        dialog = self.desktop.spawn("dialog", [
            "xmessage", "-fn", "12x24", "-xrm", "*Command.borderWidth: 0", "-title", DIALOG,
            "-geometry", "400x200+1000+100", "-buttons", "Continue:7", "Hello from kiv"], env=env)
        self.addCleanup(lambda: dialog.poll() is None and (dialog.kill(), dialog.wait()))
        window = self.desktop.wait_for_window(DIALOG)
        return dialog, window

    def button_centre(self, window):
        tree = self.desktop.run(["xwininfo", "-tree", "-id", str(window)], capture_output=True, text=True,
                                check=True).stdout
        width, height, x, y = map(int, re.findall(r"(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)", tree)[-1])
        return x + width // 2, y + height // 2

    def active_window(self):
        return int(self.xdotool("getactivewindow"))

    def display_id(self):
        return self.kiv_json("display.list")["result"]["displays"][0]["id"]

    # -- checks -------------------------------------------------------------

    def test_move_mouse(self):
        self.park_pointer()
        lines = self.kiv_human("input.moveMouse", "300", "200")
        self.assertEqual(self.pointer(), (300, 200))
        self.assertEqual(lines[:8], [
            "  Delivery: delivered", "  Verification: delivery_only", "  Path: foreground_system_events",
            "  Attempts: 1", "  Mouse disturbance: temporary", "  Focus disturbance: none",
            "  Clipboard disturbance: none", "  Screen point: 300.0,200.0"])
        files = self.artifact_files()
        self.assertEqual(len(files), 1)
        self.assertRegex(files[0].name, r"^[0-9a-f-]{36}\.json$")
        self.assertEqual(files[0].read_text(), ACTION_JSON)
        self.assertIn('"kiv.driver.input_action_result"', self.records())

    def test_click_on_the_dialog_button_puts_the_pointer_back(self):
        dialog, window = self.start_dialog()
        x, y = self.button_centre(window)
        parked = self.park_pointer()
        document = self.kiv_json("input.clickPoint", str(x), str(y))
        self.assertEqual(document["result"]["action"]["selected_path"], "foreground_system_events")
        self.assertEqual(dialog.wait(timeout=WAIT), 7)
        self.assertEqual(self.pointer(), parked)

    def test_double_click_with_interval(self):
        x, y, _, _ = window_geometry(self.desktop, self.xev_id)
        self.park_pointer()
        offset = self.log_size()
        self.kiv_json("input.clickPoint", str(x + 600), str(y + 500), "--click-count", "2",
                      "--click-interval-ms", "200")
        presses = self.wait_presses(offset, 2)
        self.assertEqual([(synthetic, point) for synthetic, _, point in presses],
                         [(False, (600, 500)), (False, (600, 500))])
        # The server stamps both presses; without the interval they would be
        # (almost) simultaneous.
        self.assertGreaterEqual(presses[1][1] - presses[0][1], 50)

    def test_window_click_in_the_foreground(self):
        x, y, _, _ = window_geometry(self.desktop, self.xev_id)
        self.park_pointer()
        offset = self.log_size()
        args = ("input.clickPoint", "0.5", "0.5", "--target", f"window:{self.xev_id}", "--relative-to", "window",
                "--normalized", "--input-policy", "foreground-preferred")
        result = self.kiv_json(*args)["result"]
        self.assertEqual(result["screen_point"], {"x": x + 400, "y": y + 300})
        self.assertEqual(result["requested_point"], {"x": 0.5, "y": 0.5})
        self.assertEqual(result["window"]["reference"], {"id": str(self.xev_id)})
        presses = self.wait_presses(offset, 1)
        self.assertEqual([(synthetic, point) for synthetic, _, point in presses], [(False, (400, 300))])
        self.assertEqual(self.active_window(), self.xev_id)
        lines = self.kiv_human(*args)
        self.assertIn("  Path: foreground_system_events", lines)
        self.assertIn("  Focus disturbance: foreground", lines)
        self.assertEqual(lines[-1], f"  Window ID: {self.xev_id}")

    def test_window_click_in_the_background(self):
        for extra, expected in (((), [(True, (-1, -1)), (True, (400, 300))]),
                                (("--click-count", "3", "--click-interval-ms", "100"), [(True, (400, 300))] * 3)):
            with self.subTest(extra=extra):
                parked = self.park_pointer(5, 870)
                active = self.active_window()
                offset = self.log_size()
                lines = self.kiv_human("input.clickPoint", "0.5", "0.5", "--target", f"window:{self.xev_id}",
                                       "--normalized", "--input-policy", "background-only", *extra)
                presses = self.wait_presses(offset, len(expected), last=(400, 300))
                self.assertEqual([(synthetic, point) for synthetic, _, point in presses], expected)
                self.assertIn("  Path: window_targeted_mouse", lines)
                self.assertIn("  Mouse disturbance: none", lines)
                self.assertIn("  Focus disturbance: none", lines)
                self.assertEqual(self.pointer(), parked)
                self.assertEqual(self.active_window(), active)

    def test_window_click_in_the_background_on_a_window_that_takes_no_core_events(self):
        # A GTK 3 program reads the pointer through XInput 2 and selects no
        # core button events: a synthetic click would reach nobody, so the
        # command fails instead of reporting it delivered.
        dialog = self.desktop.spawn("zenity", ["zenity", "--info", "--title", "KIV GTK", "--text", "GTK"])
        self.addCleanup(lambda: dialog.poll() is None and (dialog.kill(), dialog.wait()))
        window = self.desktop.wait_for_window("KIV GTK")
        events = self.desktop.run(["xwininfo", "-events", "-id", str(window)], capture_output=True, text=True,
                                  check=True).stdout
        wanted = events.split("Someone wants these events:")[1].split("Do not propagate")[0]
        self.assertNotIn("ButtonPress", wanted)
        document = self.kiv_json("input.clickPoint", "0.5", "0.5", "--target", f"window:{window}", "--normalized",
                                 "--input-policy", "background-only", returncode=1)
        self.assert_failure(document, "input.clickPoint",
                            f"macos native click_window_point failed: window {window} takes no core pointer events "
                            "(its program reads input through XInput 2); recovery=use the foreground-preferred "
                            "input policy")
        self.assertIsNone(dialog.poll())

    def test_display_click(self):
        display = self.display_id()
        parked = self.park_pointer()
        document = self.kiv_json("input.clickPoint", "100", "80", "--target", f"display:{display}")
        self.assertEqual(document["result"]["screen_point"], {"x": 100.0, "y": 80.0})
        self.assertEqual(document["result"]["display"]["id"], display)
        self.assertEqual(self.pointer(), parked)
        lines = self.kiv_human("input.clickPoint", "100", "80", "--target", f"display:{display}")
        self.assertIn("  Relative to: display", lines)
        self.assertIn(f"  Display ID: {display}", lines)
        lines = self.kiv_human("input.clickPoint", "100", "80", "--target", f"display:{display}", "--dry-run")
        self.assertEqual(lines, ["  Delivery: not_performed", "  Verification: validation_only",
                                 "  Relative to: display", "  Screen point: 100.0,80.0", f"  Display ID: {display}"])
        self.assertEqual(self.failure("input.clickPoint", "100", "80", "--target", f"display:{display}",
                                      "--input-policy", "background-only", "--dry-run"),
                         ("input.clickPoint --input-policy is valid only with --relative-to window", "command_failed"))

    def test_window_bounds_and_lookup(self):
        target = f"window:{self.xev_id}"
        offset = self.log_size()
        cases = [
            (("800.5", "10", "--target", target),
             "input.clickPoint point 800.5,10 is outside target window bounds 0..=800,0..=600"),
            (("1.0001", "1", "--target", target, "--relative-to", "window", "--normalized"),
             "input.clickPoint --normalized coordinates must be within 0..=1"),
            (("1", "1", "--target", f"window:0{self.xev_id}"),
             f'input.clickPoint could not find window target "0{self.xev_id}"'),
        ]
        for args, message in cases:
            for dry in ((), ("--dry-run",)):
                with self.subTest(args=args, dry=dry):
                    self.assertEqual(self.failure("input.clickPoint", *args, *dry), (message, "command_failed"))
        lines = self.kiv_human("input.clickPoint", "1", "1", "--target", target, "--relative-to", "window",
                               "--normalized", "--dry-run")
        self.assertEqual(lines[:3], ["  Delivery: not_performed", "  Verification: validation_only",
                                     "  Relative to: window"])
        self.assertEqual(self.artifact_files(), [])
        time.sleep(0.2)
        self.assertEqual(self.presses_since(offset), [])


if __name__ == "__main__":
    unittest.main()
