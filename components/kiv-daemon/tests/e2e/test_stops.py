"""Stopping Runner children: by themselves, at a grace period, the stop
grace, forced, after a kill, and at shutdown."""

import os
import signal
import unittest

from harness_support import HarnessTest, child_manifest, children_of, eventually, process_exists, read_report


class StopsTest(HarnessTest):
    def start(self, mode):
        self.report = self.path("rep-" + mode)
        manifest = child_manifest(self.path("m-%s.json" % mode), runner_class=mode, mode=mode, report=self.report)
        return manifest

    def test_each_way_of_stopping(self):
        serving = self.start("serving")
        ignoring = self.start("ignore-eof")
        harness = self.harness("--runner-provider", serving, "--runner-provider", ignoring)

        runner = harness.ok("create_runner", runner_class="serving", lifecycle=3)
        self.assertEqual(harness.ok("delete_runner", runner_id=runner["id"])["phase"], 4)
        self.assertEqual(read_report(self.path("rep-serving"))[1], ["eof", "exit"])

        for args in ({"grace_period": 1}, {}, {"force": True}):
            os.unlink(self.path("rep-ignore-eof")) if os.path.exists(self.path("rep-ignore-eof")) else None
            runner = harness.ok("create_runner", runner_class="ignore-eof", lifecycle=3)
            deleted = harness.ok("delete_runner", runner_id=runner["id"], **args)
            self.assertEqual(deleted["phase"], 4, args)
            self.assertFalse(process_exists(runner["process_id"]), args)
            self.assertNotIn("exit", read_report(self.path("rep-ignore-eof"))[1], "killed: %s" % args)
        self.assertEqual(children_of(harness.proc.pid), [])

        runner = harness.ok("create_runner", runner_class="serving", lifecycle=3)
        os.kill(runner["process_id"], signal.SIGKILL)
        self.assertTrue(eventually(lambda: harness.ok("list_runners")[0]["phase"] == 5))
        self.assertEqual(harness.ok("delete_runner", runner_id=runner["id"])["phase"], 4)
        self.assertEqual(children_of(harness.proc.pid), [])
        self.assertEqual(harness.close(), 0)

    def test_shutdown_is_bounded_and_leaves_no_child(self):
        serving = self.start("serving")
        ignoring = self.start("ignore-eof")
        harness = self.harness("--runner-provider", serving, "--runner-provider", ignoring)
        pids = [harness.ok("create_runner", runner_class=c, lifecycle=3)["process_id"]
                for c in ("serving", "serving", "ignore-eof")]
        self.assertTrue(harness.ok("has_live_runners"))
        self.assertIsNone(harness.ok("shutdown"))
        self.assertFalse(harness.ok("has_live_runners"))
        self.assertEqual(children_of(harness.proc.pid), [])
        for pid in pids:
            self.assertFalse(process_exists(pid))
        self.assertEqual(harness.close(), 0)


if __name__ == "__main__":
    unittest.main()
