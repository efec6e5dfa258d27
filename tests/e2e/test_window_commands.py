"""`kiv invoke window.list` and `window.capture` on a private desktop with
openbox and xmessage windows, checked against xwininfo, xprop, the process
ids of the launched clients and ImageMagick's pictures of the windows."""

import re
import subprocess
import sys
import unittest
from pathlib import Path

from desktop_witness import DesktopCommandTest, frame_text, rect_json, window_geometry, wm_class

DIALOG = "KIV Dialog"
COVER = "Cover sheet"


class EmptyDesktopTest(DesktopCommandTest):
    desktop_options = {"compositor": False}

    def test_nothing_is_listed_and_nothing_is_captured(self):
        self.assertEqual(self.kiv_json("window.list")["result"], [])
        lines = self.kiv_human("window.list")
        self.assertEqual(lines[0], "  Result: 0 window(s)")
        self.assertEqual(lines[2].split(), ["REF", "APP", "TITLE", "FRAME"])
        self.assertEqual(len(lines), 3)
        document = self.kiv_json("window.capture", "--no-overlay", returncode=1)
        self.assert_failure(document, "window.capture", "main visible window was not found")


class ManyWindowsTest(DesktopCommandTest):
    """A dialog under 400 other windows: the listing gives its 256 rows, and
    resolving a window searches them all."""
    desktop_options = {"window_manager": False, "compositor": False}

    def test_a_window_beyond_the_listed_rows_is_resolved(self):
        dialog = self.desktop.spawn("dialog", ["xmessage", "-title", DIALOG, "-geometry", "300x100+600+400", "Low"])
        dialog_id = self.desktop.wait_for_window(DIALOG)
        client = subprocess.Popen([sys.executable, str(Path(__file__).resolve().parent.parent / "support" /
                                                       "xlib_client.py"), "windows", "400"],
                                  env=self.desktop.env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(client.wait)
        self.addCleanup(client.stdin.close)
        self.assertTrue(client.stdout.readline().startswith("ready"))
        listed = self.kiv_json("window.list")["result"]
        self.assertEqual(len(listed), 256)
        self.assertNotIn(DIALOG, [w["title"] for w in listed])
        for options in (("--target", "Xmessage"), ("--title", DIALOG)):
            with self.subTest(options=options):
                document = self.kiv_json("window.capture", *options, "--no-overlay")
                window = document["result"]["window"]
                self.assertEqual((window["reference"]["id"], window["title"]), (str(dialog_id), DIALOG))
        dialog.terminate()
        dialog.wait()


class WindowCommandsTest(DesktopCommandTest):
    desktop_options = {}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.dialog = cls.desktop.spawn("dialog", [
                "xmessage", "-title", DIALOG, "-geometry", "400x200+100+100", "-buttons", "Continue:7",
                "Hello from kiv"])
            cls.dialog_id = cls.desktop.wait_for_window(DIALOG)
        except BaseException:
            cls.desktop.stop()
            raise

    def listed(self):
        windows = self.kiv_json("window.list")["result"]
        return {window["title"]: window for window in windows}

    def test_list_matches_the_witnesses(self):
        window = self.listed()[DIALOG]
        geometry = window_geometry(self.desktop, self.dialog_id)
        app = wm_class(self.desktop, self.dialog_id)
        self.assertEqual(app, "Xmessage")
        self.assertEqual(window["reference"], {"id": str(self.dialog_id)})
        self.assertEqual(window["app_name"], app)
        self.assertEqual(window["app_bundle_id"], app)
        self.assertEqual(window["process_id"], self.dialog.pid)
        self.assertEqual(window["frame"], rect_json(geometry))
        self.assertEqual(window["coordinate_space"], "screen")
        self.assertEqual((window["is_visible"], window["is_main"]), (True, False))

    def test_list_tables(self):
        frame = frame_text(window_geometry(self.desktop, self.dialog_id))
        cases = [
            ((), ["REF", "APP", "TITLE", "FRAME"], [str(self.dialog_id), "Xmessage", DIALOG, frame]),
            (("--wide",), ["REF", "APP", "TITLE", "FRAME", "BUNDLE", "PID", "FLAGS"],
             [str(self.dialog_id), "Xmessage", DIALOG, frame, "Xmessage", str(self.dialog.pid), "visible"]),
        ]
        for options, header, row in cases:
            with self.subTest(options=options):
                lines = self.kiv_human("window.list", *options)
                self.assertRegex(lines[0], r"^  Result: \d+ window\(s\)$")
                self.assertEqual(lines[2].split(), header)
                rows = [re.split(r"\s{2,}", line.strip()) for line in lines[3:]]
                self.assertIn(row, rows)

    def test_capture_by_title_or_target(self):
        reference = self.import_picture("dialog.png", "-window", str(self.dialog_id))
        geometry = window_geometry(self.desktop, self.dialog_id)
        # A title selects through the listing (is_main false); an application
        # target alone picks its main window.
        cases = [(("--title", "KIV"), False), (("--target", "Xmessage"), True),
                 (("--target", "app:Xmessage", "--title", "Dialog"), None)]
        for options, is_main in cases:
            with self.subTest(options=options):
                document = self.kiv_json("window.capture", *options, "--no-overlay")
                path = self.single_png_artifact(document, "kiv.driver.window_capture")
                self.assertEqual(self.image_size(path), "400x200")
                self.assert_same_pixels(reference, path)
                window = document["result"]["window"]
                self.assertEqual((window["reference"]["id"], window["title"]), (str(self.dialog_id), DIALOG))
                if is_main is not None:
                    self.assertIs(window["is_main"], is_main)
                capture = document["result"]["capture"]
                self.assertEqual(capture["pixel_dimensions"], {"width": 400, "height": 200})
                self.assertEqual(capture["bounds"], rect_json(geometry))
                self.assertEqual(capture["scale_factor"], 1.0)

    def test_capture_report(self):
        frame = frame_text(window_geometry(self.desktop, self.dialog_id))
        lines = self.kiv_human("window.capture", "--title", "KIV", "--no-overlay")
        self.assertEqual(lines[:7], [
            f"  Window ID: {self.dialog_id}",
            f"  Window frame: {frame}",
            f"  Window title: {DIALOG}",
            "  Application: Xmessage",
            "  Bundle ID: Xmessage",
            "  Pixel size: 400x200",
            "  Overlay: disabled",
        ])
        self.assert_artifact_lines(lines[7:], "kiv.driver.window_capture")

    def test_capture_draws_its_frame(self):
        lines = self.kiv_human("window.capture", "--title", "KIV")
        self.assertEqual(lines[6], "  Overlay: shown (1 layers)")

    def test_covered_window_is_captured_whole(self):
        reference = self.import_picture("uncovered.png", "-window", str(self.dialog_id))
        x, y, _, _ = window_geometry(self.desktop, self.dialog_id)
        # A larger window of the same application over the whole dialog.
        cover = self.desktop.spawn("cover", [
            "xmessage", "-title", COVER, "-geometry", f"500x300+{x - 40}+{y - 40}", "-buttons", "",
            "This sheet lies over the dialog."])
        try:
            self.desktop.wait_for_window(COVER)
            for options in (("--title", DIALOG), ("--target", "Xmessage", "--title", DIALOG)):
                with self.subTest(options=options):
                    document = self.kiv_json("window.capture", *options, "--no-overlay")
                    path = self.single_png_artifact(document, "kiv.driver.window_capture")
                    self.assertEqual(document["result"]["window"]["title"], DIALOG)
                    self.assert_same_pixels(reference, path)
            # The screen itself shows the cover where the dialog is.
            screen = self.import_picture("screen.png", "-window", "root", "-crop", f"400x200+{x}+{y}", "+repage")
            compare = self.desktop.run(["compare", "-metric", "AE", str(screen), str(reference), "null:"],
                                       capture_output=True, text=True)
            self.assertNotEqual(compare.stderr.strip(), "0")
        finally:
            cover.terminate()
            cover.wait()

    def test_refusals(self):
        cases = [
            (("window.capture", "--target", "window:123"),
             "window.capture does not support window: targets; accepted target types: application",
             "invalid_target"),
            (("window.capture", "--target", "display:1"),
             "window.capture does not support display: targets; accepted target types: application",
             "invalid_target"),
            (("window.list", "--target", "x"), "window.list forbids --target", "invalid_target"),
            (("window.capture", "--target", "com.example.Nope", "--no-overlay"),
             'visible application "com.example.Nope" was not found', "command_failed"),
            (("window.capture", "--title", "No such title", "--no-overlay"),
             "main visible window was not found", "command_failed"),
        ]
        for args, message, code in cases:
            with self.subTest(args=args):
                document = self.kiv_json(*args, returncode=1)
                self.assert_failure(document, args[0], message, code=code)

    def test_dry_runs_resolve_nothing(self):
        for args in (("window.list",), ("window.capture", "--target", "com.example.Nope")):
            with self.subTest(args=args):
                document = self.kiv_json(*args, "--dry-run")
                self.assertEqual(set(document), {"run_id", "status", "command_id", "result"})
                self.assertEqual((document["status"], document["result"]), ("completed", None))


if __name__ == "__main__":
    unittest.main()
