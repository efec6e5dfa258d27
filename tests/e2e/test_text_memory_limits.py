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

    def served(self, kib, command_id, inputs, target=None):
        """One call of `command_id` to a `kiv mcp serve` under `ulimit -v
        KIB` (the same as `limited` for the command line): "finds LOGIN",
        or its failure. Every call is answered and no signal ends the server;
        a server without room to serve says so and ends with 1."""
        arguments = {"command_id": command_id, "inputs": inputs}
        if target:
            arguments["target"] = target
        calls = [{"jsonrpc": "2.0", "id": 1, "method": "initialize",
                  "params": {"protocolVersion": "2024-11-05", "capabilities": {},
                             "clientInfo": {"name": "memory", "version": "0"}}},
                 {"jsonrpc": "2.0", "method": "notifications/initialized"},
                 {"jsonrpc": "2.0", "id": 2, "method": "tools/call",
                  "params": {"name": "invoke", "arguments": arguments}}]
        done = subprocess.run(limited(kib, [kivtest.kiv_bin(), "mcp", "serve"]), cwd=self.work, env=self.env,
                              input="".join(json.dumps(call) + "\n" for call in calls).encode(),
                              capture_output=True, timeout=300)
        self.assertIn(done.returncode, (0, 1), done.stderr)
        answers = {a.get("id"): a for a in map(json.loads, done.stdout.splitlines())}
        if 1 not in answers:  # no room to serve at all: it says so
            self.assertEqual(done.returncode, 1, done.stderr)
            self.assertIn(b"memory", done.stderr, done.stderr)
            return "no server: " + done.stderr.decode().strip()[:90]
        self.assertIn(2, answers, done.stderr)
        answer = answers[2]
        if "error" in answer:
            self.assertIn("memory", answer["error"]["message"], answer)
            return "fails: " + answer["error"]["message"][:90]
        content = answer["result"]["structuredContent"]
        if content["status"] == "failed":
            self.assertIn("memory", content["failure"], content["failure"])
            return "fails: " + content["failure"][:90]
        self.assertEqual(content["status"], "completed")
        return "finds LOGIN"

    def test_text_commands_fail_saying_memory_ran_out_and_never_abort(self):
        commands = {
            "screen.findText": ["screen.findText", "LOGIN"],
            "screen.waitForText": ["screen.waitForText", "LOGIN"],
            "window.findText": ["window.findText", "LOGIN", "--target", self.app],
        }
        # The same commands through an MCP server whose limit it is.
        served = {
            "screen.findText": ("screen.findText", {"query": "LOGIN"}, None),
            "screen.waitForText": ("screen.waitForText", {"query": "LOGIN"}, None),
            "window.findText": ("window.findText", {"query": "LOGIN"}, {"application_id": self.app}),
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
                with self.subTest(command=name, limit=kib, road="mcp"):
                    table[(name + " (MCP)", kib)] = self.served(kib, *served[name])
        print("\nulimit -v (KiB) per command:", file=sys.stderr)
        for (name, kib), outcome in sorted(table.items()):
            print(f"  {name:26} {kib:>8}  {outcome}", file=sys.stderr)
        # A heap reserved up front no longer takes the room the work needs:
        # at 380000 KiB (where the screen commands failed) every one works,
        # and the server costs no more than a small margin above its command.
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
