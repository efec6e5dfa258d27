"""A text wait stopped while it looks (SIGSTOP, as Ctrl-Z does), with a
window showing the text put up while it stands still and the process
continued only after its 5 s have passed, looks once more and finds the
text: `screen.waitForText` in-process and in an MCP server. A look the stop
fell into may have captured the screen before the window came; the wait
does not fail on it. Witnesses: /proc (the process's state and its loaded
recognition module), ImageMagick's `display` showing the text."""

import json
import os
import signal
import subprocess
import time
import unittest

import kivtest
from desktop_witness import DesktopCommandTest
from turn_stopper import state_of

TEXT = "Invoice saved"
TIMEOUT = 5  # s, the wait's own
TRIALS = 3  # per road: the stop falls into a look, or into the pause between two
LIMIT = 120


class StoppedTextWait(DesktopCommandTest):
    desktop_options = {"compositor": False}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.images = kivtest.TempDir()
            subprocess.run(["convert", "-size", "640x160", "xc:white", "-font", "DejaVu-Sans", "-pointsize", "40",
                            "-fill", "black", "-annotate", "+20+95", TEXT, str(cls.images / "text.png")], check=True)
        except BaseException:
            cls.desktop.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.images.cleanup()

    def start(self, road):
        """The wait on `road`, as a job of its own process group."""
        if road == "in-process":
            proc = subprocess.Popen([kivtest.kiv_bin(), "invoke", "screen.waitForText", TEXT, "--json",
                                     "--no-overlay"], cwd=self.work, env=self.env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, process_group=0)
        else:
            proc = subprocess.Popen([kivtest.kiv_bin(), "mcp", "serve"], cwd=self.work, env=self.env,
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    process_group=0)
            calls = [{"jsonrpc": "2.0", "id": 1, "method": "initialize",
                      "params": {"protocolVersion": "2024-11-05", "capabilities": {},
                                 "clientInfo": {"name": "t", "version": "0"}}},
                     {"jsonrpc": "2.0", "method": "notifications/initialized"},
                     {"jsonrpc": "2.0", "id": 2, "method": "tools/call",
                      "params": {"name": "invoke", "arguments": {"command_id": "screen.waitForText",
                                                                  "inputs": {"query": TEXT}}}}]
            proc.stdin.write("".join(json.dumps(call) + "\n" for call in calls).encode())
            proc.stdin.close()  # the server answers the calls in flight, then ends
            proc.stdin = None
        self.addCleanup(kivtest.end_process_group, proc, True)
        return proc

    def outcome(self, road, proc):
        """The wait's status and failure text, from its JSON document or its
        MCP answer."""
        stdout, stderr = proc.communicate(timeout=LIMIT)
        if road == "in-process":
            self.assertIn(proc.returncode, (0, 1), stderr)
            document = json.loads(stdout)
            return document["status"], document.get("failure")
        self.assertEqual(proc.returncode, 0, stderr)
        answers = {a.get("id"): a for a in map(json.loads, stdout.splitlines())}
        content = answers[2]["result"]["structuredContent"]
        return content["status"], content.get("failure")

    def test_a_wait_continued_after_its_time_out_looks_once_more(self):
        for road in ("in-process", "mcp"):
            for trial in range(TRIALS):
                with self.subTest(road=road, trial=trial):
                    proc = self.start(road)
                    started = time.monotonic()
                    # Looking: its recognition module is loaded.
                    kivtest.wait_until(lambda: proc.poll() is not None or recognising(proc.pid),
                                       "the wait's first look", timeout=LIMIT)
                    self.assertIsNone(proc.poll(), "ended before its first look")
                    os.kill(proc.pid, signal.SIGSTOP)
                    kivtest.wait_until(lambda: state_of(proc.pid) == "T", "the stopped wait")
                    title = f"KIV Stopped Wait {road} {trial}"
                    window = self.desktop.spawn(title, ["display", "-title", title, "-geometry", "+200+300",
                                                        str(self.images / "text.png")])
                    try:
                        self.desktop.wait_for_window(title)
                        # Past the wait's own time, counted from before it started.
                        time.sleep(max(0.0, started + TIMEOUT + 1 - time.monotonic()))
                        os.kill(proc.pid, signal.SIGCONT)
                        status, failure = self.outcome(road, proc)
                        self.assertEqual(status, "completed", failure)
                    finally:
                        window.kill()
                        window.wait()
                        kivtest.wait_until(lambda: not self.shown(title), f"{title} to go")

    def shown(self, title):
        return self.desktop.run(["xwininfo", "-name", title], capture_output=True).returncode == 0


def recognising(pid):
    try:
        with open(f"/proc/{pid}/maps") as maps:
            return "libkiv-text-recognition" in maps.read()
    except OSError:
        return False


if __name__ == "__main__":
    unittest.main()
