"""Runs kiv-library-probe in a fresh temporary folder."""

import os
import shutil
import subprocess
import tempfile
import unittest

PROBE = os.environ["KIV_LIBRARY_PROBE"]
DEVICE_ID = "ab" * 32
CLEARED = ("KIV_ENDPOINT", "KIV_DISCOVERY_FILE", "KIV_CONFIG_PROFILES_FILE", "XDG_STATE_HOME", "XDG_CONFIG_HOME")


class ProbeCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="kiv-library-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.env = {k: v for k, v in os.environ.items() if k not in CLEARED}
        self.env["HOME"] = os.path.join(self.tmp, "home")

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def run_probe(self, *args, env=None, cwd=None, prefix=(), timeout=60):
        merged = dict(self.env)
        merged.update(env or {})
        return subprocess.run([*prefix, PROBE, *args], env=merged, cwd=cwd or self.tmp, capture_output=True, timeout=timeout)

    def ok(self, *args, **kw):
        done = self.run_probe(*args, **kw)
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
        return done.stdout.decode()

    def fails(self, *args, **kw):
        done = self.run_probe(*args, **kw)
        self.assertEqual(done.returncode, 1, done.stdout)
        return done.stderr.decode(errors="replace")
