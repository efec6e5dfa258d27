"""`kiv invoke screen.captureRegion` on a private desktop: the rectangle
captured against ImageMagick's crop of the screen, and the regions refused."""

import unittest

from desktop_witness import DesktopCommandTest

NOT_POSITIVE = "screen.captureRegion requires --width and --height greater than zero"
NOT_FINITE = "screen.captureRegion requires finite --x and --y"


def region(x, y, width, height):
    # Joined to the option, so that negative values are not read as options.
    return [f"--x={x}", f"--y={y}", f"--width={width}", f"--height={height}"]


class ScreenRegionTest(DesktopCommandTest):
    # The sample window sits at 100,100 400x200: the regions below cut
    # through it, so a shifted capture shows.
    desktop_options = {"sample_window": True}

    def display_id(self):
        return self.kiv_json("display.list")["result"]["displays"][0]["id"]

    def test_captures_exactly_the_rectangle(self):
        display_id = self.display_id()
        cases = [(0, 0, 800, 600), (150, 130, 333, 97), (1000, 700, 280, 100)]
        for x, y, width, height in cases:
            with self.subTest(region=(x, y, width, height)):
                document = self.kiv_json("screen.captureRegion", *region(x, y, width, height))
                reference = self.import_picture("ref.png", "-window", "root", "-crop",
                                                f"{width}x{height}+{x}+{y}", "+repage")
                path = self.single_png_artifact(document, "kiv.driver.screen_region_capture")
                self.assertEqual(self.image_size(path), f"{width}x{height}")
                self.assert_same_pixels(reference, path)
                capture = document["result"]["capture"]
                self.assertEqual(capture["bounds"], {"origin": {"x": x, "y": y},
                                                     "size": {"width": width, "height": height}})
                self.assertEqual(capture["pixel_dimensions"], {"width": width, "height": height})
                self.assertEqual(capture["scale_factor"], 1.0)
                self.assertIsNone(capture["fallback_reason"])
                self.assertEqual(document["result"]["display"]["id"], display_id)

    def test_report(self):
        lines = self.kiv_human("screen.captureRegion", *region(0, 0, 800, 600), "--label", "first pane")
        self.assertEqual(lines[:2], [f"  Display: {self.display_id()}", "  Pixel size: 800x600"])
        self.assert_artifact_lines(lines[2:], "kiv.driver.screen_region_capture")

    def test_refused_regions(self):
        cases = [
            (region(0, 0, 0, 10), NOT_POSITIVE),
            (region(0, 0, 10, -5), NOT_POSITIVE),
            (region(0, 0, "nan", 10), NOT_POSITIVE),
            (region("inf", 0, 0, 0), NOT_FINITE),
            (region(0, "-inf", 10, 10), NOT_FINITE),
            (region(0, 0, 10.5, 10), "region width must be an integer in backend capture units"),
            (region(1200, 0, 200, 10), "display containing region was not found"),
            (region(-1, 0, 10, 10), "display containing region was not found"),
            (region(0, 0, 1281, 800), "display containing region was not found"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                document = self.kiv_json("screen.captureRegion", *args, returncode=1)
                self.assert_failure(document, "screen.captureRegion", message)
        artifacts = self.work / ".kiv" / "store" / "artifacts"
        self.assertEqual(list(artifacts.glob("*/*")) if artifacts.exists() else [], [])

    def test_whole_screen_edges_are_inside(self):
        document = self.kiv_json("screen.captureRegion", *region(0, 0, 1280, 800))
        path = self.single_png_artifact(document, "kiv.driver.screen_region_capture")
        self.assertEqual(self.image_size(path), "1280x800")

    def test_dry_run_validates_but_captures_nothing(self):
        document = self.kiv_json("screen.captureRegion", *region(0, 0, 800, 600), "--dry-run")
        self.assertEqual(set(document), {"run_id", "status", "command_id", "result"})
        self.assertEqual((document["status"], document["result"]), ("completed", None))
        refused = self.kiv_json("screen.captureRegion", *region(0, 0, 0, 600), "--dry-run", returncode=1)
        self.assert_failure(refused, "screen.captureRegion", NOT_POSITIVE)

    def test_target_is_refused(self):
        document = self.kiv_json("screen.captureRegion", *region(0, 0, 10, 10), "--target", "app:x",
                                 returncode=1)
        self.assert_failure(document, "screen.captureRegion", "screen.captureRegion forbids --target",
                            code="invalid_target")


if __name__ == "__main__":
    unittest.main()
