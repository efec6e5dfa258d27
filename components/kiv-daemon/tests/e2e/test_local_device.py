"""The local Device and its persistent ID, through kiv-control-harness."""

import os
import socket
import stat
import subprocess
import unittest

from harness_support import HarnessTest, Harness, start_failure


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


class LocalDeviceTest(HarnessTest):
    def devices(self, env=None):
        harness = self.harness(env=env)
        devices = harness.ok("list_devices")
        self.assertEqual(harness.close(), 0)
        return devices

    def test_first_open_lists_the_one_private_linux_device(self):
        env = dict(os.environ, HOSTNAME="box")
        devices = self.devices(env)
        self.assertEqual(len(devices), 1)
        device = devices[0]
        self.assertTrue(device["local"])
        self.assertEqual(device["platform"], 1)
        self.assertEqual(device["labels"], {"kiv.dev/platform": "DEVICE_PLATFORM_LINUX"})
        self.assertEqual(device["name"], "box")
        self.assertEqual(mode(self.path("s", "control")), 0o700)
        self.assertEqual(mode(self.path("s", "control", "device-id")), 0o600)
        with open(self.path("s", "control", "device-id"), "rb") as f:
            stored = f.read()
        self.assertEqual(len(stored), 65)
        self.assertRegex(stored.decode(), r"\A[0-9a-f]{64}\n\Z")
        self.assertEqual(device["id"], stored[:64].decode())
        self.assertEqual(self.devices(env)[0]["id"], device["id"])

    def test_the_name_comes_from_hostname_else_the_host_name(self):
        self.assertEqual(self.devices(dict(os.environ, HOSTNAME=""))[0]["name"], "")
        env = {k: v for k, v in os.environ.items() if k != "HOSTNAME"}
        expected = subprocess.run(["hostname"], capture_output=True, text=True).stdout.strip()
        self.assertEqual(self.devices(env)[0]["name"], expected)

    def test_twenty_harnesses_at_once_agree_on_one_id(self):
        harnesses = [Harness("--state-root", self.path("s")) for _ in range(20)]
        self.harnesses.extend(harnesses)
        sent = [(h, h.send("list_devices")) for h in harnesses]
        ids = set()
        for harness, request in sent:
            answer = harness.wait(request)
            self.assertIn("ok", answer, answer)
            ids.add(answer["ok"][0]["id"])
        for harness in harnesses:
            self.assertEqual(harness.close(), 0)
        self.assertEqual(len(ids), 1)
        self.assertEqual(os.listdir(self.path("s", "control")), ["device-id"])

    def test_stored_ids(self):
        os.makedirs(self.path("s", "control"))
        os.chmod(self.path("s", "control"), 0o755)
        id_file = self.path("s", "control", "device-id")
        upper = "ABCDEF0123456789" * 4
        with open(id_file, "w") as f:
            f.write(upper + "\n")
        harness = self.harness()
        device = harness.ok("list_devices")[0]
        self.assertEqual(device["id"], upper.lower())
        self.assertEqual(harness.ok("get_device", device_id=upper.lower())["id"], upper.lower())
        self.assertIsNone(harness.ok("get_device", device_id=upper))
        self.assertEqual(harness.close(), 0)
        with open(id_file) as f:
            self.assertEqual(f.read(), upper + "\n")
        self.assertEqual(mode(self.path("s", "control")), 0o700)  # made private at every open

        open(id_file, "w").close()
        code, line = start_failure("--state-root", self.path("s"))
        self.assertEqual(code, 1)
        self.assertEqual(line, {"error": "invalid local Device ID in " + id_file})


if __name__ == "__main__":
    unittest.main()
