"""Pointer events at their edges, through the test-only kiv-native-probe on a
private desktop: a GTK button takes a click (no motion between press and
release), a scroll at a point beyond X's 16-bit range reaches the screen
edge while a move or a click there is refused, and a
window-targeted click needs the window's owner and a 32-bit window number.
Witnesses: `xinput test-xi2 --root`, xev, xdotool, pyatspi and zenity's exit."""

import json
import os
import re
import subprocess
import time
import unittest

import kivtest
import programs
from desktop import Desktop
from native_probe import probe_path
from test_native_accessibility import ACCESSIBILITY_TOOLS, AccessibleDesktop, stop

WAIT = 30.0
EVENT = re.compile(r"^EVENT type \d+ \((\w+)\)")


def probe(env, operation, request):
    result = subprocess.run([probe_path(), operation, json.dumps(request)], capture_output=True, env=env,
                            timeout=60)
    if result.returncode != 0:
        raise AssertionError(result.stderr.decode())
    return json.loads(result.stdout)


def eventually(check, what, wait=WAIT):
    deadline = time.monotonic() + wait
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.05)


class Xi2Log:
    """`xinput test-xi2 --root`: the desktop's raw device events (a button
    held on a client window sends the others to that window alone)."""

    def __init__(self, desktop, env, path):
        self.path = path
        with open(path, "wb") as out:  # line-buffered, so each event is in the file as it comes
            self.proc = desktop.spawn("xi2", ["stdbuf", "-oL", "xinput", "test-xi2", "--root"], env=env, stdout=out)

    def raw_events(self):
        with open(self.path, errors="replace") as log:
            return [m.group(1) for m in map(EVENT.match, log) if m and m.group(1).startswith("Raw")]

    def wait_until_listening(self, env):
        """Moves the pointer through the input stream until xinput reports it."""
        for x in range(6, 600):
            probe(env, "move_point", {"x": x, "y": 5, "button_code": 0})
            if "RawMotion" in self.raw_events():
                return
            time.sleep(0.05)
        raise AssertionError("xinput never reported a motion")


@unittest.skipUnless(probe_path(), "kiv-native-probe is not built")
class GtkButtonClickTest(unittest.TestCase):
    def test_zenity_yes_takes_a_click_with_no_motion_between_press_and_release(self):
        programs.require("xinput", *ACCESSIBILITY_TOOLS)
        with AccessibleDesktop() as session:
            env = session.env()
            dialog = session.zenity("zenity-question", "--question", "--title", "KIV question", "--text", "Go on?")
            try:
                tree, path = session.tree_with("zenity", "AXButton", "Yes")
                x, y, width, height = map(int, eventually(lambda: session.witness("extents", dialog.pid, path),
                                                          "the button's extents").split())
                self.assertGreater(width, 0)
                xi2 = Xi2Log(session.desktop, env, os.path.join(session.desktop._state_dir, "xi2-question.log"))
                xi2.wait_until_listening(env)
                session.desktop.run(["xdotool", "mousemove", "5", "5"], env=env, check=True)
                seen = len(xi2.raw_events())
                answer = probe(env, "click_point", {"x": x + width / 2, "y": y + height / 2, "button_code": 0,
                                                     "click_count": 1, "click_interval_ms": 0})
                self.assertEqual(answer, {"ok": True})
                self.assertEqual(dialog.wait(timeout=WAIT), 0)  # "Yes"
                events = eventually(lambda: xi2.raw_events()[seen:] if "RawButtonRelease" in xi2.raw_events()[seen:]
                                    else None, "the release in the XI2 log")
                press, release = events.index("RawButtonPress"), events.index("RawButtonRelease")
                self.assertLess(press, release)
                self.assertNotIn("RawMotion", events[press:release], events)
                self.assertIn("RawMotion", events[:press])  # the pointer came from (5,5)
            finally:
                stop(dialog)


@unittest.skipUnless(probe_path(), "kiv-native-probe is not built")
class FarPointsTest(unittest.TestCase):
    """1280x800, no window manager; an xev window covers the right edge."""

    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop(window_manager=False, compositor=False).start()
        cls.env = kivtest.base_env(display=cls.desktop.display)

    @classmethod
    def tearDownClass(cls):
        cls.desktop.stop()

    def setUp(self):
        self.log = os.path.join(self.desktop._state_dir, f"xev-{self._testMethodName}.log")
        self.title = f"KIV edge {self._testMethodName}"
        with open(self.log, "wb") as out:
            self.xev = self.desktop.spawn("xev", ["xev", "-geometry", "200x300+1080+100", "-name", self.title],
                                          env=self.env, stdout=out)
        self.window = int(self.desktop.wait_for_window(self.title))
        self.addCleanup(lambda: (self.xev.terminate(), self.xev.wait(timeout=WAIT)))

    def pointer(self):
        out = self.desktop.run(["xdotool", "getmouselocation"], env=self.env, capture_output=True, text=True).stdout
        m = re.search(r"x:(-?\d+) y:(-?\d+)", out)
        return int(m.group(1)), int(m.group(2))

    def presses(self):
        with open(self.log, errors="replace") as log:
            text = log.read()
        return re.findall(r"ButtonPress event, serial \d+, synthetic (\w+), window 0x[0-9a-f]+,\n.*\(([-\d]+),([-\d]+)\), "
                          r"root:\(([-\d]+),([-\d]+)\),\n.*button (\d+)", text)

    def test_scrolls_beyond_sixteen_bits_reach_the_right_edge_and_moves_and_clicks_are_refused(self):
        for x in (66036, 2147483648):
            with self.subTest(x=x):
                self.desktop.run(["xdotool", "mousemove", "5", "5"], env=self.env, check=True)
                # A move or a click on no display is refused, not moved to the edge.
                self.assertEqual(probe(self.env, "move_point", {"x": x, "y": 150, "button_code": 0}),
                                 {"ok": False, "error_message": f"screen point {x},150 is outside every display",
                                  "recovery_hint": "move to a point inside a display (display.list gives their bounds)"})
                self.assertEqual(self.pointer(), (5, 5))
                before = len(self.presses())
                self.assertEqual(probe(self.env, "click_point", {"x": x, "y": 160, "button_code": 0, "click_count": 1,
                                                                 "click_interval_ms": 0}),
                                 {"ok": False, "error_message": f"screen point {x},160 is outside every display",
                                  "recovery_hint": "click a point inside a display (display.list gives their bounds)"})
                self.assertEqual(probe(self.env, "scroll_point", {"x": x, "y": 170, "delta_x": 0, "delta_y": 40}),
                                 {"ok": True})
                presses = eventually(lambda: self.presses()[before:] if len(self.presses()) >= before + 1 else None,
                                     "the wheel press")
                self.assertEqual([(p[3], p[4], p[5]) for p in presses], [("1279", "170", "4")])
                self.assertEqual(self.pointer(), (5, 5))  # the scroll put the pointer back

    def test_window_click_needs_the_owner_and_a_32_bit_window_number(self):
        base = {"screen_x": 1100, "screen_y": 120, "window_x": 20, "window_y": 20, "button_code": 0,
                "click_count": 1, "click_interval_ms": 0}
        for pid, window in ((1, self.window), (self.xev.pid, self.window + 2 ** 32), (0, self.window)):
            for strategy in (0, 1):
                with self.subTest(pid=pid, window=window, strategy=strategy):
                    answer = probe(self.env, "click_window_point", dict(base, pid=pid, window_number=window,
                                                                        window_strategy_code=strategy))
                    self.assertIn("not found", answer.get("error_message", ""), answer)
        answer = probe(self.env, "scroll_window_point", {"pid": 1, "window_number": self.window, "screen_x": 0,
                                                         "screen_y": 0, "window_x": 20, "window_y": 20,
                                                         "delta_x": 0, "delta_y": 40})
        self.assertIn("not found", answer.get("error_message", ""), answer)
        # The owner's click arrives, and it is the only press the window saw.
        answer = probe(self.env, "click_window_point", dict(base, pid=self.xev.pid, window_number=self.window,
                                                            window_strategy_code=1, button_code=2))
        self.assertEqual(answer, {"ok": True})
        # Anything posted before it would have been logged before it.
        presses = eventually(lambda: self.presses() or None, "the owner's click")
        self.assertEqual([(p[0], p[5]) for p in presses], [("YES", "2")])


if __name__ == "__main__":
    unittest.main()
