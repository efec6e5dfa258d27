"""Text commands under an address-space limit (`ulimit -v`, as a container or
a careful user sets it): `screen.findText`, `screen.waitForText` and
`window.findText` never abort, whatever the limit; below what they need
they fail saying memory ran out, and the heap the screen commands reserve
up front takes no room their work needs. `window.findText` with its overlay
(whose threads start after the text is read) is run at every limit from
100,000 to 260,000 KiB, half a thread's stack apart (GLib's own end when
one of its allocations fails, at the load of the overlay module, is told
apart: see memory_limits.glib_ran_out). Witness: the exit status and the
JSON document of each run."""

import json
import subprocess
import sys
import unittest

import kivtest
from desktop_witness import DesktopCommandTest, wm_class
from memory_limits import glib_ran_out, limited, limits

TITLE = "KIV Memory Text"
# KiB, as ulimit -v takes them.
# Closely spaced where the screen's pixels find room or not (each of its
# copies can be the one that fails).
LIMITS = (100000, 150000, 170000, 180000, 190000, 200000, 205000, 210000, 220000, 230000, 250000, 300000,
          380000, 500000, 1000000)


class TextUnderMemoryLimits(DesktopCommandTest):
    desktop_options = {"compositor": False}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.images = kivtest.TempDir()
            subprocess.run(["convert", "-size", "640x160", "xc:white", "-font", "DejaVu-Sans", "-pointsize", "40",
                            "-fill", "black", "-annotate", "+20+95", "Please LOGIN now",
                            str(cls.images / "login.png")], check=True)
            cls.desktop.spawn("text", ["display", "-title", TITLE, "-geometry", "+300+400",
                                       str(cls.images / "login.png")])
            cls.app = wm_class(cls.desktop, cls.desktop.wait_for_window(TITLE))
        except BaseException:
            cls.desktop.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.images.cleanup()

    def limited(self, kib, *args, overlay=False):
        """`kiv invoke ARGS --json` under `ulimit -v KIB`: its exit status and document."""
        shown = [] if overlay else ["--no-overlay"]
        done = subprocess.run(limited(kib, [kivtest.kiv_bin(), "invoke", *args, "--json", *shown]), cwd=self.work,
                              env=self.env, capture_output=True, timeout=300)
        try:
            document = json.loads(done.stdout)
        except ValueError:
            document = None
        return done.returncode, document, done.stderr

    def test_text_commands_fail_saying_memory_ran_out_and_never_abort(self):
        commands = {
            "screen.findText": ["screen.findText", "LOGIN"],
            "screen.waitForText": ["screen.waitForText", "LOGIN"],
            "window.findText": ["window.findText", "LOGIN", "--target", self.app],
        }
        table = {}
        for name, args in commands.items():
            for kib in LIMITS:
                with self.subTest(command=name, limit=kib):
                    returncode, document, stderr = self.limited(kib, *args)
                    # Killed by no signal (134 is the shell's word for SIGABRT), and an answer.
                    self.assertIn(returncode, (0, 1), stderr)
                    self.assertIsNotNone(document, stderr)
                    if document["status"] == "failed":
                        self.assertIn("memory", document["failure"], document["failure"])
                        table[(name, kib)] = "fails: " + document["failure"][:90]
                    else:
                        self.assertEqual(document["status"], "completed")
                        table[(name, kib)] = "finds LOGIN"
        print("\nulimit -v (KiB) per command:", file=sys.stderr)
        for (name, kib), outcome in sorted(table.items()):
            print(f"  {name:20} {kib:>8}  {outcome}", file=sys.stderr)
        # A heap reserved up front no longer takes the room the work needs:
        # at 380000 KiB (where the screen commands failed) every one works.
        for (name, kib), outcome in table.items():
            if kib >= 380000:
                self.assertEqual(outcome, "finds LOGIN", (name, kib))

    def test_window_find_text_with_its_overlay_never_aborts(self):
        # The overlay's threads (its owner, the one bounding its X
        # connection's opening, pango's) start after the text is read: one
        # the limit leaves no room for fails the overlay, never the process.
        outcomes = {}
        for kib in limits(100000, 260000):
            with self.subTest(limit=kib):
                returncode, document, stderr = self.limited(kib, "window.findText", "LOGIN", "--target", self.app,
                                                            overlay=True)
                if glib_ran_out(returncode, stderr):
                    outcomes[kib] = "GLib's own abort"
                    continue
                self.assertIn(returncode, (0, 1), stderr)
                self.assertIsNotNone(document, stderr)
                if document["status"] == "failed":
                    self.assertIn("memory", document["failure"])
                outcomes[kib] = document["status"]
        print("\nwindow.findText with its overlay, ulimit -v (KiB):",
              " ".join(f"{kib}:{status[0]}" for kib, status in outcomes.items()), file=sys.stderr)


if __name__ == "__main__":
    unittest.main()
