"""The pairing store through kiv-control-harness: the file, its lock, and the six operations."""

import hashlib
import json
import os
import stat
import subprocess
import sys
import unittest

from harness_support import HarnessTest, start_failure

OWNER_ONLY = "pairing administration is reserved for the local owner"


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


def sha256sum(text):
    """The digest as coreutils prints it for the bytes of `text`."""
    out = subprocess.run(["sha256sum"], input=text.encode(), capture_output=True, check=True).stdout
    return out.split()[0].decode()


def flock_free(path):
    return subprocess.run(["flock", "-n", path, "true"]).returncode == 0


class PairingStoreTest(HarnessTest):
    def open_store(self):
        """A harness on the store, once it has opened it (it answers only after opening)."""
        harness = self.harness("--pairing-store", self.store())
        harness.ok("list_devices")
        return harness

    def store(self):
        return self.path("p", "pairings.json")

    def document(self):
        with open(self.store()) as f:
            return json.load(f)

    def assert_no_temporary_files(self):
        self.assertEqual([name for name in os.listdir(self.path("p")) if ".tmp-" in name], [])

    def assert_error(self, answer, text, code):
        self.assertEqual(answer, {"id": answer.get("id"), "error": text, "code": code})

    def test_the_store_file_its_layout_and_the_operations(self):
        harness = self.open_store()
        self.assertEqual(mode(self.path("p")), 0o700)
        self.assertEqual(mode(self.path("p", "pairings.lock")), 0o600)
        self.assertEqual(os.listdir(self.path("p")), ["pairings.lock"])

        token = harness.ok("issue_token")
        self.assertRegex(token, r"\A[0-9a-f]{32}\Z")
        layout = ("import json,sys; d=open(sys.argv[1]).read(); "
                  "sys.exit(d!=json.dumps(json.loads(d),indent=2,ensure_ascii=False)+\"\\n\")")
        self.assertEqual(subprocess.run([sys.executable, "-c", layout, self.store()]).returncode, 0)
        self.assertEqual(mode(self.store()), 0o600)
        document = self.document()
        self.assertEqual(document["revision"], 1)
        self.assertEqual(document["tokens"], [{"digest": sha256sum(token), "expires_at": None}])
        with open(self.store()) as f:
            self.assertIn('"expires_at": null', f.read())
        self.assert_no_temporary_files()

        enrolled = harness.ok("enroll", token=token, device_id="dev-1", label="lab")
        self.assertEqual(enrolled["device_id"], "dev-1")
        credential = enrolled["device_credential"]
        self.assertRegex(credential, r"\A[0-9a-f]{64}\Z")
        document = self.document()
        self.assertEqual(document["revision"], 2)
        self.assertEqual(document["tokens"], [])
        self.assertEqual(document["devices"], [{"pair_id": "dev-1", "label": "lab", "enabled": True,
                                                "device_credentials": [{"credential_sha256": sha256sum(credential),
                                                                        "state": "active"}]}])
        self.assert_error(harness.call("enroll", token=token, device_id="dev-9", label=""),
                          "pairing token is invalid, expired, or has already been consumed", 16)

        self.assertEqual(harness.ok("authenticate_bearer", bearer=credential), "paired-device:dev-1")
        self.assertEqual(harness.ok("set_enabled", selector="dev-1", enabled=False), True)
        not_active = "Device credential is not paired or has been revoked"
        self.assert_error(harness.call("authenticate_bearer", bearer=credential), not_active, 16)
        self.assertEqual(harness.ok("set_enabled", selector="lab", enabled=True), True)
        self.assertEqual(harness.ok("authenticate_bearer", bearer=credential), "paired-device:dev-1")
        self.assertEqual(harness.ok("revoke_device_credentials", selector="dev-1"), True)
        self.assert_error(harness.call("authenticate_bearer", bearer=credential), not_active, 16)
        self.assert_error(harness.call("revoke_device_credentials", selector="dev-1"),
                          "paired Device was not found: Device credential", 5)

        self.assert_error(harness.call("issue_token", ttl=0),
                          "pairing request is invalid: pairing token lifetime must be greater than zero", 3)
        harness.ok("enroll", token=harness.ok("issue_token", ttl=600), device_id="dev-2", label="lab")
        self.assert_error(harness.call("unpair", selector="lab"),
                          'paired Device selector is ambiguous: "lab"; candidate IDs: dev-1, dev-2', 9)
        self.assert_no_temporary_files()

        revision = self.document()["revision"]
        paired = "paired-device:dev-1"
        for op, args in [("issue_token", {}), ("issue_token", {"ttl": 0}),
                         ("revoke_device_credentials", {"selector": "dev-2"}),
                         ("set_enabled", {"selector": "dev-2", "enabled": False}), ("unpair", {"selector": "dev-2"})]:
            with self.subTest(op=op, args=args):
                self.assert_error(harness.call(op, caller=paired, **args), OWNER_ONLY, 7)
        self.assertEqual(self.document()["revision"], revision)
        self.assertEqual(harness.close(), 0)

    def test_one_owner_per_store(self):
        harness = self.open_store()
        lock = self.path("p", "pairings.lock")
        self.assertFalse(flock_free(lock))
        code, line = start_failure("--state-root", self.path("s2"), "--pairing-store", self.store())
        self.assertEqual(code, 1)
        prefix = "failed to update pairing store %s: another pairing-store owner holds %s: " % (self.store(), lock)
        self.assertTrue(line["error"].startswith(prefix), line)
        self.assertEqual(harness.close(), 0)
        self.assertTrue(flock_free(lock))

    def test_an_existing_folder_is_made_private_and_a_newer_version_is_refused(self):
        os.mkdir(self.path("p"))
        os.chmod(self.path("p"), 0o755)
        harness = self.open_store()
        self.assertEqual(harness.close(), 0)
        self.assertEqual(mode(self.path("p")), 0o700)
        with open(self.store(), "w") as f:
            f.write('{"version": 2, "revision": 0, "devices": []}')
        os.chmod(self.store(), 0o600)
        code, line = start_failure("--state-root", self.path("s"), "--pairing-store", self.store())
        self.assertEqual((code, line), (1, {"error": "unsupported pairing store version 2 in " + self.store()}))
        # A store others may read is refused, saying how to mend it.
        os.chmod(self.store(), 0o644)
        code, line = start_failure("--state-root", self.path("s"), "--pairing-store", self.store())
        self.assertEqual((code, line), (1, {"error": "refusing pairing store %s: it is readable by group and others "
                                                     "(mode 0644); run chmod go-rw %s" % (self.store(), self.store())}))

    def test_without_a_store_pairing_is_not_configured(self):
        harness = self.harness()
        self.assertEqual(harness.call("issue_token"),
                         {"id": 1, "error": "pairing is not configured", "code": 12})
        self.assertEqual(harness.close(), 0)


if __name__ == "__main__":
    unittest.main()
