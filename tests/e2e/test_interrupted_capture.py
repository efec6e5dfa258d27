"""Captures interrupted by SIGINT, SIGTERM and SIGKILL leave no temporary
file, no empty run folder and no torn record behind; every artifact the
records name is there with its length and digest."""

import hashlib
import json
import os
import random
import signal
import subprocess
import time
import unittest
from pathlib import Path

import kivtest
from desktop_witness import DesktopCommandTest


class InterruptedCaptureTest(DesktopCommandTest):
    desktop_options = {"window_manager": False, "compositor": False, "screen": "1280x800x24"}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            # A noisy background makes the PNG slow enough to be interrupted
            # while it is written.
            noise = Path(cls.desktop._state_dir) / "noise.png"
            subprocess.run(["convert", "-size", "1280x800", "xc:gray", "+noise", "Random", str(noise)],
                           check=True, timeout=120)
            cls.desktop.spawn("noise", ["display", "-geometry", "+0+0", "-title", "noise", str(noise)])
            cls.desktop.wait_for_window("noise")
        except BaseException:
            cls.desktop.stop()
            raise

    def start_capture(self, store):
        return subprocess.Popen(
            [kivtest.kiv_bin(), "invoke", "display.capture", "--no-overlay", "--json", "--store-root", str(store)],
            cwd=self.work, env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE)

    def finish(self, proc):
        try:
            out, err = proc.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.communicate()
            raise
        return proc.returncode, out, err

    def assert_store_is_clean(self, store):
        if not (store / "artifacts").exists():
            # Every run ended before it opened the store (a slow start on a
            # loaded machine): nothing was written, so nothing is left.
            self.assertFalse((store / "records.jsonl").exists())
            return
        leftovers = [str(path) for path in store.rglob("*") if ".tmp-" in path.name]
        self.assertEqual(leftovers, [])
        empty = [str(path) for path in (store / "artifacts").iterdir() if path.is_dir() and not any(path.iterdir())]
        self.assertEqual(empty, [])
        listed = 0
        for line in (store / "records.jsonl").read_text().splitlines():
            record = json.loads(line)["record"]
            if record["type"] != "artifact":
                continue
            listed += 1
            metadata = record["metadata"]
            run_id, artifact_id = metadata["uri"].split("/runs/")[1].split("/artifacts/")
            path = store / "artifacts" / run_id / f"{artifact_id}.{metadata['file_extension']}"
            data = path.read_bytes()
            self.assertEqual(len(data), metadata["byte_length"])
            self.assertEqual(hashlib.sha256(data).hexdigest(), metadata["sha256"])
        return listed

    def test_sigint_and_sigterm_cancel_cleanly(self):
        store = self.tmp / "s"
        rng = random.Random(21)
        outcomes = []
        for attempt in range(30):
            signum = signal.SIGINT if attempt % 2 == 0 else signal.SIGTERM
            proc = self.start_capture(store)
            time.sleep(rng.uniform(0.02, 0.12))
            proc.send_signal(signum)
            code, out, err = self.finish(proc)
            outcomes.append(code)
            # Done before the signal, cancelled by it, or ended by it before
            # the command started.
            self.assertIn(code, (0, 1, -signum), err)
            if code == 1:
                document = json.loads(out)
                self.assertEqual(document["status"], "failed")
                self.assertEqual(document["failure"], "invoke cancelled")
        self.assert_store_is_clean(store)

    def test_the_next_run_removes_what_killed_captures_left(self):
        store = self.tmp / "s"
        rng = random.Random(2121)
        for _ in range(10):
            proc = self.start_capture(store)
            time.sleep(rng.uniform(0.02, 0.3))
            proc.kill()
            self.finish(proc)
        done = kivtest.run_kiv(["invoke", "display.list", "--dry-run", "--store-root", str(store)],
                               cwd=self.work, env=self.env)
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        self.assert_store_is_clean(store)

    def test_a_completed_capture_is_listed_whole(self):
        store = self.tmp / "s"
        code, out, err = self.finish(self.start_capture(store))
        self.assertEqual(code, 0, err)
        self.assertEqual(self.assert_store_is_clean(store), 1)


if __name__ == "__main__":
    unittest.main()
