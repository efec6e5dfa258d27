"""The input side of the routed-versus-in-process comparison: pointer,
keyboard, focus, application, overlay and media commands give the same
documents, human lines and artifacts on both roads, and the same effect on
the desktop as an independent witness reads it after each road (xev and
xdotool, the form's own report, xprop, xwininfo, playerctl); the desktop is
put back between the roads. A click is pressed and released where it lands
on both roads, in every basis; mistakes and edge inputs get the same
verdict and text."""

import json
import os
import re
import signal
import subprocess
import time
import unittest
from pathlib import Path

from kivtest import wait_until
from test_routed_equals_local import RoutedComparison

SUPPORT = Path(__file__).resolve().parents[1] / "support"
BUTTON = re.compile(r"(ButtonPress|ButtonRelease) event.*?root:\((-?\d+),(-?\d+)\)", re.S)
# Points beyond each edge of the 1280x800 screen, just and far.
OFF_EVERY_DISPLAY = ((5000, 5000), (1280, 400), (-1, 400), (640, 800), (-0.5, 10), (66036, 10))


def settled(read, done, timeout=30.0):
    """The first reading that `done` accepts: a witness may see an effect
    after the command has returned. Past `timeout`, the last reading, for
    the check to show."""
    deadline = time.monotonic() + timeout
    while True:
        value = read()
        if done(value) or time.monotonic() > deadline:
            return value
        time.sleep(0.05)


class RoutedInputEqualsLocal(RoutedComparison):
    def xdotool(self, *args):
        return self.desktop.run(["xdotool", *args], capture_output=True, text=True, check=True).stdout.strip()

    def pointer(self):
        found = re.match(r"x:(\d+) y:(\d+)", self.xdotool("getmouselocation"))
        return int(found.group(1)), int(found.group(2))

    def listed_window(self, title):
        text, _, _ = self.invoke(False, ["window.list"])
        (window,) = [w for w in json.loads(text)["result"] if w.get("title") == title]
        return window

    def button_window(self, title):
        """An xev window of button events at 400x300+400+300 as listed, and
        the first display's ID."""
        self._xev_log = self.root / f"xev-{title.replace(' ', '-')}.log"
        with open(self._xev_log, "wb") as out:
            self.desktop.spawn("xev", ["xev", "-event", "button", "-geometry", "400x300+400+300", "-name", title],
                               stdout=out)
        self.desktop.wait_for_window(title)
        text, _, _ = self.invoke(False, ["display.list"])
        return self.listed_window(title), json.loads(text)["result"]["displays"][0]["id"]

    def buttons(self):
        """Each press and release the event window saw, with its root point."""
        found = BUTTON.findall(self._xev_log.read_text())
        return [(kind, (int(x), int(y))) for kind, x, y in found]

    def pressed(self):
        """The root points of the button presses the event window saw."""
        return [point for kind, point in self.buttons() if kind == "ButtonPress"]

    def park_and_mark(self):
        self.park()
        self._xev_seen = len(self.pressed())

    def presses(self):
        """The pointer's place and the presses since the last mark."""
        return self.pointer(), self.pressed()[self._xev_seen:]

    def test_pointer_commands(self):
        window, display = self.button_window("KIV routed pointer")
        origin = window["frame"]["origin"]
        parked = (3, 790)
        for words, pressed, pointer in (
                (["input.clickPoint", "500", "500"], [(500, 500)], None),
                (["input.clickPoint", "10", "12", "--target", f"window:{window['reference']['id']}"],
                 [(int(origin["x"]) + 10, int(origin["y"]) + 12)], None),
                (["input.clickPoint", "0.5", "0.5", "--target", f"display:{display}", "--normalized"], [(640, 400)],
                 None),
                (["input.moveMouse", "10", "20"], [], (10, 20)),
                (["input.clickPoint", "1", "1", "--target", "window:nope"], [], parked),
                (["input.clickPoint", "1", "1", "--click-count", "2", "--click-interval-ms", "0"], [], parked),
                (["input.clickPoint", "1", "1", "--click-count", "2", "--click-interval-ms", "70000"], [], parked)):
            with self.subTest(words=words):
                seen = lambda: settled(self.presses, lambda r: r[1][-1:] == pressed)  # noqa: E731
                routed, _ = self.assert_same([*words, "--no-overlay"], before=self.park_and_mark, after=seen,
                                             renewed=False)
                for where, seen in routed.witnessed:
                    self.assertEqual(where, pointer or where)
                    self.assertEqual(seen[-1:], pressed)  # a window click may first raise its window

        # Stated: the routed reader checks the range before the basis.
        words = ["input.clickPoint", "1.5", "0.5", "--normalized", "--no-overlay"]
        routed, _, _ = self.invoke(True, words)
        local, _, _ = self.invoke(False, words)
        self.assertEqual(json.loads(routed)["failure_details"]["message"],
                         "input.clickPoint --normalized coordinates must be within 0..=1")
        self.assertEqual(json.loads(local)["failure_details"]["message"],
                         "input.clickPoint --normalized is valid only relative to a window or display")

    def test_a_point_off_every_display_is_refused_by_clicks_and_moves_alike(self):
        """One table of points off the 1280x800 screen for input.clickPoint
        and input.moveMouse, on both roads: the caller's mistake
        (INVALID_ARGUMENT from the Runner, the in-process text inside), and
        the pointer stays where it was."""
        parked = (3, 790)
        failed_call = "{} failed: Runner capability RPC failed: "
        commands = (
            ("input.clickPoint", "click_point", "InputService/ClickScreenPoint",
             "click a point inside a display (display.list gives their bounds)"),
            ("input.moveMouse", "move_point", "InputService/MoveMouse",
             "move to a point inside a display (display.list gives their bounds)"))
        for x, y in OFF_EVERY_DISPLAY:
            for command, native, rpc, hint in commands:
                with self.subTest(command=command, point=(x, y)):
                    words = [command, str(x), str(y), "--no-overlay"]
                    routed, _, _ = self.invoke(True, words)
                    self.assertIn("code: 'Client specified an invalid argument'", json.loads(routed)["failure"])
                    routed, local = self.assert_same(words, before=self.park, after=self.pointer,
                                                     wrapped=failed_call.format(rpc))
                    self.assertEqual(local.document["failure"],
                                     f"macos native {native} failed: screen point {x},{y} is outside every display; "
                                     f"recovery={hint}")
                    self.assertEqual(local.witnessed, [parked, parked])

    def test_a_click_is_pressed_and_released_where_it_lands(self):
        window, display = self.button_window("KIV click lands")
        origin = window["frame"]["origin"]
        parked = (3, 790)
        bases = (
            ("screen", ["input.clickPoint", "500", "450"], (500, 450)),
            ("display", ["input.clickPoint", "0.5", "0.5", "--target", f"display:{display}", "--normalized"],
             (640, 400)),
            ("window", ["input.clickPoint", "10", "12", "--target", f"window:{window['reference']['id']}",
                        "--input-policy", "foreground-preferred"], (int(origin["x"]) + 10, int(origin["y"]) + 12)))
        for basis, words, point in bases:
            for routed in (False, True):
                for attempt in range(3):  # a release at the pointer's way back showed in 9 clicks of 10
                    with self.subTest(basis=basis, routed=routed, attempt=attempt):
                        self.park()
                        wait_until(lambda: self.pointer() == parked, "the pointer parked")
                        seen = len(self.buttons())
                        out, _, _ = self.invoke(routed, [*words, "--no-overlay"])
                        self.assertEqual(json.loads(out)["status"], "completed", out)
                        clicked = wait_until(lambda: (lambda b: b if len(b) >= 2 else None)(self.buttons()[seen:]),
                                             "the press and the release")
                        self.assertEqual(clicked, [("ButtonPress", point), ("ButtonRelease", point)])
                        self.assertEqual(self.pointer(), parked)

    def test_the_same_verdict_and_text_for_mistakes_and_edge_inputs(self):
        """A point off every display and an application that does not run
        are the caller's mistakes on both roads (INVALID_ARGUMENT and
        NOT_FOUND from the Runner, the in-process text inside), never an
        unavailable backend; blank queries and coordinates that are not
        finite read alike."""
        self.dialog()
        failed_call = "{} failed: Runner capability RPC failed: "
        for words, wrapped, code in (
                (["input.clickPoint", "5000", "5000"], failed_call.format("InputService/ClickScreenPoint"),
                 "Client specified an invalid argument"),
                (["app.activate", "--target", "NoSuchApp"], failed_call.format("ApplicationService/ActivateBundleId"),
                 "Some requested entity was not found"),
                (["input.focusText", "Email", "--target", "app:NoSuchApp"],
                 failed_call.format("AccessibilityService/FocusText"), "Some requested entity was not found"),
                (["input.clickPoint", "NaN", "10"], None, None),
                (["input.moveMouse", "10", "inf"], None, None),
                # A blank query matches every line when finding, and is refused when clicking.
                (["screen.findText", ""], None, None),
                (["window.findText", " ", "--target", "app:Xmessage"], None, None),
                (["screen.clickText", " "], None, None),
                (["window.clickText", "", "--target", "app:Xmessage"], None, None)):
            with self.subTest(words=words):
                if code:
                    routed, _, _ = self.invoke(True, [*words, "--no-overlay"])
                    self.assertIn(f"code: '{code}'", json.loads(routed)["failure"])
                routed, local = self.assert_same([*words, "--no-overlay"], wrapped=wrapped)
                self.assertEqual(routed.document["status"], local.document["status"])
        out, _, _ = self.invoke(True, ["screen.findText", "", "--no-overlay"])
        self.assertTrue(json.loads(out)["result"]["matches"], out)  # the dialog's lines

    def form(self):
        """A fresh two-entry form with the focus in its first entry; the
        previous one is closed."""
        old = getattr(self, "_form", None)
        if old is not None and old.poll() is None:
            old.kill()
            old.wait()
        log = self.root / f"form{self.folders}.log"
        with open(log, "wb") as out:
            proc = subprocess.Popen(["/usr/bin/python3", str(SUPPORT / "focus_fixture.py")], env=self.env,
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL)
        self._form, self._form_log = proc, log
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        wait_until(lambda: "focus Search" in log.read_text().splitlines(), "the form's first entry focused")
        window = str(self.desktop.wait_for_window("KIV Focus"))
        wait_until(lambda: self.xdotool("getactivewindow") == window, "the form in front")

    def form_report(self):
        """The form's entries as it reports them, and the last entry that
        took the focus."""
        lines = self._form_log.read_text().splitlines()
        count = sum(line.startswith("text Email") for line in lines)
        os.kill(self._form.pid, signal.SIGUSR1)
        wait_until(lambda: sum(line.startswith("text Email") for line in self._form_log.read_text().splitlines())
                   > count, "the form's report")
        lines = self._form_log.read_text().splitlines()
        texts = [line.rstrip() for line in lines if line.startswith("text ")][-2:]
        focus = [line for line in lines if line.startswith("focus ")][-1]
        return texts + [focus]

    def test_keyboard_commands(self):
        self.form()
        for words, typed in (
                (["input.typeText", "hello kiv"], "hello kiv"),
                (["input.pasteText", "pasted words"], "pasted words"),
                (["input.key", "a"], "a"),
                (["input.keys", "shift", "b"], "B"),
                (["input.keyboard", "--actions", json.dumps([
                    {"kind": "type_text", "text": "ab"}, {"kind": "press", "keys": ["backspace"]},
                    {"kind": "paste_text", "text": "c"}])], "ac"),
                (["input.key", "nosuchkey"], ""),
                (["input.typeText", "x", "--target", "window:nope"], "")):
            with self.subTest(words=words):
                wrapped = "InputKeyboard failed: " if words[1] == "nosuchkey" else None
                expected = [f"text Search {typed}".rstrip(), "text Email", "focus Search"]
                routed, _ = self.assert_same([*words, "--no-overlay"], before=self.form, wrapped=wrapped,
                                             after=lambda: settled(self.form_report, expected.__eq__))
                self.assertEqual(routed.witnessed[0], expected)

    def focus_back(self):
        """The form's focus back in its first entry, the form in front."""
        window = str(self.desktop.wait_for_window("KIV Focus"))
        self.xdotool("windowactivate", window)
        wait_until(lambda: self.xdotool("getactivewindow") == window, "the form in front")
        focused = lambda: [l for l in self._form_log.read_text().splitlines() if l.startswith("focus ")][-1]  # noqa
        if focused() != "focus Search":
            self.xdotool("key", "shift+Tab")
        wait_until(lambda: focused() == "focus Search", "the focus back in the first entry")

    def test_focus_commands(self):
        self.form()
        bundle = self.listed_window("KIV Focus")["app_bundle_id"]
        absent = "AccessibilityService/FocusText failed: Runner capability RPC failed: "
        for words, focus, wrapped in (
                (["input.focusText", "Email", "--target", f"app:{bundle}"], "focus Email", None),
                (["input.axFocusText", "Email", "--target", f"app:{bundle}"], "focus Email", None),
                (["input.focusText", "Nowhere", "--target", f"app:{bundle}"], "focus Search", absent),
                (["input.focusText", "Email", "--target", "app:org.example.Absent"], "focus Search", absent)):
            with self.subTest(words=words):
                moved = lambda: settled(self.form_report, lambda r: r[-1] == focus)  # noqa: E731
                routed, _ = self.assert_same([*words, "--no-overlay"], before=self.focus_back, after=moved,
                                             renewed=False, wrapped=wrapped)
                self.assertEqual(routed.witnessed[0][-1], focus)

    def active_class(self):
        active = self.desktop.run(["xdotool", "getactivewindow"], capture_output=True, text=True).stdout.strip()
        out = self.desktop.run(["xprop", "-id", active, "WM_CLASS"], capture_output=True, text=True).stdout
        quoted = out.split('"')
        return quoted[-2] if active and len(quoted) >= 3 else None

    def test_application_commands(self):
        self.dialog()
        logo = self.desktop.spawn("xlogo", ["xlogo", "-geometry", "120x120+50+50"])
        self.addCleanup(lambda: logo.poll() is None and (logo.kill(), logo.wait()))
        logo_window = str(self.desktop.wait_for_window("xlogo"))

        def logo_in_front():
            self.xdotool("windowactivate", logo_window)
            wait_until(lambda: self.active_class() == "XLogo", "xlogo in front")


        absent = "ApplicationService/ActivateBundleId failed: Runner capability RPC failed: "
        for words, front, wrapped in ((["app.activate", "--target", "Xmessage"], "Xmessage", None),
                                      (["app.activate"], "XLogo", None),
                                      (["app.activate", "--target", "app:org.example.Absent"], "XLogo", absent),
                                      (["app.probePermissions"], "XLogo", None)):
            with self.subTest(words=words):
                in_front = lambda: settled(self.active_class, front.__eq__)  # noqa: E731
                routed, _ = self.assert_same([*words, "--no-overlay"], before=logo_in_front, after=in_front,
                                             renewed=False, wrapped=wrapped)
                self.assertEqual(routed.witnessed, [front, front])

    def overlay_shown(self):
        tree = self.desktop.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
        for window in re.findall(r'^\s*(0x[0-9a-f]+) "kiv-', tree, re.MULTILINE):
            info = self.desktop.run(["xwininfo", "-id", window, "-all"], capture_output=True, text=True).stdout
            if "Map State: IsViewable" in info and "Override Redirect State: yes" in info:
                return True
        return False

    def test_overlay_commands(self):
        hold = ["--hold-duration-ms", "2500"]
        for words in (["overlay.outline", "--x", "40", "--y", "40", "--width", "300", "--height", "120"],
                      ["overlay.cursor", "--x", "200", "--y", "200", "--label", "KIV"],
                      ["overlay.status", "Click delivered", "--x", "320", "--y", "240"],
                      ["overlay.captureFrame", "--x", "20", "--y", "20", "--width", "400", "--height", "300"],
                      ["overlay.clickTarget", "--x", "100", "--y", "100", "--width", "200", "--height", "80"]):
            with self.subTest(words=words):
                self.assert_same([*words, *hold], watch=self.overlay_shown)
        self.assert_same(["overlay.outline", "--x", "40", "--y", "40", "--width", "0", "--height", "120", *hold])

    def player(self):
        """A fresh paused player on the daemon's session bus."""
        old = getattr(self, "_player", None)
        if old is not None and old.poll() is None:
            old.kill()
            old.wait()
        proc = subprocess.Popen(["/usr/bin/python3", str(SUPPORT / "fake_mpris_player.py")], env=self.env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        self._player = proc
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        self.assertEqual(proc.stdout.readline().decode().strip(), "ready")
        proc.stdout.close()

    def played(self):
        """The player's own state, as playerctl reads it."""
        read = lambda *args: subprocess.run(["playerctl", *args], env=self.env, capture_output=True, text=True,  # noqa: E731
                                            timeout=30).stdout.strip()
        return read("status"), read("metadata", "title")

    def test_media_commands(self):
        for words, state in ((["mediaControl.nowPlaying"], ("Paused", "Song")),
                             (["mediaControl.play"], ("Playing", "Song")),
                             (["mediaControl.pause"], ("Paused", "Song")),
                             (["mediaControl.togglePlayPause"], ("Playing", "Song")),
                             (["mediaControl.next"], ("Paused", "Second Song")),
                             (["mediaControl.previous"], ("Paused", "Third Song"))):
            with self.subTest(words=words):
                routed, _ = self.assert_same(words, before=self.player, renewed=False,
                                             after=lambda: settled(self.played, state.__eq__))
                self.assertEqual(routed.witnessed, [state, state])
        self._player.kill()
        self._player.wait()
        self.assert_same(["mediaControl.play"], after=self.played, renewed=False)


if __name__ == "__main__":
    unittest.main()
