"""Binding the daemon's listeners: refusals, the readiness lines, socket
modes and the socket files' removal."""

import os
import signal
import socket
import stat
import unittest

from api_support import DaemonTest, curl, run_probe

NEEDS_PAIRING = " (only a daemon with --pairing-store PATH listens beyond loopback, for paired Devices)"


class BindingTest(DaemonTest):
    def refused(self, *args):
        completed = run_probe(self.sandbox, ["--store-root", self.sandbox.path("s")] + list(args))
        self.assertEqual(completed.returncode, 1, completed.stderr)
        self.assertTrue(completed.stderr.startswith("error: "), completed.stderr)
        return completed.stderr[len("error: "):].rstrip("\n")

    def test_hosts_and_paths_that_cannot_be_bound(self):
        self.assertEqual(self.refused("--host", "0.0.0.0"), "API server refuses non-loopback host: 0.0.0.0" + NEEDS_PAIRING)
        self.assertEqual(self.refused("--host", "192.168.1.10"),
                         "API server refuses non-loopback host: 192.168.1.10" + NEEDS_PAIRING)
        self.assertEqual(self.refused("--host", "myhost"), "API server refuses unrecognized host: myhost")
        self.assertEqual(self.refused("--host", "::ffff:127.0.0.1"),
                         "API server refuses non-loopback host: ::ffff:127.0.0.1" + NEEDS_PAIRING)
        taken = self.sandbox.path("x.sock")
        open(taken, "w").close()
        self.assertEqual(self.refused("--listen", "unix://" + taken), "API Unix socket path already exists: " + taken)
        folder = self.sandbox.path("dir.sock")
        os.mkdir(folder)
        self.assertEqual(self.refused("--listen", "unix://" + folder), "API Unix socket path already exists: " + folder)
        dangling = self.sandbox.path("dangling.sock")
        os.symlink(self.sandbox.path("nowhere"), dangling)
        self.assertTrue(self.refused("--listen", "unix://" + dangling).startswith("failed to bind API Unix socket "))
        self.assertEqual(self.refused("--remote-listen", "host.example", "--pairing-store", self.sandbox.path("p.json")),
                         'remote listen host must be an explicit IP address, got "host.example": invalid IP address syntax')

    def test_loopback_hosts_start_with_the_bound_port(self):
        for host, pattern in (("LOCALHOST", r"http://(127\.0\.0\.1|\[::1\]):\d+"), ("127.1.2.3", r"http://127\.1\.2\.3:\d+")):
            daemon = self.daemon("--host", host, "--port", "0", "--no-discovery", "--store-root", self.sandbox.path("s"))
            self.assertRegex(daemon.endpoints[0], pattern)
            self.assertNotRegex(daemon.endpoints[0], r":0$")
            self.assertEqual(daemon.stop(), 0)
        if socket.has_ipv6:
            daemon = self.daemon("--listen", "http://[::1]:0", "--no-discovery", "--store-root", self.sandbox.path("s"))
            self.assertRegex(daemon.endpoints[0], r"^http://\[::1\]:[1-9]\d*$")

    def test_unix_sockets_are_private_and_removed_at_the_end(self):
        sock = self.sandbox.path("a", "b", "c.sock")
        daemon = self.daemon("--listen", "unix://" + sock, "--listen", "http://127.0.0.1:0", "--no-discovery",
                             "--store-root", self.sandbox.path("s"))
        self.assertEqual(len(daemon.lines), 3)
        self.assertEqual(daemon.lines[0], "kiv serve: unix://" + sock)
        self.assertRegex(daemon.lines[1], r"^kiv serve: http://127\.0\.0\.1:\d+$")
        self.assertTrue(daemon.lines[2].startswith("kiv serve: unix://" + self.sandbox.runtime + "/"))
        self.assertEqual(stat.S_IMODE(os.stat(sock).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(self.sandbox.path("a")).st_mode), 0o700)
        self.assertEqual(stat.S_IMODE(os.stat(self.sandbox.path("a", "b")).st_mode), 0o700)
        self.assertEqual(stat.S_IMODE(os.stat(daemon.parent_socket).st_mode), 0o600)
        self.assertEqual(daemon.stop(signal.SIGINT), 0)
        self.assertFalse(os.path.exists(sock))
        self.assertFalse(os.path.exists(daemon.parent_socket))

    def test_an_existing_folder_keeps_its_mode_and_a_replaced_socket_stays(self):
        public = self.sandbox.path("pub")
        os.mkdir(public)
        os.chmod(public, 0o1777)
        sock = os.path.join(public, "k.sock")
        daemon = self.daemon("--listen", "unix://" + sock, "--no-discovery", "--store-root", self.sandbox.path("s"))
        self.assertEqual(stat.S_IMODE(os.stat(public).st_mode), 0o1777)
        status, _, body = curl(["--unix-socket", sock, "http://localhost/health"])
        self.assertEqual((status, body), (200, b'{"status":1}'))
        # Another process puts its own socket file in place of ours.
        os.unlink(sock)
        other = socket.socket(socket.AF_UNIX)
        other.bind(sock)
        self.addCleanup(other.close)
        self.assertEqual(daemon.stop(signal.SIGINT), 0)
        self.assertTrue(os.path.exists(sock))


if __name__ == "__main__":
    unittest.main()
