"""The discovery descriptor through kiv-control-harness: publication, its lock, release."""

import json
import os
import stat
import subprocess
import unittest
import uuid

from harness_support import HarnessTest


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def flock_free(path):
    return subprocess.run(["flock", "-n", path, "true"]).returncode == 0


class DescriptorTest(HarnessTest):
    def test_publication_is_private_locked_and_released(self):
        descriptor = self.path("d", "api-server.json")
        lock = self.path("d", "api-server.lock")
        endpoint = "unix://" + self.path("k.sock")
        first = self.harness()
        instance = first.ok("publish", path=descriptor, endpoint=endpoint)
        self.assertEqual(mode(self.path("d")), 0o700)
        self.assertEqual(mode(descriptor), 0o600)
        self.assertEqual(mode(lock), 0o600)
        self.assertEqual(read(descriptor),
                         json.dumps({"endpoint": endpoint, "instance_id": instance}, separators=(",", ":")).encode()
                         + b"\n")
        parsed = uuid.UUID(instance)
        self.assertEqual((parsed.version, str(parsed)), (7, instance))
        self.assertFalse(flock_free(lock))

        second = self.harness(state_root=self.path("s2"))
        before = read(descriptor)
        answer = second.call("publish", path=descriptor, endpoint="unix://" + self.path("other.sock"))
        self.assertTrue(answer["error"].startswith("another KIV API server owns %s: " % lock), answer)
        self.assertNotIn("code", answer)
        self.assertEqual(read(descriptor), before)

        first.kill()
        again = second.ok("publish", path=descriptor, endpoint="unix://" + self.path("other.sock"))
        self.assertNotEqual(again, instance)
        self.assertEqual(json.loads(read(descriptor))["instance_id"], again)

        # Release removes its own descriptor only; the lock file always stays.
        second.ok("release_descriptor")
        self.assertFalse(os.path.exists(descriptor))
        self.assertTrue(os.path.exists(lock))
        self.assertTrue(flock_free(lock))
        second.ok("publish", path=descriptor, endpoint=endpoint)
        foreign = b'{"endpoint":"unix:///elsewhere.sock","instance_id":"someone else"}\n'
        with open(descriptor, "wb") as f:
            f.write(foreign)
        second.ok("release_descriptor")
        self.assertEqual(read(descriptor), foreign)
        self.assertTrue(os.path.exists(lock))
        self.assertEqual(second.close(), 0)
        self.assertEqual(sorted(os.listdir(self.path("d"))), ["api-server.json", "api-server.lock"])

    def test_a_planted_link_at_the_lock_is_not_followed(self):
        victim = self.path("victim")
        with open(victim, "w") as f:
            f.write("x")
        os.chmod(victim, 0o644)
        os.mkdir(self.path("e"))
        os.symlink(victim, self.path("e", "api-server.lock"))
        harness = self.harness()
        answer = harness.call("publish", path=self.path("e", "api-server.json"), endpoint="unix:///k.sock")
        self.assertTrue(answer["error"].startswith("failed to open daemon lock %s: " % self.path("e", "api-server.lock")),
                        answer)
        self.assertEqual(mode(victim), 0o644)
        self.assertFalse(os.path.exists(self.path("e", "api-server.json")))
        self.assertEqual(harness.close(), 0)

    def test_shutdown_releases_the_descriptor(self):
        descriptor = self.path("d", "api-server.json")
        harness = self.harness()
        harness.ok("publish", path=descriptor, endpoint="http://127.0.0.1:9")
        self.assertEqual(harness.close(), 0)
        self.assertEqual(os.listdir(self.path("d")), ["api-server.lock"])


if __name__ == "__main__":
    unittest.main()
