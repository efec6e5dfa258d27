"""Routed admission through kiv-control-harness: choosing, creating and
releasing Runners, idle stops, and a Run's stop."""

import os
import signal
import time
import unittest

from harness_support import HarnessTest, child_manifest, eventually, process_exists, read_report


class AdmissionTest(HarnessTest):
    def setUp(self):
        super().setUp()
        self.manifests = []
        for name in ("a", "b"):
            self.manifests += ["--runner-provider",
                               child_manifest(self.path(name + ".json"), runner_class=name, report=self.path(name))]
        self.h = self.harness(*self.manifests)

    def runners(self, **args):
        return self.h.ok("list_runners", **args)

    def test_refusals(self):
        run = self.h.ok("create_run")["id"]
        answer = self.h.call("admit", runner_class="  ", run_id=run)
        self.assertEqual((answer["error"], answer["code"]),
                         ("invalid control-plane argument: runner_class routing metadata is required", 3))
        self.h.ok("stop_run", run_id=run, outcome="succeeded")
        answer = self.h.call("admit", runner_class="a", run_id=run)
        self.assertEqual((answer["error"], answer["code"]),
                         ("invalid control-plane argument: capability routing requires a running Run", 3))

    def test_one_key_gets_one_child_and_a_call_reaches_it(self):
        run = self.h.ok("create_run")["id"]
        first = self.h.send("admit", runner_class="a", run_id=run)
        second = self.h.send("admit", runner_class="a", run_id=run)
        permits = [self.h.wait(first)["ok"], self.h.wait(second)["ok"]]
        self.assertEqual(permits[0]["runner_id"], permits[1]["runner_id"])
        runners = self.runners()
        self.assertEqual(len(runners), 1)
        self.assertEqual(runners[0]["lifecycle"], 3)
        self.assertEqual(runners[0]["active_operations"], 2)
        self.assertEqual(self.h.ok("call_health", permit=permits[0]["permit"]), 1)

    def test_an_ephemeral_runner_serves_one_call(self):
        admitted = self.h.ok("admit", runner_class="a")
        runners = self.runners()
        self.assertEqual([r["lifecycle"] for r in runners], [1])
        pid = runners[0]["process_id"]
        self.h.ok("release", permit=admitted["permit"])
        self.assertEqual(self.runners(), [])
        self.assertTrue(eventually(lambda: not process_exists(pid)))
        self.assertEqual(read_report(self.path("a"))[1], ["eof", "exit"])

    def test_a_run_whose_child_was_killed_gets_a_new_one(self):
        run = self.h.ok("create_run")["id"]
        first = self.h.ok("admit", runner_class="a", run_id=run)
        self.h.ok("release", permit=first["permit"])
        old = self.runners()[0]
        os.kill(old["process_id"], signal.SIGKILL)
        self.assertTrue(eventually(lambda: self.runners()[0]["phase"] == 5))
        second = self.h.ok("admit", runner_class="a", run_id=run)
        self.assertNotEqual(second["runner_id"], old["id"])
        fresh = [r for r in self.runners() if r["id"] == second["runner_id"]][0]
        self.assertNotEqual(fresh["process_id"], old["process_id"])
        self.assertEqual(self.h.ok("call_health", permit=second["permit"]), 1)

    def test_an_idle_runner_stops_after_its_timeout_unless_used_again(self):
        runner = self.h.ok("create_runner", runner_class="a", lifecycle=2, idle_timeout=2)
        admitted = self.h.ok("admit", runner_class="a")
        self.assertEqual(admitted["runner_id"], runner["id"])
        released_at = time.time()
        self.h.ok("release", permit=admitted["permit"])
        deadline = self.h.ok("get_runner", runner_id=runner["id"])["idle_deadline"]
        self.assertIsNotNone(deadline)
        self.assertAlmostEqual(deadline["seconds"] + deadline["nanos"] / 1e9, released_at + 2, delta=1)

        again = self.h.ok("admit", runner_class="a")  # clears the deadline
        self.assertIsNone(self.h.ok("get_runner", runner_id=runner["id"])["idle_deadline"])
        time.sleep(max(0, deadline["seconds"] + 1 - time.time()))  # past the first deadline
        self.assertEqual(self.h.ok("get_runner", runner_id=runner["id"])["phase"], 2)
        self.h.ok("release", permit=again["permit"])
        self.assertTrue(eventually(lambda: self.runners() == []))
        self.assertTrue(eventually(lambda: not process_exists(runner["process_id"])))

    def test_stopping_a_run_releases_every_runner(self):
        rb = self.h.ok("create_runner", runner_class="b", lifecycle=1)
        run = self.h.ok("create_run")["id"]
        a = self.h.ok("admit", runner_class="a", run_id=run)
        b = self.h.ok("admit", runner_class="b", run_id=run)
        self.assertEqual(b["runner_id"], rb["id"])
        self.h.ok("release", permit=a["permit"])
        self.h.ok("release", permit=b["permit"])
        self.assertEqual(self.h.ok("delete_runner", runner_id=a["runner_id"])["phase"], 4)
        stopped = self.h.ok("stop_run", run_id=run, outcome="succeeded")
        self.assertEqual(stopped["phase"], 3)
        self.assertTrue(eventually(lambda: not process_exists(rb["process_id"])))
        self.assertEqual(read_report(self.path("b"))[1], ["eof", "exit"])


class OwnersTest(HarnessTest):
    def test_paired_devices_see_and_use_only_their_own_runners(self):
        manifest = child_manifest(self.path("m.json"))
        h = self.harness("--runner-provider", manifest)
        mine = h.ok("create_runner", runner_class="test.child", lifecycle=3)
        p1 = "paired-device:p1"
        self.assertEqual(h.ok("list_runners", caller=p1), [])
        for op in ("get_runner", "delete_runner"):
            answer = h.call(op, caller=p1, runner_id=mine["id"])
            self.assertEqual((answer["error"], answer["code"]), ("unknown Runner: " + mine["id"], 5))
        theirs = h.ok("admit", caller=p1, runner_class="test.child")
        self.assertNotEqual(theirs["runner_id"], mine["id"])
        self.assertEqual(len(h.ok("list_runners")), 2)
        self.assertEqual([r["id"] for r in h.ok("list_runners", caller=p1)], [theirs["runner_id"]])

    def test_a_caller_has_at_most_32_live_runners(self):
        h = self.harness("--runner-provider", child_manifest(self.path("m.json")))
        sent = [h.send("create_runner", runner_class="test.child", lifecycle=3) for _ in range(32)]
        for request in sent:
            self.assertIn("ok", h.wait(request))
        answer = h.call("create_runner", runner_class="test.child", lifecycle=3)
        self.assertEqual((answer["error"], answer["code"]), (
            "Runner operation failed: failed to start Runner: Runner limit of 32 per caller reached", 14))
        self.assertIn("ok", h.call("create_runner", caller="paired-device:p1", runner_class="test.child", lifecycle=3))


if __name__ == "__main__":
    unittest.main()
