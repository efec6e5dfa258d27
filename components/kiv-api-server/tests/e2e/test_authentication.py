"""Authentication by listener kind on the bearer daemon, and Unix peers of
another user."""

import json
import os
import pwd
import stat
import subprocess
import sys
import unittest

from api_support import KIV_BIN, DaemonTest, curl, grpc_call, parse_http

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
        if not self.reachable_by(nobody):
            self.skipTest("nobody cannot reach the build: a folder above it is closed to other users")
        self.daemon("--listen", "unix://" + sock, "--no-discovery", "--store-root", store, user=nobody)
        self.assertEqual(os.stat(sock).st_uid, nobody)
        self.assertEqual(stat.S_IMODE(os.stat(sock).st_mode), 0o600)
        status, _, body = curl(["--unix-socket", sock, "http://localhost/apis/kiv/daemon/v1/devices"])
        self.assertEqual((status, body), (403, b'{"detail":"Unix peer credentials do not match the API server owner",'
                                               b'"status":403,"title":"permission_denied","type":"urn:kiv:error:permission_denied"}'))
        self.assertEqual(curl(["--unix-socket", sock, "http://localhost/health"])[0], 200)


LOOPBACK_REFUSAL = (b'{"detail":"loopback peer credentials do not match the API server owner","status":403,'
                    b'"title":"permission_denied","type":"urn:kiv:error:permission_denied"}')


@unittest.skipUnless(os.geteuid() == 0, "needs root to create a second Unix user")
class LoopbackPeerTest(DaemonTest):
    """Peers of another local user on loopback TCP, by the kernel's socket table."""

    def setUp(self):
        super().setUp()
        from second_user import SecondUser
        self.other = SecondUser()
        self.addCleanup(self.other.close)

    def as_other(self, argv):
        return subprocess.run(self.other.command(argv), capture_output=True, timeout=60)

    def curl_as_other(self, args):
        return parse_http(self.as_other(["curl", "-s", "-i"] + list(args)).stdout)

    def grpc_as_other(self, address, path, metadata=()):
        """A unary call with python3-grpcio run as the other user: (code, details)."""
        script = ("import grpc,json,sys\n"
                  "with grpc.insecure_channel(sys.argv[1]) as c:\n"
                  "    call = c.unary_unary(sys.argv[2], request_serializer=lambda b: b, response_deserializer=lambda b: b)\n"
                  "    try:\n"
                  "        call(b'', metadata=json.loads(sys.argv[3]), timeout=60); print(json.dumps([0, '']))\n"
                  "    except grpc.RpcError as e:\n"
                  "        print(json.dumps([e.code().value[0], e.details()]))\n")
        done = self.as_other([sys.executable, "-c", script, address, path, json.dumps([list(m) for m in metadata])])
        self.assertEqual(done.returncode, 0, done.stderr)
        return tuple(json.loads(done.stdout))

    def test_a_loopback_peer_of_another_user_gets_the_owners_refusal(self):
        d = self.daemon("--port", "0", "--store-root", self.sandbox.path("s"))
        devices = d.url("/apis/kiv/daemon/v1/devices")
        self.assertEqual(curl([devices])[0], 200)
        self.assertEqual(self.curl_as_other([devices])[::2], (403, LOOPBACK_REFUSAL))
        self.assertEqual(self.curl_as_other([d.url("/health")])[0], 200)
        self.assertEqual(self.grpc_as_other(d.address, "/kiv.api.daemon.v1.DeviceService/ListDevices"),
                         (7, "loopback peer credentials do not match the API server owner"))
        self.assertEqual(self.grpc_as_other(d.address, "/kiv.api.daemon.v1.HealthService/Check"), (0, ""))
        # Runner calls and the WebSocket route are the owner's too.
        self.assertEqual(self.grpc_as_other(d.address, "/kiv.api.driver.v1.DisplayService/ListDisplays",
                                            [("kiv-runner-class", "kiv.core.local")])[0], 7)
        upgrade = ["-H", "Connection: Upgrade", "-H", "Upgrade: websocket", "-H", "Sec-WebSocket-Version: 13",
                   "-H", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==", d.url("/apis/kiv/runtime/v1/invoke")]
        self.assertEqual(self.curl_as_other(upgrade)[::2], (403, LOOPBACK_REFUSAL))

    def test_a_paired_credential_lets_another_user_in_on_loopback(self):
        sock = self.sandbox.path("k.sock")
        # An http listener written with another spelling stays a loopback listener beside a pairing store.
        d = self.daemon("--listen", "unix://" + sock, "--listen", "HTTP://127.0.0.1:0", "--pairing-store",
                        self.sandbox.path("pair.json"), "--no-discovery", "--store-root", self.sandbox.path("s"))
        token = subprocess.run([KIV_BIN, "devices", "pair", "--endpoint", "unix://" + sock, "create-token"],
                               env=self.sandbox.env, capture_output=True, text=True, timeout=60)
        self.assertEqual(token.returncode, 0, token.stderr)
        paired = subprocess.run([KIV_BIN, "devices", "pair", "--endpoint", "http://" + d.address, "connect",
                                 "--token", token.stdout.strip(), "--label", "other", "--profile", "p"],
                                env=self.sandbox.env, capture_output=True, text=True, timeout=60)
        self.assertEqual(paired.returncode, 0, paired.stderr)
        with open(os.path.join(self.sandbox.env["XDG_CONFIG_HOME"], "kiv", "device-profiles.json")) as f:
            credential = json.load(f)["profiles"]["p"]["device_credential"]
        devices = d.url("/apis/kiv/daemon/v1/devices")
        self.assertEqual(self.curl_as_other([devices])[::2], (403, LOOPBACK_REFUSAL))
        self.assertEqual(self.curl_as_other(["-H", "authorization: Bearer " + credential, devices])[0], 200)
        self.assertEqual(self.curl_as_other(["-H", "authorization: Bearer nope", devices])[0], 401)
        self.assertEqual(self.grpc_as_other(d.address, "/kiv.api.daemon.v1.DeviceService/ListDevices",
                                            [("authorization", "Bearer " + credential)]), (0, ""))
        # Pairing administration stays the local owner's.
        self.assertEqual(self.grpc_as_other(d.address, "/kiv.api.daemon.v1.PairingService/CreatePairingToken",
                                            [("authorization", "Bearer " + credential)])[0], 7)


if __name__ == "__main__":
    unittest.main()
