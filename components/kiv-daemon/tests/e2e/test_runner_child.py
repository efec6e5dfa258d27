"""A real Runner child started by the control plane: its descriptors,
environment, working directory and streams, and its stop."""

import json
import os
import subprocess
import tempfile
import unittest

from harness_support import (HTTP_PROBE, TEST_RUNNER, HarnessTest, child_manifest, eventually, process_exists,
                             read_report, write_manifest)


def environ_of(pid):
    with open("/proc/%d/environ" % pid, "rb") as f:
        return [entry for entry in f.read().split(b"\0") if entry]


class RunnerChildTest(HarnessTest):
    def test_a_child_holds_exactly_its_streams_and_descriptor_3(self):
        report = self.path("rep")
        manifest = child_manifest(self.path("m.json"), report=report,
                                  extra_env={"KIV_CONTEXT": "x", "KIV_RUNNER_IPC_FD": "7"})
        harness = self.harness("--runner-provider", manifest, "--parent-endpoint", "unix://" + self.path("p.sock"),
                               "--pairing-store", self.path("p", "pairings.json"))
        harness.ok("publish", path=self.path("e", "api-server.json"), endpoint="unix:///x.sock")
        local = harness.ok("list_devices")[0]["id"]

        runner = harness.ok("create_runner", runner_class="test.child", lifecycle=3)
        self.assertEqual(runner["phase"], 2)
        self.assertEqual(runner["active_operations"], 0)
        self.assertIsNone(runner["idle_deadline"])
        self.assertRegex(runner["id"], r"\A[0-9a-f]{64}\Z")
        self.assertEqual(runner["device_id"], local)
        self.assertEqual(runner["lifecycle"], 3)
        pid = runner["process_id"]
        start, _ = read_report(report)
        self.assertEqual(start["pid"], pid)
        self.assertEqual(start["ppid"], harness.proc.pid)

        fds = start["fds"]
        self.assertEqual(sorted(fds), ["0", "1", "2", "3"], fds)
        self.assertEqual(fds["0"], "/dev/null")
        self.assertEqual(fds["1"], "/dev/null")
        self.assertEqual(fds["2"], os.readlink("/proc/%d/fd/2" % harness.proc.pid))
        self.assertTrue(fds["3"].startswith("socket:"), fds)
        # The lock files of the store and the descriptor stay in the harness.
        self.assertNotIn("pairings.lock", json.dumps(fds))
        self.assertNotIn("api-server.lock", json.dumps(fds))
        self.assertTrue(start["stdin_eof"])
        self.assertEqual(start["cwd"], os.getcwd())

        environment = environ_of(pid)
        self.assertIn(b"KIV_RUNNER_IPC_FD=3", environment)
        context = ('KIV_CONTEXT={"daemon_endpoint":"unix://%s","device_id":"%s"}' % (self.path("p.sock"), local))
        self.assertIn(context.encode(), environment)
        self.assertEqual(len([e for e in environment if e.startswith(b"KIV_CONTEXT=")]), 1)
        self.assertTrue(eventually(lambda: "kiv-test-runner: started in mode serving" in harness.stderr()))

        deleted = harness.ok("delete_runner", runner_id=runner["id"])
        self.assertEqual(deleted["phase"], 4)
        self.assertFalse(process_exists(pid))
        self.assertEqual(read_report(report)[1], ["eof", "exit"])
        self.assertEqual(harness.close(), 0)

    def test_without_a_parent_endpoint_the_child_has_no_context(self):
        os.makedirs(self.path("work"))
        report = self.path("rep")
        manifest = child_manifest(self.path("m.json"), report=report, working_directory=self.path("work"))
        env = dict(os.environ, KIV_CONTEXT="y")
        harness = self.harness("--runner-provider", manifest, env=env, cwd=self.dir)
        runner = harness.ok("create_runner", runner_class="test.child", lifecycle=3)
        environment = environ_of(runner["process_id"])
        self.assertFalse([e for e in environment if e.startswith(b"KIV_CONTEXT=")])
        self.assertEqual(read_report(report)[0]["cwd"], self.path("work"))
        self.assertEqual(harness.close(), 0)

    def test_the_host_probe_is_a_runner_too(self):
        code = self.path("code")
        manifest = write_manifest(self.path("m.json"), "probe", "executable", {
            "executable": "/bin/sh",
            "arguments": ["-c", '"$0" inherited; echo $? > "$1"', HTTP_PROBE, code]})
        harness = self.harness("--runner-provider", manifest)
        runner = harness.ok("create_runner", runner_class="probe", lifecycle=3)
        self.assertEqual(runner["phase"], 2)
        self.assertEqual(harness.ok("delete_runner", runner_id=runner["id"])["phase"], 4)
        with open(code) as f:
            self.assertEqual(f.read().strip(), "0")
        self.assertEqual(harness.close(), 0)


    def test_a_descriptor_3_that_cannot_be_adopted_ends_the_test_child_with_its_text(self):
        with tempfile.TemporaryFile() as file:
            def on_3():
                os.dup2(file.fileno(), 3)
            result = subprocess.run([TEST_RUNNER], env=dict(os.environ, KIV_RUNNER_IPC_FD="3"), pass_fds=(3,),
                                    preexec_fn=on_3, capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 1)
        self.assertTrue(result.stderr.endswith("Socket operation on non-socket (os error 88)\n"), result.stderr)


if __name__ == "__main__":
    unittest.main()
