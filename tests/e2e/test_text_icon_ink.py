"""Ink that is no glyph is not read as one: an xterm without the focus draws
its cursor as a hollow box on the empty row below its output, which
`kiv invoke screen.clickText 0` must not find (nor `screen.findText ""`
return as a line), in the fixed bitmap font and in Liberation Mono; the
terminal's rows are read. Witnesses: xwininfo for the windows, `import` for
when a window has drawn itself, xdotool for the pointer, away from the
window on a bare X server (the window under the pointer has the focus)."""

import json
import subprocess
import tempfile
import unittest
from pathlib import Path

import kivtest
from desktop import Desktop
from desktop_witness import window_drawn

WAIT = 60.0
ROWS = ["$ make check", "every check passed"]
FONTS = [("fixed", ["-fn", "fixed"]), ("Liberation Mono 11", ["-fa", "Liberation Mono", "-fs", "11"])]


class IconInkTest(unittest.TestCase):
    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="kiv-icon-ink-"))
        self.addCleanup(subprocess.run, ["rm", "-rf", str(self.tmp)])
        home = self.tmp / "home"
        home.mkdir()
        self.home = home

    def kiv(self, desktop, *args):
        env = kivtest.base_env(home=self.home, display=desktop.display)
        return kivtest.run_kiv(["invoke", *args, "--json"], cwd=self.tmp, env=env, timeout=180)

    def test_an_unfocused_terminals_hollow_cursor_is_no_zero(self):
        for name, font in FONTS:
            with self.subTest(font=name):
                desktop = Desktop(compositor=False, window_manager=False, timeout=WAIT).start()
                try:
                    shown = "printf '%s\\n' " + " ".join(f"'{row}'" for row in ROWS) + "; exec sleep 600"
                    desktop.spawn("term", ["xterm", "-title", "checks", *font, "-bg", "white", "-fg", "black",
                                           "-geometry", "40x6+40+40", "+sb", "-e", "sh", "-c", shown])
                    window = desktop.wait_for_window("checks")
                    desktop.run(["xdotool", "mousemove", "900", "700"], check=True)
                    self.assertTrue(window_drawn(desktop, window, WAIT), "the terminal never drew itself")
                    found = self.kiv(desktop, "screen.findText", "")
                    self.assertEqual((found.returncode, found.stderr), (0, b""), found.stdout)
                    texts = [m["text"] for m in json.loads(found.stdout)["result"]["matches"]]
                    self.assertEqual([row for row in ROWS if row not in texts], [], texts)
                    self.assertEqual([t for t in texts if "0" in t or t.strip() in ("O", "o", "D", "[]")], [], texts)
                    zeros = self.kiv(desktop, "screen.findText", "0")
                    self.assertEqual(json.loads(zeros.stdout)["result"]["matches"], [], zeros.stdout)
                    clicked = self.kiv(desktop, "screen.clickText", "0")
                    self.assertEqual(clicked.returncode, 1, clicked.stdout)
                    self.assertEqual(json.loads(clicked.stdout)["failure"], 'screen.clickText did not find text "0"')
                finally:
                    desktop.stop()


if __name__ == "__main__":
    unittest.main()
