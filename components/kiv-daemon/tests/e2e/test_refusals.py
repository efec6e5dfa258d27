"""Supervisor refusals and RunnerClasses through Control."""

import os
import unittest

from harness_support import HarnessTest, TEST_RUNNER, child_manifest


class RefusalsTest(HarnessTest):
    def test_refusals(self):
        harness = self.harness("--runner-provider", child_manifest(self.path("m.json")))
        answer = harness.call("create_runner", runner_class="test.child", lifecycle=2, idle_timeout=0)
        self.assertEqual((answer["error"], answer["code"]),
                         ("invalid control-plane argument: idle_timeout must be positive", 3))
        answer = harness.call("create_runner", runner_class="test.child", lifecycle=2)
        self.assertEqual((answer["error"], answer["code"]),
                         ("invalid control-plane argument: idle_timeout is required for unless-idle", 3))
        answer = harness.call("create_runner", runner_class="nope", lifecycle=3)
        self.assertEqual((answer["error"], answer["code"]), ("no RunnerProvider is registered for RunnerClass: nope", 12))
        unknown = "f" * 64
        for op in ("get_runner", "delete_runner"):
            answer = harness.call(op, runner_id=unknown)
            self.assertEqual((answer["error"], answer["code"]), ("unknown Runner: " + unknown, 5))
        self.assertEqual(harness.close(), 0)

    def test_the_built_in_class_alone(self):
        harness = self.harness("--builtin-executable", TEST_RUNNER)
        local = harness.ok("list_devices")[0]["id"]
        self.assertEqual(harness.ok("list_runner_classes"), [{
            "id": "kiv.core.local", "device_id": local, "display_name": "kiv.core.local",
            "supported_lifecycles": [1, 2, 3], "available": True}])
        foreign = harness.call("list_runner_classes", device_id="0" * 64)
        self.assertEqual((foreign["error"], foreign["code"]), ("unknown Device: " + "0" * 64, 3))
        self.assertEqual(harness.close(), 0)


if __name__ == "__main__":
    unittest.main()
