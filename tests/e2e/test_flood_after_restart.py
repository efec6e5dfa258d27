"""No host locks a paired Device out of `kiv serve`'s network listener:
after a restart, while one loopback address, or a /16 of them, opens about
1,500 quiet connections a second that never authenticate, the Device's REST
calls, from the address it used before the restart and from one the daemon
never saw, and its routed `kiv --device ... invoke display.list` are
answered; the daemon logs at -v the connections it closed for room, with
their sources. Witnesses: python's http.client and raw sockets."""

import http.client
import json
import os
import re
import signal
import socket
import subprocess
import sys
import unittest
from pathlib import Path

from desktop import Desktop
from kivtest import TempDir, base_env, kiv_bin, wait_until

# Opens quiet connections to 127.0.0.1:PORT at RATE a second from SOURCES
# (one address, or the addresses of a /16 given as A.B.0.0/16), holding the
# last HOLD of them; stops by itself after SECONDS or 200,000 connections,
# or when its input ends. Says "full" once the daemon closed a connection it
# held (the listener's places were all taken), and at its end how many it
# opened and how many of those the daemon closed.
FLOODER = r"""
import collections, itertools, select, socket, sys, threading, time
port, sources, rate, hold, seconds = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])
if sources.endswith(".0.0/16"):
    prefix = sources[:-len("0.0/16")]
    addresses = ["%s%d.%d" % (prefix, n // 254, 1 + n % 254) for n in range(254 * 256)]
else:
    addresses = [sources]
stop = threading.Event()
threading.Thread(target=lambda: (sys.stdin.read(), stop.set()), daemon=True).start()

def closed_by_peer(sock):
    readable, _, _ = select.select([sock], [], [], 0)
    if not readable:
        return False
    try:
        return sock.recv(1) == b""
    except OSError:
        return True

held = collections.deque()
made = closed = 0
began = time.monotonic()
for source in itertools.cycle(addresses):
    if stop.is_set() or made >= 200000 or time.monotonic() - began > seconds:
        break
    # Paced: the n-th connection goes at n / rate seconds.
    ahead = made / rate - (time.monotonic() - began)
    if ahead > 0:
        time.sleep(ahead)
    try:
        sock = socket.create_connection(("127.0.0.1", port), timeout=5, source_address=(source, 0))
    except OSError:
        continue
    made += 1
    held.append(sock)
    if len(held) > hold:
        oldest = held.popleft()
        if closed_by_peer(oldest):
            closed += 1
            if closed == 1:
                print("full", flush=True)
        oldest.close()
for sock in held:
    sock.close()
print("opened %d, the daemon closed %d of them" % (made, closed), flush=True)
"""
RATE = 1500
# More than the listener's 256 places for connections not authenticated.
HOLD = 400


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class FloodAfterRestart(unittest.TestCase):
    CALLS = 20

    def setUp(self):
        self.tmp = TempDir()
        self.addCleanup(self.tmp.cleanup)
        self.t = Path(os.path.realpath(self.tmp.path))
        self.desktop = Desktop(window_manager=False, compositor=False, screen="800x600x24").start()
        self.addCleanup(self.desktop.stop)
        (self.t / "home").mkdir()
        env = base_env(home=self.t / "home")
        env.pop("KIV_ENDPOINT", None)
        env.update(KIV_DISCOVERY_FILE=str(self.t / "state/api-server.json"),
                   KIV_CONFIG_PROFILES_FILE=str(self.t / "profiles.json"))
        self.env = env
        self.port = free_port()
        self.daemon = None
        self.addCleanup(self.stop_daemon)
        self.start_daemon()
        # Paired through the network listener; its first call makes its
        # address known to the daemon.
        token = self.kiv("devices", "pair", "--endpoint", f"unix://{self.t}/own.sock", "create-token")
        self.assertEqual(token.returncode, 0, token.stderr)
        paired = self.kiv("devices", "pair", "--endpoint", f"http://127.0.0.1:{self.port}", "connect", "--token",
                          token.stdout.decode().strip(), "--label", "flood", "--profile", "far")
        self.assertEqual(paired.returncode, 0, paired.stderr)
        self.device_invoke()
        profiles = json.loads((self.t / "profiles.json").read_text())
        self.credential = profiles["profiles"]["far"]["device_credential"]
        self.assertEqual(self.rest_call("127.0.0.1"), 200)
        known = self.t / "s/control/known-sources"
        wait_until(lambda: known.exists() and " user %d at 127.0.0.1\n" % os.geteuid() in known.read_text(),
                   "the Device's address kept beside the daemon's state")
        self.assertEqual(known.stat().st_mode & 0o777, 0o600)
        self.stop_daemon()
        self.start_daemon()

    def start_daemon(self):
        self.log = open(self.t / f"daemon-{os.urandom(4).hex()}.log", "wb")
        self.addCleanup(self.log.close)
        self.daemon = subprocess.Popen([kiv_bin(), "-v", "serve", "--no-discovery",
                                        "--listen", f"unix://{self.t}/own.sock",
                                        "--listen", f"http://0.0.0.0:{self.port}",
                                        "--pairing-store", str(self.t / "p/pairings.json"),
                                        "--store-root", str(self.t / "s")],
                                       env=dict(self.desktop.env(self.env), HOSTNAME="floodbox"), cwd=self.t,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=self.log)
        lines = [self.daemon.stdout.readline().decode() for _ in range(3)]
        self.assertEqual(lines[1], f"kiv serve: http://0.0.0.0:{self.port}\n", lines)

    def stop_daemon(self):
        if self.daemon is None:
            return
        if self.daemon.poll() is None:
            self.daemon.send_signal(signal.SIGINT)
        self.daemon.communicate(timeout=60)
        self.daemon = None

    def kiv(self, *args):
        return subprocess.run([kiv_bin(), *args], env=self.env, cwd=self.t, capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=120)

    def device_invoke(self):
        listed = self.kiv("--device", "floodbox", "invoke", "display.list", "--json")
        return listed.returncode == 0 and json.loads(listed.stdout)["status"] == "completed"

    def rest_call(self, source):
        """The status of the Device's REST call from SOURCE, or None when its
        connection was refused or closed unanswered."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30, source_address=(source, 0))
        try:
            connection.request("GET", "/apis/kiv/runtime/v1/runs",
                               headers={"authorization": "Bearer " + self.credential})
            return connection.getresponse().status
        except OSError:
            return None
        finally:
            connection.close()

    def test_a_device_is_answered_through_a_flood_after_a_restart(self):
        uid = os.geteuid()
        # (flood, its sources, the Device's REST address, whether the daemon saw that address before)
        rows = [("one host", "127.0.0.2", "127.0.0.1", True),
                ("one host", "127.0.0.2", "127.0.0.77", False),
                ("a /16", "127.1.0.0/16", "127.0.0.1", True),
                ("a /16", "127.1.0.0/16", "127.0.0.78", False)]
        for flood, sources, device, known in rows:
            with self.subTest(flood=flood, device=device, known=known):
                flooder = subprocess.Popen([sys.executable, "-c", FLOODER, str(self.port), sources, str(RATE),
                                            str(HOLD), "120"],
                                           stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
                try:
                    self.assertEqual(flooder.stdout.readline(), "full\n")
                    answered = sum(self.rest_call(device) == 200 for _ in range(self.CALLS))
                    invoked = sum(self.device_invoke() for _ in range(3)) if known else 3
                finally:
                    flooder.stdin.close()
                    print(flood, flooder.stdout.readline().strip(), file=sys.stderr)
                    flooder.wait(timeout=60)
                    flooder.stdout.close()
                self.assertGreaterEqual(answered, self.CALLS - 1)
                self.assertEqual(invoked, 3)
        self.stop_daemon()
        log = Path(self.log.name).read_text(errors="replace")
        # A few lines a second, each with the sources, and how many more.
        self.assertRegex(log, r"closed a connection not authenticated from user %d at 127\.0\.0\.2 to make room "
                              r"for a new one from user %d at 127\.0\.0\.2" % (uid, uid))
        self.assertRegex(log, r"closed a connection not authenticated from user %d at 127\.1\.\d+\.\d+ to make "
                              r"room for a new one from user %d at 127\.1\.\d+\.\d+" % (uid, uid))
        self.assertRegex(log, r"\(and \d+ more closed for room the second before\)")

if __name__ == "__main__":
    unittest.main()
