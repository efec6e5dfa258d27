import json
import os
import subprocess

from probe import PROBE, ProbeCase


class DiscoveryTest(ProbeCase):
    def descriptor(self, text):
        with open(self.path("d.json"), "w") as f:
            f.write(text)
        return {"KIV_DISCOVERY_FILE": self.path("d.json")}

    def test_descriptor_and_environment(self):
        self.assertEqual(self.ok("resolve-endpoint", env={"KIV_DISCOVERY_FILE": self.path("none.json")}), "none\n")
        done = self.run_probe("resolve-endpoint", env={"KIV_DISCOVERY_FILE": self.path("none.json")})
        self.assertEqual(done.stderr, b"")

        env = self.descriptor('{"endpoint":"https://h:1","instance_id":"a"}')
        self.assertEqual(self.fails("resolve-endpoint", env=env),
                         'error: invalid KIV API endpoint "https://h:1": unsupported KIV API endpoint scheme: https\n')
        env = self.descriptor(json.dumps({"endpoint": f"unix://{self.tmp}/x.sock"}))
        text = self.fails("resolve-endpoint", env=env)
        self.assertRegex(text, rf"^error: invalid daemon descriptor {self.tmp}/d.json: missing field `instance_id` at line 1 column \d+\n$")
        env = self.descriptor('{"endpoint":"unix:///a","endpoint":"unix:///b","instance_id":"i"}')
        self.assertIn("duplicate field `endpoint`", self.fails("resolve-endpoint", env=env))
        env = self.descriptor(json.dumps([f"unix://{self.tmp}/d.sock", "x"]))
        self.assertEqual(self.ok("resolve-endpoint", env=env), f"unix://{self.tmp}/d.sock\n")
        env = self.descriptor(json.dumps(["unix:///a", "x", "y"]))
        self.assertIn("struct Descriptor with 2 elements", self.fails("resolve-endpoint", env=env))
        env = self.descriptor(json.dumps({"endpoint": "unix:///a", "instance_id": "i", "later": {"x": 1}}))
        self.assertEqual(self.ok("resolve-endpoint", env=env), "unix:///a\n")

        os.remove(self.path("d.json"))
        os.mkdir(self.path("d.json"))
        self.assertTrue(self.fails("resolve-endpoint", env={"KIV_DISCOVERY_FILE": self.path("d.json")})
                        .startswith(f"error: failed to read daemon descriptor {self.tmp}/d.json: "))

    def test_endpoint_precedence(self):
        env = self.descriptor(json.dumps({"endpoint": "unix:///valid.sock", "instance_id": "i"}))
        self.assertEqual(self.fails("resolve-endpoint", env={**env, "KIV_ENDPOINT": ""}),
                         'error: invalid KIV API endpoint "": invalid KIV API endpoint URI: empty string\n')
        self.assertEqual(self.ok("resolve-endpoint", "--endpoint", "http://h:7/", env={**env, "KIV_ENDPOINT": ""}), "http://h:7\n")
        env_bytes = {os.fsencode(k): os.fsencode(v) for k, v in self.env.items()}
        env_bytes[b"KIV_ENDPOINT"] = b"\xff"
        done = subprocess.run([PROBE, "resolve-endpoint"], env=env_bytes, capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 1)
        self.assertTrue(done.stderr.startswith(
            b"error: KIV_ENDPOINT is not valid Unicode: environment variable was not valid unicode: "), done.stderr)

    def test_directories(self):
        home = self.path("h")
        self.assertEqual(self.ok("paths", env={"HOME": home}).splitlines(),
                         [f"{home}/.local/state/kiv/api-server.json", f"{home}/.config/kiv/device-profiles.json"])
        self.assertEqual(self.ok("paths", env={"HOME": home, "XDG_STATE_HOME": self.path("s"), "XDG_CONFIG_HOME": "rel"})
                         .splitlines(), [f"{self.tmp}/s/kiv/api-server.json", f"{home}/.config/kiv/device-profiles.json"])
        if os.geteuid() != 0:
            self.skipTest("switching to a user without a password entry needs root")
        nobody = ["setpriv", "--reuid", "54321", "--regid", "54321", "--clear-groups",
                  "env", "-u", "HOME", "-u", "XDG_STATE_HOME", "-u", "XDG_CONFIG_HOME"]
        os.chmod(self.tmp, 0o755)
        if subprocess.run(nobody + ["test", "-x", PROBE]).returncode != 0:
            self.skipTest("user 54321 cannot reach the probe: a folder above the build is closed to other users")
        done = self.run_probe("paths", prefix=nobody, cwd="/")
        self.assertEqual(done.stderr, b"error: could not resolve the current user's KIV state directory\n")
        done = self.run_probe("paths", prefix=nobody, cwd="/", env={"KIV_DISCOVERY_FILE": "/d.json"})
        self.assertEqual(done.stderr, b"error: could not resolve the current user's KIV configuration directory\n")
        done = self.run_probe("profiles", "list", prefix=nobody, cwd="/",
                              env={"KIV_CONFIG_PROFILES_FILE": self.path("p.json")})
        self.assertEqual(done.stderr, b"error: could not resolve the current user's KIV configuration directory\n")

    def test_context_json(self):
        self.assertEqual(self.ok("context-json", "{}"), "{}")
        self.assertEqual(self.ok("context-json", '{"invocation_id":"i","device_id":"d"}'), '{"device_id":"d","invocation_id":"i"}')
        text = 'q"b\\s\nl é'
        out = self.ok("context-json", json.dumps({"device_name": text, "run_id": "r"}))
        self.assertTrue(out.endswith("}"))
        self.assertNotIn("null", out)
        self.assertEqual(json.loads(out), {"device_name": text, "run_id": "r"})
        self.assertIn("é", out)
