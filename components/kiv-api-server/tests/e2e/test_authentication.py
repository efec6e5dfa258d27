"""Authentication by listener kind on the bearer daemon, and Unix peers of
another user."""

import json
import os
import pwd
import queue
import signal
import stat
import subprocess
import sys
import threading
import unittest

from api_support import KIV_BIN, DaemonTest, curl, grpc_call, parse_http, wait_until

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


def peer_socket(port, remote):
    """The state (hexadecimal text) and inode /proc/net/tcp shows for the
    loopback socket from `port` to `remote`, or None."""
    with open("/proc/net/tcp") as table:
        for line in table.readlines()[1:]:
            fields = line.split()
            if (int(fields[1].rsplit(":", 1)[1], 16) == port
                    and int(fields[2].rsplit(":", 1)[1], 16) == remote):
                return fields[3], fields[9]
    return None


def peer_socket_closed(port, remote):
    """Whether the socket is closed by its process: in a state past
    ESTABLISHED and without an inode."""
    found = peer_socket(port, remote)
    return found is not None and found[0] != "01" and found[1] == "0"


def peer_socket_half_closed(port, remote):
    """Whether the socket has sent its FIN (FIN-WAIT-1 or -2) and is still
    open in its process (an inode)."""
    found = peer_socket(port, remote)
    return found is not None and found[0] in ("04", "05") and found[1] != "0"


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

    def stopped_daemon(self):
        """A loopback daemon, stopped: it accepts nothing, and the kernel queues
        each connection and its request. Its pid, address, host, port and log lines."""
        daemon = subprocess.Popen([KIV_BIN, "-vvv", "api-server", "serve", "--port", "0", "--store-root",
                                   self.sandbox.path("s")], env=self.sandbox.env, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True)
        self.addCleanup(daemon.stderr.close)
        self.addCleanup(daemon.stdout.close)
        self.addCleanup(daemon.wait)
        self.addCleanup(daemon.kill)
        self.addCleanup(os.kill, daemon.pid, signal.SIGCONT)
        address = daemon.stdout.readline().strip()[len("kiv serve: http://"):]
        host, port = address.rsplit(":", 1)
        lines = queue.Queue()
        threading.Thread(target=lambda: [lines.put(line) for line in daemon.stderr], daemon=True).start()
        os.kill(daemon.pid, signal.SIGSTOP)
        return daemon.pid, address, host, port, lines

    def test_requests_of_another_user_closed_before_they_are_read_are_never_the_owners(self):
        # The daemon runs as root, whose user the kernel also gives a closed
        # socket: a peer that sent its request and closed before the daemon
        # looked it up must not pass for the owner. The peer's socket is
        # closed long before the stopped daemon reads it.
        pid, address, host, port, lines = self.stopped_daemon()
        request = ("POST /apis/kiv/runtime/v1/runs HTTP/1.1\r\nHost: %s\r\ncontent-type: application/json\r\n"
                   "content-length: 2\r\n\r\n{}" % address)
        script = ("import socket,sys\n"
                  "for _ in range(50):\n"
                  "    s = socket.create_connection((sys.argv[1], int(sys.argv[2])))\n"
                  "    s.sendall(sys.argv[3].encode())\n"
                  "    print(s.getsockname()[1], flush=True)\n"
                  "    s.close()\n")
        sent = self.as_other([sys.executable, "-c", script, host, port, request])
        self.assertEqual(sent.returncode, 0, sent.stderr)
        ports = [int(p) for p in sent.stdout.split()]
        self.assertEqual(len(ports), 50)
        # Witness: every one of those sockets is closed on the peer's side (FIN-WAIT-2, inode 0).
        self.assertTrue(wait_until(lambda: all(peer_socket_closed(p, int(port)) for p in ports)), "the peer sockets stayed open")
        os.kill(pid, signal.SIGCONT)

        calls = []
        while len(calls) < 50:
            line = lines.get(timeout=60)
            if "call POST /apis/kiv/runtime/v1/runs" in line:
                calls.append(line)
        for line in calls:
            self.assertRegex(line, r"\(unauthenticated\): HTTP 403 in ")
        refusals = [line for line in lines.queue if "refused POST /apis/kiv/runtime/v1/runs" in line]
        self.assertTrue(all("its user cannot be found" in line for line in refusals), refusals)
        # The owner is served, and the Run it makes is the only one.
        status, _, body = curl(["-H", "content-type: application/json", "--data-binary", "{}",
                                "http://%s/apis/kiv/runtime/v1/runs" % address])
        self.assertEqual(status, 200, body)
        status, _, body = curl(["http://%s/apis/kiv/runtime/v1/runs" % address])
        self.assertEqual(status, 200, body)
        self.assertEqual(len(json.loads(body)["runs"]), 1, body)

    def test_a_half_closed_request_is_judged_by_its_sockets_owner(self):
        # Each peer sends its request and shuts its writing side before the
        # stopped daemon looks it up: its socket is still open, and its own.
        pid, address, host, port, _ = self.stopped_daemon()
        script = ("import socket,sys\n"
                  "s = socket.create_connection((sys.argv[1], int(sys.argv[2])))\n"
                  "s.sendall(sys.argv[3].encode())\n"
                  "s.shutdown(socket.SHUT_WR)\n"
                  "print(s.getsockname()[1], flush=True)\n"
                  "answer = b''\n"
                  "while data := s.recv(65536):\n"
                  "    answer += data\n"
                  "sys.stdout.buffer.write(answer)\n")
        request = "GET /apis/kiv/daemon/v1/devices HTTP/1.1\r\nHost: %s\r\n\r\n" % address
        peers = {name: subprocess.Popen(argv + [sys.executable, "-c", script, host, port, request],
                                        stdout=subprocess.PIPE)
                 for name, argv in (("owner", []), ("other", self.other.command([])))}
        for peer in peers.values():
            self.addCleanup(peer.wait)
            self.addCleanup(peer.kill)
            self.addCleanup(peer.stdout.close)
        ports = [int(peer.stdout.readline()) for peer in peers.values()]
        # Witness: both sockets have sent their FIN and are still open (an inode).
        self.assertTrue(wait_until(lambda: all(peer_socket_half_closed(p, int(port)) for p in ports)),
                        "the peer sockets never shut their writing side")
        os.kill(pid, signal.SIGCONT)
        answers = {name: parse_http(peer.communicate(timeout=60)[0]) for name, peer in peers.items()}
        self.assertEqual(answers["owner"][0], 200, answers["owner"])
        self.assertEqual(answers["other"][::2], (403, LOOPBACK_REFUSAL))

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
