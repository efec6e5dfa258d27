"""Authentication by listener kind on the bearer daemon, and Unix peers of
another user."""

import os
import pwd
import stat
import unittest

from api_support import DaemonTest, curl, grpc_call

UNAUTHENTICATED = (b'{"detail":"paired Device bearer required","status":401,"title":"unauthenticated",'
                   b'"type":"urn:kiv:error:unauthenticated"}')


class BearerTest(DaemonTest):
    def setUp(self):
        super().setUp()
        self.d = self.bearer()
        self.sock = self.sandbox.path("k.sock")

    def test_the_network_listener_needs_a_bearer(self):
        devices = self.d.url("/apis/kiv/daemon/v1/devices")
        for extra in ([], ["-H", "authorization: bearer x"], ["-H", "authorization: Bearer "]):
            status, headers, body = curl(extra + [devices])
            self.assertEqual((status, body), (401, UNAUTHENTICATED))
            self.assertEqual(headers["content-type"], ["application/problem+json"])
        status, _, body = curl(["-H", "Authorization: Bearer nope", devices])
        self.assertEqual(status, 401)
        self.assertIn(b'"detail":"Device bearer is not an active paired credential"', body)
        self.assertEqual(grpc_call(self.d.address, "/kiv.api.daemon.v1.DeviceService/ListDevices",
                                   metadata=[("authorization", "Bearer nope")])[:2],
                         (16, "Device bearer is not an active paired credential"))

    def test_only_the_public_calls_answer_without_credentials(self):
        self.assertEqual(curl([self.d.url("/health")])[:3:2], (200, b'{"status":1}'))
        self.assertEqual(grpc_call(self.d.address, "/kiv.api.daemon.v1.HealthService/Check"), (0, "", b"\x08\x01"))
        self.assertEqual(curl(["-I", self.d.url("/health")])[0], 401)
        self.assertEqual(curl(["-X", "POST", self.d.url("/health")])[0], 405)
        self.assertEqual(curl([self.d.url("/apis/kiv/daemon/v1/pairing/devices")])[0], 405)
        self.assertEqual(curl(["-X", "OPTIONS", self.d.url("/health")])[0], 401)
        # The Unix socket is the local owner's door.
        status, _, _ = curl(["--unix-socket", self.sock, "http://localhost/apis/kiv/daemon/v1/devices"])
        self.assertEqual(status, 200)


@unittest.skipUnless(os.geteuid() == 0, "needs root to start a daemon as another user")
class UnixPeerTest(DaemonTest):
    def test_a_peer_of_another_user_is_refused(self):
        nobody = pwd.getpwnam("nobody").pw_uid
        public = self.sandbox.path("pub")
        os.mkdir(public)
        os.chmod(public, 0o1777)
        os.chmod(self.sandbox.root, 0o755)
        store = self.sandbox.path("pub", "s")
        sock = os.path.join(public, "n.sock")
        env_runtime = self.sandbox.path("pub", "r")
        os.mkdir(env_runtime, 0o700)
        os.chown(env_runtime, nobody, nobody)
        self.sandbox.env["XDG_RUNTIME_DIR"] = env_runtime
        self.daemon("--listen", "unix://" + sock, "--no-discovery", "--store-root", store, user=nobody)
        self.assertEqual(os.stat(sock).st_uid, nobody)
        self.assertEqual(stat.S_IMODE(os.stat(sock).st_mode), 0o600)
        status, _, body = curl(["--unix-socket", sock, "http://localhost/apis/kiv/daemon/v1/devices"])
        self.assertEqual((status, body), (403, b'{"detail":"Unix peer credentials do not match the API server owner",'
                                               b'"status":403,"title":"permission_denied","type":"urn:kiv:error:permission_denied"}'))
        self.assertEqual(curl(["--unix-socket", sock, "http://localhost/health"])[0], 200)


if __name__ == "__main__":
    unittest.main()
