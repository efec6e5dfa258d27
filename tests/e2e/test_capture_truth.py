"""Captures whose pixels are what they claim: a depth-8 (PseudoColor) server
goes through its colormap, and a window with an X border is its client area
in both the listing and the capture. An image too large to read says so."""

import json
import re
import struct
import subprocess
import sys
import zlib
from pathlib import Path

import native_probe
from desktop_witness import DesktopCommandTest

CLIENT = str(Path(__file__).resolve().parent.parent / "support" / "xlib_client.py")


class DepthEightTest(DesktopCommandTest):
    desktop_options = {"window_manager": False, "compositor": False, "screen": "640x480x8"}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.desktop.spawn("xlogo", ["xlogo", "-bg", "red", "-fg", "blue", "-geometry", "200x150+40+30"])
            cls.window = cls.desktop.wait_for_window("xlogo")
        except BaseException:
            cls.desktop.stop()
            raise

    def test_captures_go_through_the_colormap(self):
        cases = [
            ("display.capture", (), "kiv.driver.display_capture", ("-window", "root")),
            ("screen.captureRegion", ("--x", "20", "--y", "10", "--width", "300", "--height", "200"),
             "kiv.driver.screen_region_capture", ("-window", "root", "-crop", "300x200+20+10")),
            ("window.capture", ("--title", "xlogo"), "kiv.driver.window_capture", ("-window", str(self.window))),
        ]
        for command, args, purpose, witness in cases:
            with self.subTest(command):
                document = self.kiv_json(command, *args, "--no-overlay")
                picture = self.single_png_artifact(document, document["artifacts"][0]["purpose"])
                reference = self.import_picture(command + ".png", *witness)
                self.assert_same_pixels(reference, picture)


class BorderedWindowTest(DesktopCommandTest):
    desktop_options = {"window_manager": False, "compositor": False}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.client = subprocess.Popen([sys.executable, CLIENT, "windows", "1", "10", "300x200+150+120"],
                                          env=cls.desktop.env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                          stderr=subprocess.DEVNULL, text=True)
            line = cls.client.stdout.readline()
            assert line.startswith("ready"), line
            cls.window = int(line.split()[1])
        except BaseException:
            cls.desktop.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.client.stdin.close()
        cls.client.wait(timeout=10)
        super().tearDownClass()

    def test_frame_and_capture_are_the_client_area(self):
        info = self.desktop.run(["xwininfo", "-id", str(self.window)], capture_output=True, text=True).stdout
        values = {key: int(value) for key, value in
                  re.findall(r"(Absolute upper-left X|Absolute upper-left Y|Width|Height|Border width): +(-?\d+)",
                             info)}
        self.assertEqual(values["Border width"], 10)
        windows = [w for w in self.kiv_json("window.list")["result"] if w["reference"]["id"] == str(self.window)]
        self.assertEqual(len(windows), 1)
        frame = windows[0]["frame"]
        # xwininfo's corner is the border's; the client area starts inside it.
        border = values["Border width"]
        self.assertEqual((frame["origin"]["x"], frame["origin"]["y"], frame["size"]["width"], frame["size"]["height"]),
                         (values["Absolute upper-left X"] + border, values["Absolute upper-left Y"] + border,
                          values["Width"], values["Height"]))
        window_picture = self.single_png_artifact(
            self.kiv_json("window.capture", "--title", "kiv window 0", "--no-overlay"), "kiv.driver.window_capture")
        region = self.kiv_json("screen.captureRegion", "--x", str(frame["origin"]["x"]), "--y",
                               str(frame["origin"]["y"]), "--width", str(frame["size"]["width"]), "--height",
                               str(frame["size"]["height"]), "--no-overlay")
        region_picture = self.single_png_artifact(region, region["artifacts"][0]["purpose"])
        self.assert_same_pixels(window_picture, region_picture)


class OffScreenWithoutCompositeTest(DesktopCommandTest):
    """No Composite: a window partly off the screen is captured as the part
    the screen shows, and its bounds say so."""

    desktop_options = {"window_manager": False, "compositor": False, "screen": "1280x800x24",
                       "extra_args": ["-extension", "Composite"]}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.client = subprocess.Popen([sys.executable, CLIENT, "windows", "1", "0", "400x300+-100+50"],
                                          env=cls.desktop.env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                          stderr=subprocess.DEVNULL, text=True)
            line = cls.client.stdout.readline()
            assert line.startswith("ready"), line
        except BaseException:
            cls.desktop.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.client.stdin.close()
        cls.client.stdout.close()
        cls.client.wait(timeout=10)
        super().tearDownClass()

    def test_bounds_and_pixels_are_the_visible_part(self):
        extensions = self.desktop.run(["xdpyinfo", "-queryExtensions"], capture_output=True, text=True).stdout
        self.assertNotIn("Composite", extensions)
        document = self.kiv_json("window.capture", "--title", "kiv window 0", "--no-overlay")
        capture = document["result"]["capture"]
        self.assertEqual(capture["bounds"], {"origin": {"x": 0.0, "y": 50.0}, "size": {"width": 300.0, "height": 300.0}})
        self.assertEqual(capture["pixel_dimensions"], {"width": 300, "height": 300})
        self.assertEqual(capture["scale_factor"], 1.0)
        picture = self.single_png_artifact(document, "kiv.driver.window_capture")
        reference = self.import_picture("root.png", "-window", "root", "-crop", "300x300+0+50", "+repage")
        self.assert_same_pixels(reference, picture)


class MonitorPastTheEdgeTest(DesktopCommandTest):
    """A monitor set past the right edge of a 3840-wide screen: the display
    and its capture are the part on the screen."""

    desktop_options = {"window_manager": False, "compositor": False, "screen": "3840x1080x24"}

    def test_the_display_capture_is_the_part_on_the_screen(self):
        self.desktop.run(["xrandr", "--setmonitor", "*kivpast", "1920/508x1080/286+2920+0", "none"], check=True)
        document = self.kiv_json("display.capture", "--no-overlay")
        result = document["result"]
        part = {"origin": {"x": 0.0, "y": 0.0}, "size": {"width": 920.0, "height": 1080.0}}
        self.assertEqual(result["display"]["frame"], part)
        self.assertEqual(result["capture"]["bounds"], part)
        self.assertEqual(result["capture"]["pixel_dimensions"], {"width": 920, "height": 1080})
        self.assertEqual(result["capture"]["scale_factor"], 1.0)
        picture = self.single_png_artifact(document, "kiv.driver.display_capture")
        reference = self.import_picture("root.png", "-window", "root", "-crop", "920x1080+2920+0", "+repage")
        self.assert_same_pixels(reference, picture)


class OversizedImageTest(DesktopCommandTest):
    """Text recognition names an image above its pixel limit as too large."""

    def test_a_huge_png_is_too_large(self):
        probe = native_probe.probe_path()
        if probe is None:
            self.skipTest("kiv-native-probe is not built")
        # 10000x10000 one-bit pixels compress to a small file.
        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
        row = b"\x00" + b"\xff" * 1250
        png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 10000, 10000, 1, 0, 0, 0, 0))
               + chunk(b"IDAT", zlib.compress(row * 10000, 9)) + chunk(b"IEND", b""))
        path = self.tmp / "huge.png"
        path.write_bytes(png)
        request = {"image_path": str(path), "query": "x", "exact": False, "case_sensitive": False,
                   "max_observations": 5, "custom_words": [], "recognition_languages": [], "crop_enabled": False,
                   "crop_x": 0, "crop_y": 0, "crop_width": 0, "crop_height": 0}
        done = subprocess.run([probe, "find_ocr_text", json.dumps(request)], capture_output=True, timeout=120,
                              env=self.env)
        response = json.loads(done.stdout)
        self.assertEqual(response["error_message"],
                         f"image for OCR at {path} is too large: 10000x10000 pixels, above the limit of 64 megapixels")
