"""`kiv invoke display.list` and `display.capture` on a private desktop,
checked against xrandr, ImageMagick and the artifact files."""

import re
import subprocess
import time
import unittest

from desktop_witness import DesktopCommandTest


def xrandr_monitors(desktop):
    """[(width, height, x, y, primary)] of `xrandr --listmonitors`."""
    text = desktop.run(["xrandr", "--listmonitors"], capture_output=True, text=True, check=True).stdout
    return [(int(w), int(h), int(x), int(y), star == "*")
            for star, w, h, x, y in re.findall(r"^\s*\d+: \+(\*?)\S+ (\d+)/\d+x(\d+)/\d+\+(-?\d+)\+(-?\d+)",
                                               text, re.M)]


class DisplayCommandsTest(DesktopCommandTest):
    desktop_options = {"sample_window": True}

    def test_list_matches_xrandr(self):
        document = self.kiv_json("display.list")
        self.assertEqual((document["status"], document["command_id"]), ("completed", "display.list"))
        self.assertNotIn("artifacts", document)
        displays = document["result"]["displays"]
        monitors = xrandr_monitors(self.desktop)
        self.assertEqual(len(displays), len(monitors))
        for index, (display, (width, height, x, y, _)) in enumerate(zip(displays, monitors)):
            self.assertEqual(display["name"], f"display_{index}")
            self.assertRegex(display["id"], r"^[1-9][0-9]*$")
            self.assertEqual(display["frame"], {"origin": {"x": x, "y": y},
                                                "size": {"width": width, "height": height}})
            self.assertEqual(display["scale_factor"], 1.0)
            self.assertEqual(display["coordinate_space"], "screen")
            self.assertIs(display["is_builtin"], False)
        # Xvfb names no primary output: the first monitor is the primary one.
        self.assertEqual([d["is_primary"] for d in displays], [i == 0 for i in range(len(displays))])
        self.assertEqual(displays[0]["frame"]["size"], {"width": 1280, "height": 800})

    def test_list_tables(self):
        display_id = self.kiv_json("display.list")["result"]["displays"][0]["id"]
        cases = [
            ((), ["REF", "ROLE", "NAME", "FRAME", "SCALE"],
             [display_id, "primary", "display_0", "0,0 1280x800", "1.000"]),
            (("--wide",), ["REF", "ROLE", "NAME", "FRAME", "SCALE", "KIND"],
             [display_id, "primary", "display_0", "0,0 1280x800", "1.000", "external"]),
        ]
        for options, header, row in cases:
            with self.subTest(options=options):
                lines = self.kiv_human("display.list", *options)
                self.assertEqual(lines[0], "  Result: 1 display(s)")
                self.assertEqual(lines[1], "")
                self.assertEqual(lines[2].split(), header)
                self.assertEqual(re.split(r"\s{2,}", lines[3].strip()), row)
                self.assertEqual(len(lines), 4)

    def test_targets_are_refused(self):
        for command in ("display.list", "display.capture"):
            with self.subTest(command=command):
                document = self.kiv_json(command, "--target", "app:x", returncode=1)
                self.assert_failure(document, command, f"{command} forbids --target", code="invalid_target")

    def test_capture_is_the_screen_as_import_sees_it(self):
        document = self.kiv_json("display.capture", "--no-overlay")
        reference = self.import_picture("root.png", "-window", "root")
        path = self.single_png_artifact(document, "kiv.driver.display_capture")
        self.assertEqual(self.image_size(path), "1280x800")
        self.assert_same_pixels(reference, path)

        result = document["result"]
        listed = self.kiv_json("display.list")["result"]["displays"][0]
        self.assertEqual(result["display"], listed)
        capture = result["capture"]
        self.assertEqual(capture["bounds"], listed["frame"])
        self.assertEqual(capture["pixel_dimensions"], {"width": 1280, "height": 800})
        self.assertEqual(capture["scale_factor"], 1.0)
        self.assertIsNone(capture["fallback_reason"])
        self.assertTrue(capture["backend"].endswith(".macos"), capture["backend"])

    def test_capture_report(self):
        display_id = self.kiv_json("display.list")["result"]["displays"][0]["id"]
        lines = self.kiv_human("display.capture", "--no-overlay")
        self.assertEqual(lines[:7], [
            "  Display: display_0",
            f"  Display ID: {display_id}",
            "  Display frame: 0,0 1280x800",
            "  Capture bounds: 0,0 1280x800",
            "  Pixel size: 1280x800",
            "  Scale factor: 1.000",
            "  Overlay: disabled",
        ])
        self.assert_artifact_lines(lines[7:], "kiv.driver.display_capture")

    def test_overlay_outcome_ends_the_report(self):
        cases = [
            ({"KIV_OVERLAY_THEME": "{"}, r"^  Overlay: unavailable: invalid overlay theme: KIV_OVERLAY_THEME: "),
            ({}, r"^  Overlay: shown \(1 layers\)$"),
        ]
        for extra, pattern in cases:
            with self.subTest(env=extra):
                lines = self.kiv_human("display.capture", env={**self.env, **extra})
                overlay = lines[lines.index("") - 1]
                self.assertEqual(lines.index(overlay), 6)
                self.assertRegex(overlay, pattern)

    def test_the_frame_is_drawn_after_the_capture_and_gone_before_the_command_ends(self):
        document = self.kiv_json("display.capture")
        picture = self.single_png_artifact(document, "kiv.driver.display_capture")
        # The compositor repaints where the frame was shortly after it is gone.
        deadline = time.monotonic() + 20
        while True:
            reference = self.import_picture("after.png", "-window", "root")
            same = subprocess.run(["compare", "-metric", "AE", str(reference), str(picture), "null:"],
                                  capture_output=True, text=True)
            if same.returncode == 0 or time.monotonic() > deadline:
                break
            time.sleep(0.1)
        self.assert_same_pixels(reference, picture)

    def test_dry_run_captures_nothing(self):
        document = self.kiv_json("display.capture", "--dry-run")
        self.assertEqual(set(document), {"run_id", "status", "command_id", "result"})
        self.assertEqual(document["status"], "completed")
        self.assertIsNone(document["result"])
        self.assertFalse((self.work / ".kiv" / "store" / "artifacts" / document["run_id"]).exists())


class WithoutDesktopTest(DesktopCommandTest):
    def test_commands_fail_as_commands_and_dry_runs_still_work(self):
        for command in ("display.list", "display.capture"):
            with self.subTest(command=command):
                document = self.kiv_json(command, "--no-overlay", returncode=1)
                self.assertEqual(document["status"], "failed")
                self.assertEqual(document["failure_details"]["code"], "command_failed")
                self.assertTrue(document["failure"])
                dry = self.kiv_json(command, "--dry-run")
                self.assertEqual((dry["status"], dry["result"]), ("completed", None))


if __name__ == "__main__":
    unittest.main()
