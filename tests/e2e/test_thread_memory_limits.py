"""Commands that start threads, under an address-space limit (`ulimit -v`, as
a container or a careful user sets it): whatever the limit, none ends its
process by a signal or leaves a call unanswered, and a thread that finds no
room fails its command saying memory ran out. Each is run at every limit
from the lowest at which kiv starts at all up to where it has worked at
three limits in a row, half a thread's stack apart: the window in which its
threads start, found here, so that every limit at which starting one is
what runs out is met. An overlay with text (its owner thread, pango's font
threads), a key press whose typist makes the keyboard's line anew (on a
connection of its own), each of them and a capture as an MCP server's call
(its reader, call and tracing threads besides) and the start of `kiv serve`
(its workers).
Witnesses: exit statuses and signals, the JSON documents, the MCP answers,
the daemon's own lines. GLib's own end when one of its allocations fails
(see memory_limits.glib_ran_out) is told apart and listed, not failed."""

import json
import signal
import subprocess
import sys
import tempfile
import unittest
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import kivtest
from desktop_witness import DesktopCommandTest
from memory_limits import STEP, glib_ran_out, limited, limits

LOWEST = 40000  # KiB: below this kiv cannot even be loaded
TOP = 260000
WORKED_IN_A_ROW = 3


class ThreadsUnderMemoryLimits(DesktopCommandTest):
    desktop_options = {"compositor": False}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.desktop.spawn("message", ["xmessage", "-title", "KIV Memory Threads", "-geometry", "+200+200",
                                          "Walrus on the ice"])
            cls.desktop.wait_for_window("KIV Memory Threads")
        except BaseException:
            cls.desktop.stop()
            raise

    def run_limited(self, kib, argv, **kwargs):
        return subprocess.run(limited(kib, argv), cwd=self.work, env=self.env, capture_output=True, timeout=120,
                              **kwargs)

    def first_limit(self):
        """The lowest limit, STEP apart from LOWEST, at which kiv answers."""
        kib = LOWEST
        while True:
            done = self.run_limited(kib, [kivtest.kiv_bin(), "invoke", "display.list", "--json"])
            if done.returncode in (0, 1) and done.stdout.startswith(b"{"):
                return kib
            kib += STEP
            self.assertLess(kib, 400000, done.stderr)

    def sweep(self, name, attempt, at_once=2):
        """Runs `attempt(kib)` ("works" or a failure text), `at_once` limits
        at a time, at every limit from the first up to TOP and on until it
        has worked at WORKED_IN_A_ROW limits in a row. (Where its threads
        find room is not monotonic in the limit: the C library reserves
        address space for the allocations of each thread that allocates.)"""
        first = self.first_limit()
        outcomes = {}
        with ThreadPoolExecutor(max_workers=at_once) as pool:
            outcomes.update(zip(limits(first, TOP), pool.map(attempt, limits(first, TOP))))
        kib = max(outcomes)
        while any(outcomes[k] != "works" for k in limits(kib - (WORKED_IN_A_ROW - 1) * STEP, kib)):
            kib += STEP
            self.assertLess(kib, 1000000, outcomes)
            outcomes[kib] = attempt(kib)
        for kib, outcome in outcomes.items():
            with self.subTest(case=name, limit=kib):
                # Neither the system's nor the C++ library's own words.
                self.assertNotIn("Resource temporarily unavailable", outcome)
                self.assertNotIn("std::", outcome)
        failed = {kib: outcome for kib, outcome in outcomes.items() if outcome != "works"}
        print(f"\n{name}, ulimit -v (KiB): {first}..{max(outcomes)}, {len(outcomes)} runs, {len(failed)} failed",
              file=sys.stderr)
        for kib, outcome in failed.items():
            print(f"  {kib:>7}  {outcome[:110]}", file=sys.stderr)

    def invoked(self, kib, *args):
        """`kiv invoke ARGS --json` under the limit: "works", or its failure."""
        done = self.run_limited(kib, [kivtest.kiv_bin(), "invoke", *args, "--json"])
        if glib_ran_out(done.returncode, done.stderr):
            return "GLib's own abort: an allocation failed"
        self.assertIn(done.returncode, (0, 1), (kib, done.stderr))
        document = json.loads(done.stdout)
        return "works" if document["status"] == "completed" else document["failure"]

    def test_an_overlay_with_text(self):
        self.sweep("overlay.status", lambda kib: self.invoked(kib, "overlay.status", "Reading the screen", "--x",
                                                             "40", "--y", "40"))

    def test_a_key_press_whose_typist_makes_the_keyboards_line(self):
        def attempt(kib):
            # The line is made anew, on a connection of the typist's own.
            self.desktop.run(["xprop", "-root", "-remove", "_KIV_KEYBOARD_LINE"], check=True)
            return self.invoked(kib, "input.key", "shift")

        self.sweep("input.key", attempt, at_once=1)

    def served(self, kib, command_id, inputs):
        """One call of `command_id` to a `kiv mcp serve` under the limit:
        "works", or its failure (every call is answered)."""
        calls = [{"jsonrpc": "2.0", "id": 1, "method": "initialize",
                  "params": {"protocolVersion": "2024-11-05", "capabilities": {},
                             "clientInfo": {"name": "memory", "version": "0"}}},
                 {"jsonrpc": "2.0", "method": "notifications/initialized"},
                 {"jsonrpc": "2.0", "id": 2, "method": "tools/call",
                  "params": {"name": "invoke", "arguments": {"command_id": command_id, "inputs": inputs}}}]
        lines = "".join(json.dumps(call) + "\n" for call in calls).encode()
        done = self.run_limited(kib, [kivtest.kiv_bin(), "mcp", "serve"], input=lines)
        if done.returncode == 101 and done.stderr.startswith(b"build KIV CLI runtime: "):
            return "no runtime: not one worker thread could be started"  # its own fatal error
        if glib_ran_out(done.returncode, done.stderr):
            return "GLib's own abort: an allocation failed"
        self.assertIn(done.returncode, (0, 1), (kib, done.stderr))
        answers = {a.get("id"): a for a in map(json.loads, done.stdout.splitlines())}
        if 1 not in answers:  # it could not start serving
            self.assertEqual(done.returncode, 1)
            return done.stderr.decode().strip()
        answer = answers[2]  # every call is answered
        if "error" in answer:
            return answer["error"]["message"]
        outcome = answer["result"]["structuredContent"]
        return "works" if outcome["status"] == "completed" else outcome["failure"]

    def test_a_call_to_an_mcp_server(self):
        self.sweep("kiv mcp serve, display.capture", lambda kib: self.served(kib, "display.capture", {}))

    def test_an_overlay_with_text_in_an_mcp_server(self):
        self.sweep("kiv mcp serve, overlay.status",
                   lambda kib: self.served(kib, "overlay.status", {"text": "Reading the screen", "x": "40", "y": "40"}))

    def test_a_key_press_in_an_mcp_server(self):
        def attempt(kib):
            self.desktop.run(["xprop", "-root", "-remove", "_KIV_KEYBOARD_LINE"], check=True)
            return self.served(kib, "input.key", {"key": "shift"})

        self.sweep("kiv mcp serve, input.key", attempt, at_once=1)

    def test_the_start_of_a_daemon(self):
        def attempt(kib):
            with tempfile.TemporaryDirectory(prefix="kiv-memory-") as folder:
                root = Path(folder)
                (root / "run").mkdir(mode=0o700)
                env = dict(self.env, XDG_RUNTIME_DIR=str(root / "run"))
                daemon = subprocess.Popen(
                    limited(kib, [kivtest.kiv_bin(), "serve", "--no-discovery", "--listen",
                                  f"unix://{root / 'k.sock'}", "--store-root", str(root / "s")]),
                    cwd=root, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                try:
                    # Its two lines once it serves, or nothing when it ends first.
                    came_up = all(daemon.stdout.readline() for _ in range(2))
                    if came_up:
                        daemon.send_signal(signal.SIGINT)
                    _, stderr = daemon.communicate(timeout=120)
                finally:
                    if daemon.poll() is None:
                        daemon.kill()
                        daemon.wait()
                self.assertGreaterEqual(daemon.returncode, 0, (kib, stderr))
                if came_up:
                    return "works"
                self.assertEqual(daemon.returncode, 1, (kib, stderr))
                return stderr.decode().strip()

        self.sweep("kiv serve", attempt)


if __name__ == "__main__":
    unittest.main()
