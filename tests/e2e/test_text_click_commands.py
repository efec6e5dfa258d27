"""`kiv invoke screen.clickText` and `window.clickText`: dry runs and refusals
without a desktop, then clicks on a recognised button of a real xmessage on a
private 1600x900 desktop with openbox and a white root, witnessed by
xmessage's exit status, xwininfo's button frame, xdotool (pointer and active
window) and xev on the root (the overlay windows mapped)."""

import json
import re
import time
import unittest

from desktop_witness import DesktopCommandTest, window_geometry

WAIT = 30.0
DIALOG = "KIV Dialog"
VALIDATION_ONLY = ["  Delivery: not_performed", "  Verification: validation_only"]


class TextClickTest(DesktopCommandTest):
    """Every command gets its own store root inside the test's folder."""

    def setUp(self):
        super().setUp()
        self.store = self.tmp / "store"

    def kiv(self, *args, env=None):
        return super().kiv(*args, "--store-root", str(self.store), env=env)

    def artifact_files(self):
        root = self.store / "artifacts"
        return sorted(root.glob("*/*")) if root.exists() else []

    def purposes(self, run_id):
        """The purposes named by the run's records."""
        found = []
        for path in sorted(self.store.glob("**/*.jsonl")):
            for line in path.read_text().splitlines():
                if run_id in line:
                    found += re.findall(r'"(kiv\.driver\.[a-z_]+)"', line)
        return found


class TextClickChecksTest(TextClickTest):
    """No desktop: DISPLAY is unset."""

    def test_dry_runs_only_validate(self):
        for args in (("screen.clickText", "Continue"), ("window.clickText", "Continue", "--target", "Xmessage")):
            with self.subTest(args=args):
                self.assertEqual(self.kiv_human(*args, "--dry-run"), VALIDATION_ONLY)
        self.assertEqual(self.artifact_files(), [])

    def test_refusals(self):
        cases = [
            (("window.clickText", "Continue", "--target", "Xmessage", "--click-count", "2", "--click-interval-ms",
              "60001"), "window.clickText --click-interval-ms must not exceed 60000"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                document = self.kiv_json(*args, returncode=1)
                self.assert_failure(document, args[0], message)
        self.assertEqual(self.artifact_files(), [])

    def test_parser_refusals(self):
        for args in (("--click-count", "0"), ("--input-policy", "sideways")):
            with self.subTest(args=args):
                result = self.kiv("window.clickText", "Continue", "--target", "Xmessage", *args)
                self.assertEqual((result.returncode, result.stdout), (1, b""))
                self.assertTrue(result.stderr.startswith(b"error: "), result.stderr)


class TextClickDesktopTest(TextClickTest):
    desktop_options = {"screen": "1600x900x24"}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            # Dark text on white reads reliably on a capture of the whole screen.
            cls.desktop.run(["xsetroot", "-solid", "white"], check=True)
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

    def active_window(self):
        return int(self.xdotool("getactivewindow"))

    def start_dialog(self, buttons="Continue:7", options=(), message="Hello from kiv"):
        env = dict(self.desktop.env(), LC_ALL="C")
        dialog = self.desktop.spawn("dialog", [
            # A small borderless button right under the message's framed,
            # stippled text area, which the page layout sets apart as a
            # picture: the recogniser still reads the button's label on a
            # capture of the whole screen.
            "xmessage", "-fn", "12x24", "-xrm", "*Command.borderWidth: 0", *options, "-title", DIALOG,
            "-geometry", "500x200+1000+100", "-buttons", buttons, message], env=env)
        self.addCleanup(lambda: dialog.poll() is None and (dialog.kill(), dialog.wait()))
        window = self.desktop.wait_for_window(DIALOG)
        # The window manager gives a new window the focus: wait until it has.
        deadline = time.monotonic() + WAIT
        while self.active_window() != window and time.monotonic() < deadline:
            time.sleep(0.05)
        self.wait_painted(window)
        return dialog, window

    def wait_painted(self, window):
        """Waits until the screen shows the dialog's dark text where the
        dialog is: mapped is not yet painted, nor composited."""
        x, y, width, height = window_geometry(self.desktop, window)
        deadline = time.monotonic() + WAIT
        while True:
            shot = self.desktop.run(["import", "-silent", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}",
                                     "-format", "%[fx:minima]", "info:"], capture_output=True, text=True)
            if shot.returncode == 0 and shot.stdout.strip() and float(shot.stdout.strip()) < 0.3:
                return
            self.assertLess(time.monotonic(), deadline, "the dialog was never painted")
            time.sleep(0.1)

    def button_frame(self, window):
        """(x, y, width, height) of the dialog's button, on the screen: the
        lowest child in xwininfo's tree."""
        tree = self.desktop.run(["xwininfo", "-tree", "-id", str(window)], capture_output=True, text=True,
                                check=True).stdout
        width, height, x, y = map(int, re.findall(r"(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)", tree)[-1])
        return x, y, width, height

    def assert_inside(self, point, frame):
        x, y, width, height = frame
        self.assertTrue(x <= point[0] <= x + width and y <= point[1] <= y + height, (point, frame))

    def assert_clicked(self, dialog):
        self.assertEqual(dialog.wait(timeout=WAIT), 7)

    # -- screen.clickText ---------------------------------------------------

    def test_screen_click_lands_on_the_text(self):
        dialog, window = self.start_dialog()
        button = self.button_frame(window)
        parked = self.park_pointer()
        lines = self.kiv_human("screen.clickText", "Continue")
        self.assert_clicked(dialog)
        self.assertEqual(self.pointer(), parked)
        result = [line.strip() for line in lines if ": " in line]
        self.assertEqual(result[0], "Result: 1 text match(es)")
        self.assertEqual(result[1:8], [
            "Delivery: delivered", "Verification: delivery_only", "Path: foreground_system_events",
            "Attempts: 1", "Mouse disturbance: temporary", "Focus disturbance: unknown",
            "Clipboard disturbance: none"])
        click = re.fullmatch(r"Click point: (-?\d+),(-?\d+)", result[8])
        self.assertIsNotNone(click, result)
        self.assert_inside((int(click.group(1)), int(click.group(2))), button)
        row = next(line for line in lines if re.search(r"continue", line, re.I) and "Click point" not in line)
        self.assertEqual(row.split()[0], "*", lines)

        dialog, window = self.start_dialog()
        document = self.kiv_json("screen.clickText", "Continue")
        self.assert_clicked(dialog)
        result = document["result"]
        self.assertEqual(len(result["matches"]["matches"]), 1)
        bounds = result["matches"]["matches"][0]["bounds"]
        centre = (bounds["origin"]["x"] + bounds["size"]["width"] / 2,
                  bounds["origin"]["y"] + bounds["size"]["height"] / 2)
        self.assertEqual((result["point"]["x"], result["point"]["y"]), centre)
        self.assertEqual(result["action"]["selected_path"], "foreground_system_events")
        purposes = self.purposes(document["run_id"])
        self.assertIn("kiv.driver.input_action_result", purposes)
        self.assertIn("kiv.driver.screen_ocr_source", purposes)

    def test_screen_click_without_the_text_clicks_nothing(self):
        dialog, _ = self.start_dialog()
        document = self.kiv_json("screen.clickText", "Zzyzx", returncode=1)
        self.assert_failure(document, "screen.clickText", 'screen.clickText did not find text "Zzyzx"')
        self.assertEqual(self.artifact_files(), [])
        self.assertIsNone(dialog.poll())

    # -- window.clickText ---------------------------------------------------

    def test_window_click_leaves_the_pointer_and_the_focus(self):
        dialog, window = self.start_dialog()
        parked = self.park_pointer()
        active = self.active_window()
        document = self.kiv_json("window.clickText", "Continue", "--target", "Xmessage", "--no-overlay")
        self.assert_clicked(dialog)
        self.assertEqual(self.pointer(), parked)
        self.assertEqual(self.active_window(), active)
        result = document["result"]
        self.assertEqual(result["action"]["selected_path"], "window_targeted_mouse")
        self.assertEqual(result["action"]["mouse_disturbance"], "none")
        purposes = self.purposes(document["run_id"])
        self.assertIn("kiv.driver.window_ocr_source", purposes)
        self.assertNotIn("kiv.driver.input_action_result", purposes)

        dialog, window = self.start_dialog()
        x, y, _, _ = window_geometry(self.desktop, window)
        button = self.button_frame(window)
        lines = self.kiv_human("window.clickText", "Continue", "--target", "Xmessage", "--no-overlay")
        self.assert_clicked(dialog)
        rows = [line.strip() for line in lines if ": " in line]
        self.assertIn("Input policy: background_preferred", rows)
        self.assertIn("Click count: 1", rows)
        self.assertFalse(any(row.startswith("Click interval") for row in rows), rows)
        self.assertIn("Overlay: disabled", rows)
        point = next(re.fullmatch(r"Window point: (-?\d+),(-?\d+)", row) for row in rows
                     if row.startswith("Window point"))
        # The window point plus the client origin lies on the button.
        self.assert_inside((x + int(point.group(1)), y + int(point.group(2))), button)

    def test_window_click_draws_its_click_target(self):
        events = self.tmp / "root-events.txt"
        with open(events, "wb") as out:
            xev = self.desktop.spawn("root-xev", ["xev", "-root", "-event", "substructure"], stdout=out)
        self.addCleanup(lambda: xev.poll() is None and (xev.terminate(), xev.wait()))
        # The witness is ready once it has logged a window of its own making.
        deadline = time.monotonic() + WAIT
        while "MapNotify" not in events.read_text(errors="replace"):
            self.assertLess(time.monotonic(), deadline, "xev on the root saw nothing")
            self.desktop.run(["xmessage", "-timeout", "1", "probe"], capture_output=True)
        dialog, _ = self.start_dialog()
        offset = len(events.read_text(errors="replace"))
        lines = self.kiv_human("window.clickText", "Continue", "--target", "Xmessage")
        self.assert_clicked(dialog)
        overlay = next(line for line in lines if line.startswith("  Overlay: "))
        shown = re.fullmatch(r"  Overlay: shown \((\d+) layers\)", overlay)
        self.assertIsNotNone(shown, lines)
        layers = int(shown.group(1))
        self.assertGreaterEqual(layers, 2)  # the outline and the click target
        mapped = re.findall(r"MapNotify event.*?override YES", events.read_text(errors="replace")[offset:], re.S)
        self.assertGreaterEqual(len(mapped), layers)
        tree = self.desktop.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
        self.assertNotIn('"kiv-', tree)  # the command's overlay windows went with it

    def test_window_click_in_the_foreground(self):
        dialog, window = self.start_dialog()
        lines = self.kiv_human("window.clickText", "Continue", "--target", "Xmessage", "--input-policy",
                               "foreground-preferred", "--no-overlay")
        self.assert_clicked(dialog)
        self.assertIn("  Path: foreground_system_events", lines)
        self.assertIn("  Focus disturbance: foreground", lines)
        self.assertIn("  Input policy: foreground_preferred", lines)

    def test_a_row_of_buttons_is_read_button_by_button(self):
        # Two labels on one baseline, far apart: each is a match of its own,
        # and the click lands on the label asked for, not between the two.
        dialog, _ = self.start_dialog("Keep:3,Discard:5", ("-xrm", "*Command.horizDistance: 120"),
                                      message="Keep the file?")
        document = self.kiv_json("window.clickText", "Discard", "--target", "Xmessage", "--no-overlay")
        self.assertEqual(dialog.wait(timeout=WAIT), 5)
        self.assertEqual([m["text"] for m in document["result"]["matches"]["matches"]], ["Discard"])

    def test_window_click_settings(self):
        cases = [
            (("--click-count", "2"), ["  Click count: 2", "  Click interval: 75 ms"], "double", "chromium_compatible"),
            (("--click-count", "3", "--click-interval-ms", "0"), ["  Click count: 3", "  Click interval: 0 ms"],
             "repeated", "pid_targeted"),
            (("--click-interval-ms", "200"), ["  Click count: 1"], "single", "chromium_compatible"),
        ]
        for extra, rows, click, strategy in cases:
            with self.subTest(extra=extra):
                dialog, _ = self.start_dialog()
                args = ("window.clickText", "Continue", "--target", "Xmessage", "--input-policy",
                        "foreground-preferred", "--no-overlay", *extra)
                result = self.kiv(*args, "--json")
                self.assert_clicked(dialog)
                self.assertEqual(result.returncode, 0, result.stdout)
                document = json.loads(result.stdout)
                options = document["result"]["options"]
                self.assertEqual(options["window_strategy"], strategy)
                self.assertTrue(options["click"] == click or click in options["click"], options)
                dialog, _ = self.start_dialog()
                lines = self.kiv_human(*args)
                self.assert_clicked(dialog)
                for row in rows:
                    self.assertIn(row, lines)
                if len(rows) == 1:
                    self.assertFalse(any("Click interval" in line for line in lines), lines)

    def test_window_click_index_out_of_range(self):
        dialog, _ = self.start_dialog()
        document = self.kiv_json("window.clickText", "Continue", "--target", "Xmessage", "--index", "1",
                                 returncode=1)
        self.assert_failure(document, "window.clickText",
                            "window.clickText --index 1 is out of range for 1 text match(es)")
        self.assertIsNone(dialog.poll())
        self.assertEqual(self.artifact_files(), [])


if __name__ == "__main__":
    unittest.main()
