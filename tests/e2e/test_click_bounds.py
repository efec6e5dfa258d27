"""Clicks at the edges of the desktop, on a private 1600x900 desktop with
openbox: a screen point on no display is refused before anything is posted
(a window point off the screen under the foreground policy too, while the
background policy still posts to the window), and a point on the far edge
of a display or window lands on its last pixel, also with two monitors side
by side (`xrandr --setmonitor`). Witnesses: override-redirect windows that
log the presses they receive (xlib_client.py), xev and xdotool."""

import os
import queue
import re
import subprocess
import sys
import threading
import time
import unittest

from desktop_witness import DesktopCommandTest, window_geometry

WAIT = 30.0
SUPPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support")
XEV_PRESS = re.compile(r"ButtonPress event, serial \d+, synthetic (YES|NO), window 0x[0-9a-f]+,\s+"
                       r"root 0x[0-9a-f]+, subw 0x[0-9a-f]+, time \d+, \((-?\d+),(-?\d+)\)")
HINT = "click a point inside a display (display.list gives their bounds)"


def outside(command, x, y):
    return (f"macos native {command} failed: screen point {x},{y} is outside every display; "
            f"recovery={HINT}")


class PressWitness:
    """An override-redirect window at `geometry` that logs every press it
    receives, as (root x, root y)."""

    def __init__(self, desktop, geometry):
        # It runs until its standard input closes.
        self.proc = subprocess.Popen([sys.executable, os.path.join(SUPPORT, "xlib_client.py"), "presses", geometry],
                                     env=desktop.env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.lines = queue.Queue()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        ready = self.lines.get(timeout=WAIT)
        if not ready or not ready.startswith("ready "):
            raise AssertionError(f"the witness at {geometry} did not start: {ready!r}")

    def _read(self):
        for raw in self.proc.stdout:
            self.lines.put(raw.decode().strip())
        self.lines.put(None)

    def next_press(self):
        line = self.lines.get(timeout=WAIT)
        _, _, _, root_x, root_y, _ = line.split()
        return int(root_x), int(root_y)

    def assert_no_press(self, test):
        test.assertTrue(self.lines.empty(), list(self.lines.queue))

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=WAIT)
        self.reader.join(timeout=WAIT)
        self.proc.stdout.close()


class EdgeTest(DesktopCommandTest):
    desktop_options = {"screen": "1600x900x24"}

    def setUp(self):
        super().setUp()
        self.store = self.tmp / "store"

    def kiv(self, *args, env=None):
        return super().kiv(*args, "--store-root", str(self.store), env=env)

    def failure(self, *args):
        document = self.kiv_json(*args, returncode=1)
        self.assertIsNone(document["result"])
        return document["failure"]

    def start_xev(self, name, geometry):
        log = os.path.join(self.desktop._state_dir, f"{name}.log")
        with open(log, "wb") as out:
            xev = self.desktop.spawn(name, ["xev", "-geometry", geometry, "-name", name], stdout=out)
        self.addCleanup(lambda: xev.poll() is None and (xev.terminate(), xev.wait()))
        window = self.desktop.wait_for_window(name)
        return window, log

    def move(self, window, x, y):
        """Puts the window's frame at (x, y), even partly off the screen."""
        self.desktop.run(["xdotool", "windowmove", "--sync", str(window), str(x), str(y)], check=True)

    def xev_presses(self, log, count):
        deadline = time.monotonic() + WAIT
        while True:
            with open(log, errors="replace") as text:
                presses = [(synthetic == "YES", int(x), int(y)) for synthetic, x, y in XEV_PRESS.findall(text.read())]
            if len(presses) >= count:
                return presses
            self.assertLess(time.monotonic(), deadline, f"xev logged {presses}")
            time.sleep(0.05)


class OffScreenTest(EdgeTest):
    """A witness covers the screen's right edge, where the server would put
    a point beyond it."""

    def setUp(self):
        super().setUp()
        self.edge = PressWitness(self.desktop, "100x900+1500+0")
        self.addCleanup(self.edge.stop)

    def test_a_screen_point_on_no_display_is_refused(self):
        for x, y in ((5000, 450), (1600, 450), (-1, 450), (1599, 900)):
            with self.subTest(point=(x, y)):
                self.assertEqual(self.failure("input.clickPoint", str(x), str(y)), outside("click_point", x, y))
        # A click inside the screen still lands, and it is the first press
        # the witness saw.
        self.kiv_json("input.clickPoint", "1599.6", "450")
        self.assertEqual(self.edge.next_press(), (1599, 450))
        self.edge.assert_no_press(self)

    def test_a_window_point_off_the_screen(self):
        window, log = self.start_xev("KIV off screen", "400x300+100+100")
        self.move(window, 1400, 100)
        x, y, width, _ = window_geometry(self.desktop, window)
        self.assertGreater(x + width, 1600)
        local = 1700 - x  # 100 points beyond the screen's edge
        target = ("--target", f"window:{window}")
        message = self.failure("input.clickPoint", str(local), "40", *target, "--input-policy",
                               "foreground-preferred")
        self.assertEqual(message, outside("click_point", x + local, y + 40))
        # The background policy posts to the window itself.
        self.kiv_json("input.clickPoint", str(local), "40", *target, "--input-policy", "background-only")
        self.assertIn((True, local, 40), self.xev_presses(log, 1))
        self.kiv_json("input.clickPoint", "1599", "450")
        self.assertEqual(self.edge.next_press(), (1599, 450))
        self.edge.assert_no_press(self)


    def test_window_text_off_the_screen(self):
        self.desktop.run(["xsetroot", "-solid", "white"], check=True)
        dialog = self.desktop.spawn("dialog", [
            "xmessage", "-fn", "12x24", "-xrm", "*Command.borderWidth: 0", "-title", "KIV off screen text",
            "-geometry", "500x200+300+300", "-buttons", "Continue:7", "Hello from kiv"],
            env=dict(self.desktop.env(), LC_ALL="C"))
        self.addCleanup(lambda: dialog.poll() is None and (dialog.kill(), dialog.wait()))
        window = self.desktop.wait_for_window("KIV off screen text")
        self.move(window, -300, 300)  # the button lies beyond the left edge
        left_edge = PressWitness(self.desktop, "100x900+0+0")
        self.addCleanup(left_edge.stop)
        args = ("window.clickText", "Continue", "--target", "Xmessage", "--no-overlay", "--input-policy")
        document = self.kiv_json(*args, "foreground-preferred", returncode=1)
        self.assertRegex(document["failure"], r"^macos native click_point failed: screen point -\d+(\.5)?,\d+(\.5)? "
                                              r"is outside every display; recovery=")
        self.assertIsNone(dialog.poll())
        # The background policy posts to the window itself.
        self.kiv_json(*args, "background-only")
        self.assertEqual(dialog.wait(timeout=WAIT), 7)
        self.kiv_json("input.clickPoint", "5", "450")
        self.assertEqual(left_edge.next_press(), (5, 450))


class FarEdgeTest(EdgeTest):
    """Two 800x900 monitors side by side; a witness straddles their seam."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            for name, geometry, output in (("kiv-left", "800/211x900/238+0+0", "screen"),
                                           ("kiv-right", "800/211x900/238+800+0", "none")):
                cls.desktop.run(["xrandr", "--setmonitor", name, geometry, output], check=True,
                                capture_output=True)
        except BaseException:
            cls.desktop.stop()
            raise

    def setUp(self):
        super().setUp()
        self.seam = PressWitness(self.desktop, "40x900+780+0")
        self.addCleanup(self.seam.stop)

    def displays(self):
        listed = self.kiv_json("display.list")["result"]["displays"]
        by_x = {d["frame"]["origin"]["x"]: d for d in listed}
        self.assertEqual(sorted(by_x), [0, 800], listed)
        return by_x[0]["id"], by_x[800]["id"]

    def test_the_far_edge_of_a_display_is_its_last_pixel(self):
        left, right = self.displays()
        # The reported screen point is the one clicked; a screen point is
        # reported as given, and lands on the pixel that holds it.
        cases = [
            (("1", "0.5", "--normalized", "--target", f"display:{left}"), (799, 450), (799, 450)),
            (("800", "450", "--target", f"display:{left}"), (799, 450), (799, 450)),
            (("0", "450", "--target", f"display:{right}"), (800, 450), (800, 450)),
            (("799.7", "450"), (799, 450), (799.7, 450)),
        ]
        for args, pressed, reported in cases:
            with self.subTest(args=args):
                result = self.kiv_json("input.clickPoint", *args)["result"]
                self.assertEqual(self.seam.next_press(), pressed)
                self.assertEqual((result["screen_point"]["x"], result["screen_point"]["y"]), reported)
        self.seam.assert_no_press(self)

    def test_the_far_corner_of_a_window_is_its_last_pixel(self):
        window, log = self.start_xev("KIV far corner", "400x300+100+100")
        target = ("--target", f"window:{window}")
        for policy, synthetic in (("foreground-preferred", False), ("background-only", True)):
            for args in (("400", "300"), ("1", "1", "--normalized")):
                with self.subTest(policy=policy, args=args):
                    before = len(self.xev_presses(log, 0))
                    self.kiv_json("input.clickPoint", *args, *target, "--relative-to", "window", "--input-policy",
                                  policy)
                    # A posted click is primed by a press outside the window
                    # first; the click itself is the press after it.
                    expected = [(True, -1, -1), (True, 399, 299)] if synthetic else [(False, 399, 299)]
                    presses = self.xev_presses(log, before + len(expected))
                    self.assertEqual(presses[before:], expected)


if __name__ == "__main__":
    unittest.main()
