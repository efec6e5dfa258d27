"""Listener addresses and the private parent socket through kiv-control-harness."""

import os
import stat
import subprocess
import sys
import unittest

from harness_support import HarnessTest

# The store root's hash as Python computes it: with PYTHONHASHSEED=0 the
# hash of a bytes object (Python 3.11 and later) is SipHash-1-3 with a zero key.
ORACLE = r'''
import sys
p=sys.argv[1].encode(); msg=b""; c=0; M=2**64-1
for i,piece in enumerate(p.split(b"/")):
    if not piece or (piece==b"." and i>0): continue
    msg+=piece; c=(c+len(piece))&M; c=((c>>2)|(c<<62))&M
msg+=c.to_bytes(8,"little"); print(format(hash(msg)%2**64,"x"))
'''


def oracle(store_root):
    env = dict(os.environ, PYTHONHASHSEED="0")
    return subprocess.run([sys.executable, "-c", ORACLE, store_root], env=env, capture_output=True, text=True,
                          check=True).stdout.strip()


class ListenersTest(HarnessTest):
    def test_listener_texts(self):
        harness = self.harness()
        cases = [
            ("http://127.0.0.1:9847", False, {"ok": {"kind": "loopback", "host": "127.0.0.1", "port": 9847}}),
            ("http://127.0.0.1:9847", True, {"ok": {"kind": "remote", "host": "127.0.0.1", "port": 9847}}),
            ("http://[::]:9847", False, {"ok": {"kind": "remote", "host": "::", "port": 9847}}),
            ("http://localhost:9847", False,
             {"error": 'invalid listener URI "http://localhost:9847"; expected http://IP:PORT: '
                       'invalid socket address syntax'}),
            ("unix://kiv.sock", False,
             {"error": "invalid listener URI: Unix endpoint path must be absolute: unix://kiv.sock"}),
            ("unix:///tmp/kiv.sock", True, {"ok": {"kind": "unix", "path": "/tmp/kiv.sock"}}),
        ]
        for text, pairing, expected in cases:
            with self.subTest(text=text, pairing=pairing):
                answer = harness.call("parse_listener", text=text, pairing=pairing)
                answer.pop("id")
                self.assertEqual(answer, expected)
        self.assertEqual(harness.ok("default_local_listener", path="/d/api-server.json"), "unix:///d/kiv.sock")
        self.assertEqual(harness.close(), 0)

    def test_the_parent_socket_is_named_in_the_runtime_folder(self):
        runtime = self.path("run")
        os.mkdir(runtime, 0o700)
        store_root = self.path("store", ".", "root")
        harness = self.harness(state_root=store_root, env=dict(os.environ, XDG_RUNTIME_DIR=runtime))
        expected = os.path.join(runtime, "kiv-parent-%d-%s.sock" % (harness.proc.pid, oracle(store_root)))
        self.assertEqual(harness.ok("parent_socket"), expected)
        self.assertFalse(os.path.exists(expected))
        self.assertEqual(harness.close(), 0)

        env = {k: v for k, v in os.environ.items() if k != "XDG_RUNTIME_DIR"}
        env["TMPDIR"] = self.path("tmp")
        os.mkdir(env["TMPDIR"])
        harness = self.harness(state_root=store_root, env=env)
        folder = os.path.join(env["TMPDIR"], "kiv-%d" % os.geteuid())
        expected = os.path.join(folder, "kiv-parent-%d-%s.sock" % (harness.proc.pid, oracle(store_root)))
        self.assertEqual(harness.ok("parent_socket"), expected)
        self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o700)
        self.assertEqual(harness.close(), 0)


if __name__ == "__main__":
    unittest.main()
