import hashlib
import json
import os
import subprocess
import time

from probe import DEVICE_ID, PROBE, ProbeCase

GOLDEN = """{
  "profiles": {
    "n1": {
      "device_id": "%s",
      "device_name": "box",
      "endpoint": "http://127.0.0.1:9",
      "device_credential": "s3cret"
    }
  }
}
""" % DEVICE_ID


def fields(device_id=DEVICE_ID, name="box", endpoint="http://127.0.0.1:9", credential="s3cret"):
    return ["--device-id", device_id, "--device-name", name, "--endpoint", endpoint, "--device-credential", credential]


class ProfileStoreTest(ProbeCase):
    def setUp(self):
        super().setUp()
        self.store = self.path("p", "device-profiles.json")
        self.env["KIV_CONFIG_PROFILES_FILE"] = self.store

    def digest(self):
        with open(self.store, "rb") as f:
            return hashlib.sha256(f.read()).hexdigest()

    def test_create_layout_and_delete(self):
        self.assertEqual(self.ok("profiles", "create", "n1", *fields()), "")
        with open(self.store) as f:
            self.assertEqual(f.read(), GOLDEN)
        self.assertEqual(sorted(os.listdir(self.path("p"))), ["device-profiles.json", "device-profiles.lock"])
        for name in ("device-profiles.json", "device-profiles.lock"):
            self.assertEqual(oct(os.stat(self.path("p", name)).st_mode & 0o777), "0o600")
        self.assertEqual(oct(os.stat(self.path("p")).st_mode & 0o777), "0o700")
        self.assertIn('"endpoint":"http://127.0.0.1:9/"', self.ok("profiles", "get", "n1"))

        self.assertEqual(self.fails("profiles", "create", "n1", *fields()), 'error: configuration profile "n1" already exists\n')
        self.assertEqual(self.fails("profiles", "create", "n1", *fields(device_id="x")),
                         'error: configuration profile "n1" already exists\n')
        before = self.digest()
        self.assertEqual(self.fails("profiles", "create", "n2", *fields()),
                         f'error: canonical Device ID "{DEVICE_ID}" is assigned to more than one config profile: n1, n2\n')
        self.assertEqual(self.digest(), before)

        self.assertEqual(self.ok("profiles", "delete", "n1"), "")
        with open(self.store) as f:
            self.assertEqual(f.read(), '{\n  "profiles": {}\n}\n')
        self.ok("profiles", "create", "up", *fields(device_id=DEVICE_ID.upper()))
        self.assertIn(f'"device_id":"{DEVICE_ID}"', self.ok("profiles", "get", "up"))

    def test_input_refusals(self):
        for endpoint in ("http://h:1/api", "http://h:1?", "https://h:1", "h:1"):
            self.assertEqual(self.fails("profiles", "create", "n1", *fields(endpoint=endpoint)),
                             f'error: paired endpoint must be an http URI with an authority and no path or query: "{endpoint}"\n')
        self.ok("profiles", "create", "slash", *fields(endpoint="http://h:1/"))
        self.assertEqual(self.fails("profiles", "create", "n1", *fields(device_id="a" * 63)),
                         "error: Device ID must be exactly 64 hexadecimal characters\n")
        self.assertEqual(self.fails("profiles", "create", "n1", *fields(device_id="   ")),
                         "error: profile field device_id must not be empty\n")
        self.assertEqual(self.fails("profiles", "create", "n1", *fields(credential=" ")),
                         "error: profile field device_credential must not be empty\n")
        self.assertEqual(self.fails("profiles", "create", " ", *fields()),
                         "error: profile field config_profile must not be empty\n")

    def test_missing_store(self):
        self.assertEqual(self.fails("profiles", "delete", "zz"), 'error: unknown configuration profile "zz"\n')
        self.assertEqual(self.fails("profiles", "update", "zz", *fields()), 'error: unknown configuration profile "zz"\n')
        self.assertEqual(sorted(os.listdir(self.path("p"))), ["device-profiles.lock"])
        self.assertTrue(self.fails("profiles", "list").startswith(f"error: failed to open config profile store {self.store}: "))

    def test_invalid_documents(self):
        os.makedirs(self.path("p"))
        cases = [("", f"error: config profile store {self.store} is not valid JSON: "), ("{}", "missing field `profiles`"),
                 ('{"profiles":{"a":{"device_id":"%s","endpoint":"http://h:1","device_credential":"c"}}}' % DEVICE_ID,
                  "missing field `device_name`")]
        for text, expected in cases:
            with open(self.store, "w") as f:
                f.write(text)
            self.assertIn(expected, self.fails("profiles", "list"))
        with open(self.store, "w") as f:
            json.dump({"profiles": {"a": {"device_id": DEVICE_ID, "device_name": "", "endpoint": "http://h:1",
                                          "device_credential": "c", "unknown": 1}}, "top": True}, f)
        self.assertIn('"device_name":""', self.ok("profiles", "list"))
        self.ok("profiles", "create", "b", *fields(device_id="cd" * 32))
        with open(self.store) as f:
            text = f.read()
        self.assertNotIn("unknown", text)
        self.assertNotIn("top", text)

    def test_resolution(self):
        self.ok("profiles", "create", "n1", *fields())
        self.assertEqual(self.fails("profiles", "resolve", '{"config_profile":"n1","device_id":"ff"}'),
                         f'error: KIV context device_id "ff" conflicts with profile value "{DEVICE_ID}"\n')
        self.assertEqual(self.fails("profiles", "resolve", '{"device_id":"ff"}'),
                         "error: paired remote Device selection does not match a configured profile\n")
        self.assertEqual(self.fails("profiles", "resolve", '{"config_profile":"zz"}'), 'error: unknown configuration profile "zz"\n')
        self.assertIn('"config_profile":"n1"', self.ok("profiles", "resolve", "{}"))
        self.ok("profiles", "create", "n2", *fields(device_id="cd" * 32))
        self.assertEqual(self.fails("profiles", "resolve", "{}"),
                         f"error: paired remote Device selection is ambiguous; candidate IDs: {DEVICE_ID}, {'cd' * 32}\n")

    def test_lock_is_honoured(self):
        os.makedirs(self.path("p"), mode=0o700)
        lock = self.path("p", "device-profiles.lock")
        released = self.path("released")
        ready = self.path("ready")
        holder = subprocess.Popen(["flock", lock, "-c", f"touch {ready}; sleep 2; touch {released}"])
        self.addCleanup(holder.wait)
        deadline = time.monotonic() + 30
        while not os.path.exists(ready):
            self.assertLess(time.monotonic(), deadline, "the lock holder never started")
            time.sleep(0.02)
        self.ok("profiles", "create", "n3", *fields())
        self.assertTrue(os.path.exists(released), "the create returned while the lock was held")

    def test_parallel_creates_lose_nothing(self):
        procs = [subprocess.Popen([PROBE, "profiles", "create", f"p{i}", *fields(device_id="%064x" % i)], env=self.env,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE) for i in range(20)]
        for proc in procs:
            _, err = proc.communicate(timeout=120)
            self.assertEqual(proc.returncode, 0, err)
        with open(self.store) as f:
            self.assertEqual(len(json.load(f)["profiles"]), 20)
        self.assertEqual(sorted(os.listdir(self.path("p"))), ["device-profiles.json", "device-profiles.lock"])

    def test_system_calls_in_order(self):
        log = self.path("strace.log")
        done = self.run_probe("profiles", "create", "n4", *fields(),
                              prefix=["strace", "-f", "-o", log, "-e", "trace=flock,openat,fsync,rename,renameat,renameat2"])
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(log) as f:
            lines = [line for line in f if "resumed" not in line]
        def first(predicate, start):
            for index in range(start, len(lines)):
                if predicate(lines[index]):
                    return index
            self.fail(f"no matching call after line {start}: {''.join(lines)}")
        step = first(lambda l: "flock(" in l and "LOCK_EX" in l, 0)
        step = first(lambda l: "openat(" in l and ".device-profiles.json." in l and ".0.tmp" in l and "O_WRONLY|O_CREAT|O_EXCL" in l, step)
        step = first(lambda l: l.split()[1].startswith("fsync("), step)
        step = first(lambda l: "rename" in l and 'device-profiles.json"' in l, step)
        step = first(lambda l: "openat(" in l and f'"{self.path("p")}"' in l and "O_RDONLY" in l, step)
        first(lambda l: l.split()[1].startswith("fsync("), step)

    def test_symbolic_link_at_lock_path_and_bare_name(self):
        os.makedirs(self.path("p"), mode=0o700)
        os.symlink(self.path("elsewhere"), self.path("p", "device-profiles.lock"))
        self.assertTrue(self.fails("profiles", "create", "n1", *fields())
                        .startswith(f"error: failed to write profile mutation lock {self.path('p', 'device-profiles.lock')}: "))
        self.assertFalse(os.path.exists(self.path("elsewhere")))
        self.ok("profiles", "create", "n1", *fields(), env={"KIV_CONFIG_PROFILES_FILE": "profiles.json"})
        self.assertTrue(os.path.isfile(self.path("profiles.json")))
        self.assertTrue(os.path.isfile(self.path("profiles.lock")))
