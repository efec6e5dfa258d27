"""Runs through kiv-control-harness: creation, scoping by caller, stops."""

import unittest

from harness_support import HarnessTest


class RunsTest(HarnessTest):
    def test_runs(self):
        harness = self.harness()
        local = harness.ok("list_devices")[0]["id"]
        run = harness.ok("create_run", devices=[local, local], labels={"a": "1", "b": ""})
        self.assertRegex(run["id"], r"\A[0-9a-f]{32}\Z")
        self.assertEqual(run["phase"], 2)
        self.assertIsNotNone(run["created_at"])
        self.assertIsNone(run["completed_at"])
        self.assertEqual(run["labels"], {"a": "1", "b": ""})
        self.assertEqual(run["device_ids"], [local])

        zeros = "0" * 64
        self.assertEqual(harness.call("create_run", devices=[zeros])["error"], "unknown Device: " + zeros)
        self.assertEqual(harness.call("create_run", devices=[zeros])["code"], 3)
        self.assertEqual([r["id"] for r in harness.ok("list_runs")], [run["id"]])

        other = harness.call("get_run", caller="paired-device:p1", run_id=run["id"])
        self.assertEqual((other["error"], other["code"]), ("unknown Run: " + run["id"], 5))
        self.assertEqual(harness.ok("list_runs", caller="paired-device:p1"), [])

        failed = harness.ok("stop_run", run_id=run["id"], outcome="failed")
        self.assertEqual(failed["phase"], 4)
        self.assertIsNotNone(failed["completed_at"])
        again = harness.ok("stop_run", run_id=run["id"], outcome="failed")
        self.assertEqual(again["completed_at"], failed["completed_at"])
        refused = harness.call("stop_run", run_id=run["id"], outcome="succeeded")
        self.assertEqual(refused["error"],
                         "invalid control-plane argument: Run already stopped with a different outcome")
        self.assertEqual(refused["code"], 3)
        self.assertEqual(harness.close(), 0)

    def test_a_caller_holds_at_most_a_thousand_running_runs(self):
        harness = self.harness()
        running = [harness.ok("create_run")["id"] for _ in range(1000)]
        refused = harness.call("create_run")
        self.assertEqual((refused["error"], refused["code"]),
                         ("Run limit reached: a caller may have at most 1000 running Runs; stop one first "
                          "(kiv run stop)", 8))
        # Another caller's bound is its own; a stopped Run makes room.
        harness.ok("create_run", caller="paired-device:p1")
        harness.ok("stop_run", run_id=running[0], outcome="succeeded")
        harness.ok("create_run")
        self.assertEqual(harness.close(), 0)


if __name__ == "__main__":
    unittest.main()
