"""Runner provider manifests as the harness loads them."""

import json
import os
import unittest

from harness_support import HarnessTest, TEST_RUNNER, start_failure, write_manifest


class ManifestsTest(HarnessTest):
    def failure(self, *manifests):
        args = ["--state-root", self.path("s")]
        for manifest in manifests:
            args += ["--runner-provider", manifest]
        code, line = start_failure(*args)
        self.assertEqual(code, 1)
        return line["error"]

    def write(self, name, document):
        path = self.path(name)
        with open(path, "w") as f:
            f.write(document if isinstance(document, str) else json.dumps(document))
        return path

    def test_refused_manifests(self):
        self.assertTrue(self.failure(self.path("none.json")).startswith(
            "failed to read Runner provider config %s: " % self.path("none.json")))
        missing = self.write("m.json", '{"runtime":{"type":"remote-grpc","config":{"endpoint":"x"}}}')
        self.assertRegex(self.failure(missing), r"\Ainvalid Runner provider JSON %s: missing field `runner_class` "
                                                r"at line 1 column \d+\Z" % missing)
        grpc = self.write("g.json", {"runner_class": "x", "runtime": {"type": "grpc", "config": {}}})
        self.assertRegex(self.failure(grpc), r"unknown variant `grpc`, expected `executable` or `remote-grpc` "
                                             r"at line \d+ column \d+\Z")
        remote = {"type": "remote-grpc", "config": {"endpoint": "unix:/x"}}
        reserved = self.write("r.json", {"runner_class": "kiv.core.local", "runtime": remote})
        self.assertEqual(self.failure(reserved), "RunnerClass kiv.core.local is reserved by the daemon")
        x1 = self.write("x1.json", {"runner_class": "x", "runtime": remote})
        x2 = self.write("x2.json", {"runner_class": "x", "runtime": remote})
        self.assertEqual(self.failure(x1, x2), "RunnerClass is configured more than once: x")

    def test_the_registry_as_loaded(self):
        remote = {"type": "remote-grpc", "config": {"endpoint": "unix:/x"}}
        zeta = self.write("z.json", {"runner_class": "zeta", "runtime": remote})
        alpha = self.write("a.json", {"runner_class": "alpha", "runtime": remote})
        os.makedirs(self.path("m", "bin"))
        for program in (self.path("m", "bin", "runner"), self.path("m", "runner")):
            with open(program, "w") as f:
                f.write("#!/bin/sh\n")
            os.chmod(program, 0o755)
        local = []
        for name, executable in (("one", "bin/runner"), ("two", "./runner"), ("three", "runner")):
            config = {"executable": executable, "working_directory": "work"}
            if name == "three":  # a bare name is looked up on the manifest's PATH
                config["environment"] = {"PATH": self.path("m", "bin")}
            local.append(write_manifest(self.path("m", name + ".json"), name, "executable", config))
        args = ["--builtin-executable", TEST_RUNNER, "--runner-provider", zeta, "--runner-provider", alpha]
        for manifest in local:
            args += ["--runner-provider", manifest]
        h = self.harness(*args)
        providers = h.ok("providers")
        self.assertEqual([p["runner_class"] for p in providers],
                         ["alpha", "kiv.core.local", "one", "three", "two", "zeta"])
        configs = {p["runner_class"]: p["runtime"]["config"] for p in providers}
        self.assertEqual(configs["one"], {"executable": self.path("m", "bin/runner"), "arguments": [],
                                          "working_directory": self.path("m", "work"), "environment": {}})
        self.assertEqual(configs["two"]["executable"], self.path("m") + "/./runner")
        self.assertEqual(configs["three"]["executable"], "runner")
        self.assertEqual(configs["kiv.core.local"], {"executable": TEST_RUNNER, "arguments": [],
                                                     "working_directory": None, "environment": {}})
        self.assertEqual(configs["zeta"], {"endpoint": "unix:/x"})
        self.assertEqual([c["id"] for c in h.ok("list_runner_classes")],
                         ["alpha", "kiv.core.local", "one", "three", "two", "zeta"])


if __name__ == "__main__":
    unittest.main()
