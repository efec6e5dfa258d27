"""bench/screen_text with a single run (hyperfine then gives no spread)
prints its per-screen figures and its summary table and succeeds.
Witness: the bench's own output and exit status, with the built kiv."""

import os
import pathlib
import subprocess
import unittest

import kivtest

ROOT = pathlib.Path(__file__).resolve().parents[2]


class ScreenTextBenchTest(unittest.TestCase):
    def test_one_run_prints_the_summary(self):
        env = dict(os.environ, KIV_BIN=kivtest.kiv_bin())
        env.pop("DISPLAY", None)
        run = subprocess.run([str(ROOT / "bench" / "screen_text"), "--runs", "1", "--screens", "dialog"],
                             env=env, capture_output=True, text=True, timeout=900)
        self.assertEqual(run.returncode, 0, run.stderr[-3000:])
        self.assertNotIn("Traceback", run.stdout + run.stderr)
        self.assertIn("(one run)", run.stdout)
        rows = [line.split() for line in run.stdout.splitlines()]
        self.assertTrue(any(row[:1] == ["dialog"] for row in rows), run.stdout)


if __name__ == "__main__":
    unittest.main()
