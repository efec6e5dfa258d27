"""`kiv invoke overlay.*`: planning, reports and failures without a desktop,
and the overlay windows on a private desktop, witnessed by xwininfo, xprop,
xwd with ImageMagick, xdotool and xev."""

import json
import os
import re
import subprocess
import time
import unittest

import kivtest
from desktop_witness import DesktopCommandTest

WAIT = 20.0
# The longest hold: the witnesses look while the overlay is shown, however
# slow they are, and the test then ends the command (SIGTERM cancels it).
HOLD_MS = 600000
TEAL = (0, 155, 166)
GREEN = (127, 208, 48)


def rows(lines):
    """The report's "Label: value" rows."""
    return [line.strip() for line in lines if ": " in line]


class OverlayPlanningTest(DesktopCommandTest):
    """No desktop: dry runs, planners, parser, target, help and the failures
    that come before drawing."""

    def test_dry_run_reports(self):
        cases = [
            (["overlay.cursor", "--x", "10", "--y", "20"], "Cursor", "1", "320", "2000"),
            (["overlay.clickTarget", "--x", "20", "--y", "20", "--width", "200", "--height", "80", "--status",
              "Ready"], "ClickTarget", "3", "320", "2000"),
            (["overlay.captureFrame", "--x", "20", "--y", "20", "--width", "800", "--height", "600"],
             "CaptureFrame", "1", "320", "2000"),
            (["overlay.outline", "--x", "20", "--y", "20", "--width", "400", "--height", "240"], "Outline", "1", "320",
             "2000"),
            (["overlay.status", "Click delivered", "--x", "320", "--y", "240"], "Status", "1", "320", "2000"),
            (["overlay.cursor", "--x", "1", "--y", "1", "--motion-duration-ms", "0", "--hold-duration-ms", "0"],
             "Cursor", "1", "0", "0"),
            (["overlay.cursor", "--x", "1", "--y", "1", "--motion-duration-ms", "60000", "--hold-duration-ms",
              "600000"], "Cursor", "1", "60000", "600000"),
        ]
        for args, component, layers, motion, hold in cases:
            with self.subTest(args=args):
                expected = [f"Component: {component}", f"Layers: {layers}", f"Motion: {motion} ms",
                            f"Hold: {hold} ms", "Overlay: disabled"]
                self.assertEqual(rows(self.kiv_human(*args, "--dry-run")), expected)
                document = self.kiv_json(*args, "--dry-run")
                self.assertIsNone(document["result"])
                self.assertNotIn("artifacts", document)
        # --no-overlay without a dry run reports the same and draws nothing.
        self.assertEqual(rows(self.kiv_human("overlay.cursor", "--x", "10", "--y", "20", "--no-overlay"))[-1],
                         "Overlay: disabled")

    def test_planner_failures(self):
        ct = ["overlay.clickTarget", "--x", "20", "--y", "20", "--width", "200", "--height", "80"]
        cases = [
            (["overlay.cursor", "--x", "1", "--y", "1", "--sprite-size", "0"],
             "overlay.cursor requires --sprite-size greater than zero"),
            (["overlay.cursor", "--x", "1", "--y", "1", "--sprite-size=-1"],
             "overlay.cursor requires finite non-negative --sprite-size"),
            (["overlay.cursor", "--x", "inf", "--y", "1", "--padding=-1"],
             "overlay.cursor requires finite non-negative --padding"),
            (["overlay.cursor", "--x", "inf", "--y", "1"], "overlay.cursor requires finite --x and --y"),
            (["overlay.cursor", "--x", "1", "--y", "1", "--background-color", "abc"],
             'overlay.cursor received invalid --background-color color "abc": expected #RRGGBB or #RRGGBBAA'),
            (["overlay.status", "x", "--x", "1", "--y", "1", "--corner-radius=-1"],
             "overlay.status requires finite non-negative --corner-radius"),
            (["overlay.status", "x", "--x", "inf", "--y", "1", "--corner-radius=-1"],
             "overlay.status requires finite non-negative --corner-radius"),
            (["overlay.outline", "--x", "20", "--y", "20", "--width", "0", "--height", "10"],
             "overlay.outline requires positive finite --width and --height"),
            (["overlay.outline", "--x", "inf", "--y", "20", "--width", "0", "--height", "10"],
             "overlay.outline requires finite --x and --y"),
            (["overlay.outline", "--x", "1", "--y", "1", "--width", "5", "--height", "5", "--border-color", "red"],
             'overlay.outline received invalid --border-color color "red": expected #RRGGBB or #RRGGBBAA'),
            (["overlay.outline", "--x", "1", "--y", "1", "--width", "5", "--height", "5", "--padding=-1",
              "--border-color", "red"], "overlay.outline requires finite non-negative --padding"),
            (ct + ["--border-width=-2", "--status-padding=-2"],
             "overlay.clickTarget requires finite non-negative --border-width"),
            (ct + ["--outline-padding=-1"], "overlay.clickTarget requires finite non-negative --padding"),
            (["overlay.captureFrame", "--x", "NaN", "--y", "1", "--width", "1", "--height", "1"],
             "overlay.captureFrame requires finite --x and --y"),
            (["overlay.cursor", "--x", "1", "--y", "1", "--hold-duration-ms", "600001"],
             "overlay.cursor requires --hold-duration-ms of at most 600000"),
            (["overlay.cursor", "--x", "1", "--y", "1", "--motion-duration-ms", "60001"],
             "overlay.cursor requires --motion-duration-ms of at most 60000"),
            (["overlay.cursor", "--x", "1", "--y", "1", "--motion-duration-ms", "60001", "--hold-duration-ms",
              "600001"], "overlay.cursor requires --motion-duration-ms of at most 60000"),
            (["overlay.cursor", "--x", "inf", "--y", "1", "--motion-duration-ms", "60001"],
             "overlay.cursor requires finite --x and --y"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                document = self.kiv_json(*args, "--dry-run", returncode=1)
                self.assert_failure(document, args[0], message)

    def test_parser_refusals_and_the_target(self):
        for args in (["overlay.outline", "--x", "1", "--y", "1", "--width", "5", "--height", "5",
                      "--label-visible", "yes"],
                     ["overlay.cursor", "--y", "1"],
                     ["overlay.status", "--x", "1", "--y", "1"]):
            with self.subTest(args=args):
                result = self.kiv(*args, "--dry-run", "--json")
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, b"")
                self.assertTrue(result.stderr.startswith(b"error: "), result.stderr)
                self.assertEqual(result.stderr.count(b"error: "), 1, result.stderr)
        document = self.kiv_json("overlay.cursor", "--x", "1", "--y", "1", "--target", "app:x", returncode=1)
        self.assert_failure(document, "overlay.cursor", "overlay.cursor forbids --target", code="invalid_target")

    def test_help_ends_with_the_example(self):
        examples = {
            "overlay.outline": "kiv invoke overlay.outline --x 20 --y 20 --width 400 --height 240 --label Selection",
            "overlay.cursor": "kiv invoke overlay.cursor --x 320 --y 240 --label KIV",
            "overlay.status": 'kiv invoke overlay.status "Click delivered" --x 320 --y 240',
            "overlay.captureFrame": "kiv invoke overlay.captureFrame --x 20 --y 20 --width 800 --height 600",
            "overlay.clickTarget": "kiv invoke overlay.clickTarget --x 20 --y 20 --width 200 --height 80 --status Ready",
        }
        for command, example in examples.items():
            with self.subTest(command=command):
                result = self.kiv(command, "--help")
                self.assertEqual(result.returncode, 0)
                lines = result.stdout.decode().rstrip("\n").splitlines()
                self.assertEqual(lines[-2:], ["Examples:", "  " + example])

    def test_failures_before_drawing(self):
        unavailable = "overlay.Cursor could not be shown: overlay unavailable: cannot open X display (unset)"
        document = self.kiv_json("overlay.cursor", "--x", "1", "--y", "1", returncode=1)
        self.assert_failure(document, "overlay.cursor", unavailable)
        outline = ["overlay.outline", "--x", "1", "--y", "1", "--width", "5", "--height", "5"]
        cases = [
            (["overlay.cursor", "--x", "1", "--y", "1"], "",
             "overlay.Cursor could not be shown: invalid overlay theme: KIV_OVERLAY_THEME: EOF while parsing a value "
             "at line 1 column 0"),
            (outline, '{"outline_color":{"red":1,"green":0,"blue":0,"alpha":2}}',
             "overlay.Outline could not be shown: invalid overlay theme: KIV_OVERLAY_THEME: outline_color channels "
             "must be finite and between 0 and 1"),
            (["overlay.cursor", "--x", "1", "--y", "1"], '{"cursor_image":{"kind":"svg","source":"   "}}',
             "overlay.Cursor could not be shown: invalid overlay theme: KIV_OVERLAY_THEME: cursor_image SVG must be "
             "non-empty and at most 256 KiB"),
        ]
        for args, theme, message in cases:
            with self.subTest(theme=theme):
                env = dict(self.env, KIV_OVERLAY_THEME=theme)
                document = self.kiv_json(*args, returncode=1, env=env)
                self.assert_failure(document, args[0], message)
        for theme in ('{"status_background":5}', '{"outline_colour":"#ff0000"}', "{} {}",
                      '{"cursor_shadow":{"color":"#ffffff","blur_radius":1,"offset_x":0,"offset_y":0}}'):
            with self.subTest(theme=theme):
                env = dict(self.env, KIV_OVERLAY_THEME=theme)
                document = self.kiv_json("overlay.status", "t", "--x", "1", "--y", "1", returncode=1, env=env)
                self.assertTrue(document["failure"].startswith(
                    "overlay.Status could not be shown: invalid overlay theme: KIV_OVERLAY_THEME: "),
                    document["failure"])
        env = dict(self.env, KIV_OVERLAY_THEME='{"status_background":5}')
        document = self.kiv_json("overlay.status", "t", "--x", "1", "--y", "1", returncode=1, env=env)
        self.assertIn("data did not match any variant of untagged enum Input", document["failure"])

    def test_start_up_and_dry_runs_load_no_overlay_module(self):
        for args in (["--version"], ["invoke", "overlay.cursor", "--x", "1", "--y", "1", "--dry-run"]):
            with self.subTest(args=args):
                trace = self.tmp / "trace.txt"
                subprocess.run(["strace", "-f", "-o", str(trace), "-e", "trace=openat", kivtest.kiv_bin(), *args],
                               cwd=self.work, env=self.env, check=True, capture_output=True, timeout=60)
                text = trace.read_text()
                self.assertIn("openat", text)
                self.assertNotIn("libkiv-overlay-native.so", text)


def xwininfo_tree(desktop):
    return desktop.window_tree()


def overlay_window(desktop, name):
    """(id, geometry "WxH+X+Y") of the mapped window `name`, or None."""
    for line in xwininfo_tree(desktop).splitlines():
        found = re.match(r'\s*(0x[0-9a-f]+) "' + re.escape(name) + r'": .*?\s(\d+x\d+\+-?\d+\+-?\d+)\s', line)
        if not found:
            continue
        info = desktop.run(["xwininfo", "-id", found.group(1)], capture_output=True, text=True).stdout
        if "Map State: IsViewable" in info:
            return found.group(1), found.group(2)
    return None


class DrawingTest(DesktopCommandTest):
    """Shared witnesses for the tests that draw."""

    def wait_until(self, probe, what, timeout=WAIT):
        deadline = time.monotonic() + timeout
        while True:
            value = probe()
            if value:
                return value
            if time.monotonic() > deadline:
                self.fail(f"timed out waiting for {what}")
            time.sleep(0.05)

    def focus(self):
        return self.desktop.run(["xdotool", "getwindowfocus"], capture_output=True, text=True).stdout

    def settled_focus(self):
        """The focused window once two reads half a second apart agree."""
        previous = self.focus()
        deadline = time.monotonic() + WAIT
        while True:
            time.sleep(0.5)
            current = self.focus()
            if current == previous or time.monotonic() > deadline:
                return current
            previous = current

    def start_kiv(self, *args, env=None):
        proc = subprocess.Popen([kivtest.kiv_bin(), "invoke", *args], cwd=self.work, env=env or self.env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        return proc

    def finish(self, proc):
        out, err = proc.communicate(timeout=60)
        self.assertEqual((proc.returncode, err), (0, b""), out)
        return out.decode()

    def cancel(self, proc, *names):
        """Ends a command in its hold: SIGTERM cancels it, and it removes its
        overlay windows before it exits."""
        proc.terminate()
        out, _ = proc.communicate(timeout=60)
        self.assertEqual(proc.returncode, 1, out)
        self.assertIn(b"invoke cancelled", out)
        for name in names:
            self.assertIsNone(overlay_window(self.desktop, name))

    def pixels(self, *points):
        """The root's colours at `points`, from one xwd capture."""
        shot = self.tmp / "shot.png"
        # xwd gives up now and then while windows change; take another.
        for attempt in range(10):
            done = self.desktop.run(["xwd", "-root", "-silent"], capture_output=True)
            if done.returncode == 0:
                break
            time.sleep(0.1)
        self.assertEqual(done.returncode, 0, done.stderr)
        xwd = done.stdout
        subprocess.run(["convert", "xwd:-", f"png:{shot}"], input=xwd, check=True)
        colours = []
        for x, y in points:
            text = subprocess.run(["convert", str(shot), "-crop", f"1x1+{x}+{y}", "txt:-"], capture_output=True,
                                  text=True, check=True).stdout
            found = re.search(r"^0,0: \((\d+),(\d+),(\d+)", text, re.M)
            colours.append(tuple(int(v) for v in found.groups()))
        return colours

    def assert_near(self, colour, expected, tolerance=3):
        self.assertTrue(all(abs(a - b) <= tolerance for a, b in zip(colour, expected)), (colour, expected))


class OverlayDrawingTest(DrawingTest):
    desktop_options = {"extra_args": ["-br"]}

    def test_outline_floats_lets_clicks_through_and_goes_away(self):
        # An xev window under the outline, and a window that has the focus.
        events = self.tmp / "xev.txt"
        with open(events, "wb") as out:
            xev = self.desktop.spawn("xev", ["xev", "-geometry", "300x300+0+0", "-event", "button"], stdout=out)
        self.addCleanup(lambda: xev.poll() is None and (xev.terminate(), xev.wait()))
        self.desktop.wait_for_window("Event Tester")
        focus_before = self.settled_focus()
        background = self.pixels((1000, 700))[0]

        proc = self.start_kiv("overlay.outline", "--x", "20", "--y", "20", "--width", "400", "--height", "240",
                              "--hold-duration-ms", str(HOLD_MS))
        window, geometry = self.wait_until(lambda: overlay_window(self.desktop, "kiv-outline-0"), "the outline")
        self.assertEqual(geometry, "400x240+20+20")
        # A click on the frame reaches the window below while the frame is shown.
        self.desktop.run(["xdotool", "mousemove", "21", "140", "click", "1"], check=True)
        self.assertIsNotNone(overlay_window(self.desktop, "kiv-outline-0"))
        self.wait_until(lambda: "ButtonPress" in events.read_text(errors="replace"), "the click below the outline")
        self.assertEqual(self.focus(), focus_before)
        info = self.desktop.run(["xwininfo", "-id", window, "-all"], capture_output=True, text=True).stdout
        for fact in ("Override Redirect State: yes", "Depth: 32", "Map State: IsViewable"):
            self.assertIn(fact, info)
        wm_class = self.desktop.run(["xprop", "-id", window, "WM_CLASS"], capture_output=True, text=True).stdout
        self.assertIn('"kiv-overlay", "Kiv"', wm_class)
        self.wait_until(lambda: self.pixels((21, 140))[0] == TEAL, "the faded-in frame")
        self.assertEqual(self.pixels((20, 20))[0], (0, 0, 0))  # the rounded corner is transparent

        self.cancel(proc, "kiv-outline-0")
        xev.terminate()
        xev.wait()
        # The compositor repaints the uncovered root shortly after.
        self.wait_until(lambda: self.pixels((21, 140), (1000, 700)) == [background, background],
                        "the frame's pixels gone")

    def test_click_target_layers_and_their_places(self):
        proc = self.start_kiv("overlay.clickTarget", "--x", "20", "--y", "20", "--width", "200", "--height", "80",
                              "--status", "Ready", "--hold-duration-ms", str(HOLD_MS))
        _, status = self.wait_until(lambda: overlay_window(self.desktop, "kiv-status-0"), "the status box")
        self.assertTrue(status.endswith("+148+88"), status)
        _, cursor = self.wait_until(lambda: overlay_window(self.desktop, "kiv-cursor-0"), "the pointer")
        self.assertEqual(cursor, "76x76+98+38")
        width, height = (int(v) for v in status.split("+")[0].split("x"))
        probe = (148 + width - 4, 88 + height // 2)
        self.wait_until(lambda: self.pixels((21, 60))[0] == GREEN, "the green frame")
        self.wait_until(lambda: all(abs(a - b) <= 3 for a, b in zip(self.pixels(probe)[0], (0, 136, 146))),
                        "the translucent status box")
        self.cancel(proc, "kiv-outline-0", "kiv-cursor-0", "kiv-status-0")

    def test_a_hold_ends_by_itself(self):
        started = time.monotonic()
        proc = self.start_kiv("overlay.clickTarget", "--x", "20", "--y", "20", "--width", "200", "--height", "80",
                              "--status", "Ready", "--hold-duration-ms", "1000")
        out = self.finish(proc)
        self.assertGreaterEqual(time.monotonic() - started, (3 * 320 + 1000) / 1000)
        self.assertIn("Overlay: shown (3 layers)", out)
        for name in ("kiv-outline-0", "kiv-cursor-0", "kiv-status-0"):
            self.assertIsNone(overlay_window(self.desktop, name))

    def test_pointer_motion_ends_on_its_target(self):
        self.desktop.run(["xdotool", "mousemove", "0", "0"], check=True)
        proc = self.start_kiv("overlay.cursor", "--x", "300", "--y", "200", "--motion-duration-ms", "300",
                              "--hold-duration-ms", str(HOLD_MS))
        self.wait_until(lambda: (overlay_window(self.desktop, "kiv-cursor-0") or (0, ""))[1] == "76x76+278+178",
                        "the pointer on its target")
        self.cancel(proc, "kiv-cursor-0")

    def test_theme_colours_the_outline(self):
        env = dict(self.env, KIV_OVERLAY_THEME='{"outline_color":"#ff0000"}')
        proc = self.start_kiv("overlay.outline", "--x", "20", "--y", "20", "--width", "400", "--height", "240",
                              "--hold-duration-ms", str(HOLD_MS), env=env)
        self.wait_until(lambda: self.pixels((21, 140))[0] == (255, 0, 0), "the red frame")
        self.cancel(proc, "kiv-outline-0")

    def test_svg_cursors(self):
        document = self.kiv_json("overlay.cursor", "--x", "10", "--y", "10", "--svg", "not svg",
                                 "--motion-duration-ms", "0", "--hold-duration-ms", "0", returncode=1)
        self.assert_failure(
            document, "overlay.cursor",
            "overlay.Cursor could not be shown: overlay backend failed: macos native overlay move_overlay_cursor_svg "
            "failed: runtime cursor SVG could not be decoded by AppKit; recovery=provide a self-contained SVG with a "
            "finite viewBox")
        self.assertIsNone(overlay_window(self.desktop, "kiv-cursor-0"))
        # Nothing outside the document is opened or fetched.
        secret = self.tmp / "secret.png"
        subprocess.run(["convert", "-size", "4x4", "xc:red", str(secret)], check=True)
        svg = ('<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="24" '
               f'height="24"><image href="file://{secret}" width="24" height="24"/>'
               '<image xlink:href="http://127.0.0.1:9/x.png" width="24" height="24"/>'
               '<rect width="8" height="8" fill="#00ff00"/></svg>')
        trace = self.tmp / "trace.txt"
        result = subprocess.run(["strace", "-f", "-o", str(trace), "-e", "trace=openat,connect", kivtest.kiv_bin(),
                                 "invoke", "overlay.cursor", "--x", "10", "--y", "10", "--svg", svg,
                                 "--motion-duration-ms", "0", "--hold-duration-ms", "0"],
                                cwd=self.work, env=self.env, capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn(b"Overlay: shown (1 layers)", result.stdout)
        text = trace.read_text()
        self.assertNotIn("secret.png", text)
        connects = [line for line in text.splitlines() if "connect(" in line and "AF_INET" in line]
        self.assertEqual(connects, [])

    def test_window_listing_leaves_overlays_out(self):
        proc = self.start_kiv("overlay.outline", "--x", "20", "--y", "20", "--width", "400", "--height", "240",
                              "--hold-duration-ms", str(HOLD_MS))
        self.wait_until(lambda: overlay_window(self.desktop, "kiv-outline-0"), "the outline")
        listed = self.kiv_json("window.list")["result"]
        self.assertNotIn("kiv-outline-0", json.dumps(listed))
        self.cancel(proc, "kiv-outline-0")


class OverlayWithoutCompositorTest(DrawingTest):
    desktop_options = {"compositor": False}

    def test_windows_are_cut_to_their_opaque_pixels(self):
        self.desktop.run(["xsetroot", "-solid", "white"], check=True)
        proc = self.start_kiv("overlay.clickTarget", "--x", "20", "--y", "20", "--width", "200", "--height", "80",
                              "--status", "Ready", "--hold-duration-ms", str(HOLD_MS))
        _, status = self.wait_until(lambda: overlay_window(self.desktop, "kiv-status-0"), "the status box")
        width, height = (int(v) for v in status.split("+")[0].split("x"))
        probe = (148 + width - 4, 88 + height // 2)
        # Its own colour, un-premultiplied from 8-bit values: within 2 per channel.
        self.wait_until(lambda: all(abs(a - b) <= 2 for a, b in zip(self.pixels(probe)[0], TEAL)),
                        "the opaque status box")
        self.assertEqual(self.pixels((21, 60), (20, 20)), [GREEN, (255, 255, 255)])
        self.cancel(proc, "kiv-outline-0", "kiv-cursor-0", "kiv-status-0")


if __name__ == "__main__":
    unittest.main()
