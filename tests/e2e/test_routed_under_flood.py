"""A paired Device's routed command goes on while others flood the daemon's
network listener: `kiv serve` on a private desktop with a bearer listener,
a real pairing (`kiv devices pair`), and `kiv --device <name> invoke
screen.waitForText` waiting for a dialog that appears only after 300
connections that never authenticate were opened and held, and as many
more came and went. Witnesses: the daemon's Runner child, an xmessage,
raw sockets."""

import json
import os
import re
import signal
import socket
import subprocess
import unittest
from pathlib import Path

from desktop import Desktop
from kivtest import TempDir, base_env, kiv_bin, wait_until

FLOOD = 300
TEXT = "FLOOD OVER"


def children(pid):
    done = subprocess.run(["ps", "--ppid", str(pid), "-o", "pid="], capture_output=True, text=True)
    return done.stdout.split()


class RoutedCommandUnderAFlood(unittest.TestCase):
    def setUp(self):
        self.tmp = TempDir()
        self.addCleanup(self.tmp.cleanup)
        self.t = Path(os.path.realpath(self.tmp.path))
        self.desktop = Desktop(window_manager=False, compositor=False, screen="1024x600x24").start()
        self.addCleanup(self.desktop.stop)
        self.desktop.run(["xsetroot", "-solid", "white"], check=True)
        (self.t / "run").mkdir(mode=0o700)
        (self.t / "home").mkdir()
        env = base_env(home=self.t / "home")
        env.pop("KIV_ENDPOINT", None)
        env.update(XDG_RUNTIME_DIR=str(self.t / "run"), KIV_DISCOVERY_FILE=str(self.t / "state/api-server.json"),
                   KIV_CONFIG_PROFILES_FILE=str(self.t / "profiles.json"))
        self.env = env
        self.daemon = subprocess.Popen([kiv_bin(), "serve", "--no-discovery", "--listen", f"unix://{self.t}/own.sock",
                                        "--listen", "http://127.0.0.1:0", "--pairing-store", str(self.t / "p/pairings.json"),
                                        "--store-root", str(self.t / "s")],
                                       env=dict(self.desktop.env(env), HOSTNAME="floodbox"), stdin=subprocess.DEVNULL,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(self.daemon.stderr.close)
        self.addCleanup(self.daemon.stdout.close)
        self.addCleanup(self.stop_daemon)
        lines = [self.daemon.stdout.readline().decode() for _ in range(3)]
        port = re.fullmatch(r"kiv serve: http://127\.0\.0\.1:(\d+)\n", lines[1])
        self.assertTrue(port, lines)
        self.port = int(port.group(1))
        token = self.kiv("devices", "pair", "--endpoint", f"unix://{self.t}/own.sock", "create-token")
        self.assertEqual(token.returncode, 0, token.stderr)
        paired = self.kiv("devices", "pair", "--endpoint", f"http://127.0.0.1:{self.port}", "connect", "--token",
                          token.stdout.decode().strip(), "--label", "flood", "--profile", "far")
        self.assertEqual(paired.returncode, 0, paired.stderr)

    def stop_daemon(self):
        if self.daemon.poll() is None:
            self.daemon.send_signal(signal.SIGINT)
        self.daemon.communicate(timeout=60)

    def kiv(self, *args):
        return subprocess.run([kiv_bin(), *args], env=self.env, cwd=self.t, capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=120)

    def unauthenticated(self):
        sock = socket.create_connection(("127.0.0.1", self.port))
        self.addCleanup(sock.close)
        return sock

    def test_a_routed_wait_for_text_goes_on_through_the_flood(self):
        # The wait polls for about 4 s; a round where the flood and the
        # dialog took longer than that is run again (never a failure).
        for _ in range(5):
            waiting = subprocess.Popen([kiv_bin(), "--device", "floodbox", "invoke", "screen.waitForText", TEXT,
                                        "--no-overlay", "--json"], env=self.env, cwd=self.t, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            # Polling: the routed call reached a Runner child of the daemon.
            wait_until(lambda: children(self.daemon.pid) or waiting.poll() is not None, "a Runner of the routed call")
            held = [self.unauthenticated() for _ in range(FLOOD)]
            for _ in range(FLOOD):
                with socket.create_connection(("127.0.0.1", self.port)) as churn:
                    churn.sendall(b"GET /apis/kiv/daemon/v1/devices HTTP/1.1\r\nhost: 127.0.0.1\r\n\r\n")
                    self.assertIn(churn.recv(4096)[:12], (b"HTTP/1.1 401", b""))
            dialog = self.desktop.spawn("flood", ["xmessage", "-fn", "12x24", "-geometry", "+100+100", TEXT],
                                        env=dict(self.desktop.env(), LC_ALL="C"))
            out, err = waiting.communicate(timeout=120)
            dialog.kill()
            dialog.wait()
            for sock in held:
                sock.close()
            document = json.loads(out) if out else {}
            if document.get("status") == "completed":
                self.assertEqual(waiting.returncode, 0, err)
                self.assertTrue(document["result"]["matches"], document)
                return
            # Only the wait's own timeout may end a round: never a lost connection.
            failure = document.get("failure_details", {}).get("message", err.decode())
            self.assertEqual(failure, f'screen.waitForText did not find text "{TEXT}" before timeout', err)
        self.fail("the dialog never came in time")


if __name__ == "__main__":
    unittest.main()
