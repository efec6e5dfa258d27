"""Window capture and permission probes through the native bridge, run from
a shell with the test-only kiv-native-probe: pixels against ImageMagick's
`import`, the failure forms, a server that never answers, no display, and a
server without XTEST."""

import base64
import json
import os
import re
import socket
import subprocess
import unittest

import kivtest
from desktop import Desktop
from native_probe import probe_path

CAPTURABLE = "verify the target window is capturable and retry"


class SilentServer:
    """Accepts X connections on a free display and never answers."""

    def __enter__(self):
        os.makedirs("/tmp/.X11-unix", exist_ok=True)
        for number in range(5700, 5800):
            path = f"/tmp/.X11-unix/X{number}"
            if os.path.exists(path) or self._abstract_in_use(path):
                continue
            self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                self.socket.bind(path)
            except OSError:
                self.socket.close()
                continue
            self.socket.listen(16)
            self.path, self.display = path, f":{number}"
            return self
        raise RuntimeError("no free display number")

    def __exit__(self, *exc):
        self.socket.close()
        os.unlink(self.path)
        return False

    @staticmethod
    def _abstract_in_use(path):
        probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            probe.connect("\0" + path)
            return True
        except OSError:
            return False
        finally:
            probe.close()


def probe(display, operation, request=None):
    args = [probe_path(), operation] + ([json.dumps(request)] if request is not None else [])
    result = subprocess.run(args, capture_output=True, env=kivtest.base_env(display=display), timeout=60)
    if result.returncode != 0:
        raise AssertionError(result.stderr.decode())
    return json.loads(result.stdout)


@unittest.skipUnless(probe_path(), "kiv-native-probe is not built")
class CaptureTest(unittest.TestCase):
    def test_window_pixels_match_import_covered_or_not(self):
        with Desktop(sample_window=True) as desktop:
            window = desktop.sample_window_id
            info = desktop.run(["xwininfo", "-id", str(window)], capture_output=True, text=True).stdout
            width = int(re.search(r"Width: (\d+)", info).group(1))
            height = int(re.search(r"Height: (\d+)", info).group(1))
            shot = probe(desktop.display, "capture_window_image", {"window_id": window})
            self.assertNotIn("error_message", shot)
            self.assertEqual((shot["image_width"], shot["image_height"]), (width, height))
            # The area the pixels show: the client area, inside any border.
            border = int(re.search(r"Border width: (\d+)", info).group(1))
            left = int(re.search(r"Absolute upper-left X: +(-?\d+)", info).group(1)) + border
            top = int(re.search(r"Absolute upper-left Y: +(-?\d+)", info).group(1)) + border
            self.assertEqual((shot["bounds_x"], shot["bounds_y"], shot["bounds_width"], shot["bounds_height"]),
                             (left, top, width, height))
            pixels = base64.b64decode(shot["rgba_bytes"])
            self.assertEqual(len(pixels), width * height * 4)
            self.assertTrue(all(alpha == 255 for alpha in pixels[3::4]))
            witness = desktop.run(["import", "-silent", "-window", str(window), "-depth", "8", "rgba:-"],
                                  capture_output=True).stdout
            self.assertEqual(pixels, witness)

            desktop.spawn("cover", ["xmessage", "-title", "KIV cover", "-geometry", "+120+120",
                                    "a window over the sample window"])
            desktop.wait_for_window("KIV cover")
            covered = probe(desktop.display, "capture_window_image", {"window_id": window})
            self.assertEqual(base64.b64decode(covered["rgba_bytes"]), pixels)

            for window_id, missing in ((-3, "window 0 not found"), (123456, "window 123456 not found")):
                with self.subTest(window_id=window_id):
                    failed = probe(desktop.display, "capture_window_image", {"window_id": window_id})
                    self.assertTrue(failed["error_message"].startswith("ScreenCaptureKit window capture failed: "))
                    self.assertIn(missing, failed["error_message"])
                    self.assertEqual(failed["recovery_hint"], CAPTURABLE)
                    self.assertEqual((failed["image_width"], failed["image_height"], failed["rgba_bytes"]),
                                     (0, 0, ""))

    def test_a_server_that_never_answers_ends_in_the_time_out(self):
        with SilentServer() as server:
            shot = probe(server.display, "capture_window_image", {"window_id": 5})
        self.assertEqual(shot["error_message"], "ScreenCaptureKit window capture timed out after 10s: "
                         f"X display {server.display} did not answer within 10000 ms")
        self.assertEqual(shot["recovery_hint"],
                         "check that the X server is responsive and not grabbed by another client, then retry")


@unittest.skipUnless(probe_path(), "kiv-native-probe is not built")
class PermissionProbeTest(unittest.TestCase):
    def test_xvfb_grants_everything(self):
        with Desktop(window_manager=False, compositor=False) as desktop:
            self.assertEqual(probe(desktop.display, "probe_permissions"),
                             {"screen_recording": 0, "screen_capture_kit": 0, "accessibility": 0})

    def test_without_xtest_accessibility_is_missing(self):
        with Desktop(window_manager=False, compositor=False, extra_args=["-extension", "XTEST"]) as desktop:
            self.assertEqual(probe(desktop.display, "probe_permissions"),
                             {"screen_recording": 0, "screen_capture_kit": 0, "accessibility": 1})

    def test_without_a_display_the_capture_probe_fails(self):
        self.assertEqual(probe(None, "probe_permissions"),
                         {"screen_recording": 1, "screen_capture_kit": 3,
                          "screen_capture_kit_error": "cannot open X display (unset)", "accessibility": 1})

    def test_a_server_that_never_answers_times_the_probe_out(self):
        with SilentServer() as server:
            self.assertEqual(probe(server.display, "probe_permissions"),
                             {"screen_recording": 2, "screen_capture_kit": 2,
                              "screen_capture_kit_error": "ScreenCaptureKit permission probe timed out after 3 seconds",
                              "accessibility": 2})


if __name__ == "__main__":
    unittest.main()
