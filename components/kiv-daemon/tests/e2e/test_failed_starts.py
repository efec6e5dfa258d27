"""Starts that fail leave no Runner and no child behind."""

import os
import shutil
import unittest

from harness_support import TEST_RUNNER, HarnessTest, child_manifest, children_of, start_failure


class FailedStartsTest(HarnessTest):
    def check(self, manifest, prefix, exact=False):
        harness = self.harness("--runner-provider", manifest)
        answer = harness.call("create_runner", runner_class="test.child", lifecycle=3)
        self.assertEqual(answer.get("code"), 14, answer)
        if exact:
            self.assertEqual(answer["error"], prefix)
        else:
            self.assertTrue(answer["error"].startswith(prefix), answer)
        self.assertEqual(harness.ok("list_runners"), [])
        self.assertEqual(children_of(harness.proc.pid), [])
        self.assertEqual(harness.close(), 0)

    def test_an_executable_gone_since_the_manifest_was_read(self):
        program = self.path("runner")
        shutil.copy(TEST_RUNNER, program)
        manifest = child_manifest(self.path("m.json"), executable=program)
        harness = self.harness("--runner-provider", manifest)
        self.assertEqual(harness.ok("list_runners"), [])  # the manifest was read
        os.unlink(program)
        answer = harness.call("create_runner", runner_class="test.child", lifecycle=3)
        self.assertEqual(answer.get("code"), 14, answer)
        self.assertEqual(answer["error"], "Runner operation failed: failed to start Runner: the Runner program %s "
                                          "does not exist" % program)
        self.assertEqual(harness.ok("list_runners"), [])
        self.assertEqual(harness.close(), 0)

    def test_a_missing_executable_is_refused_when_the_manifest_is_read(self):
        missing = self.path("none")
        code, line = start_failure("--runner-provider", child_manifest(self.path("m.json"), executable=missing))
        self.assertEqual(code, 1)
        self.assertEqual(line["error"], "refusing Runner provider config %s: its executable %s does not exist"
                         % (self.path("m.json"), missing))

    def test_a_child_that_exits_at_once(self):
        self.check(child_manifest(self.path("m.json"), mode="exit"), "Runner operation failed: failed to start Runner: ")

    def test_a_child_that_is_not_serving(self):
        self.check(child_manifest(self.path("m.json"), mode="not-serving"),
                   "Runner operation failed: failed to start Runner: Runner endpoint is not serving", exact=True)

    def test_a_silent_child_times_out_after_ten_seconds(self):
        self.check(child_manifest(self.path("m.json"), mode="silent"),
                   "Runner operation failed: failed to start Runner: Runner health check timed out after 10s",
                   exact=True)


if __name__ == "__main__":
    unittest.main()
