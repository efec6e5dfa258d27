"""A paired Device's routed command goes on while others flood the daemon's
network listener: `kiv serve` on a private desktop with a bearer listener,
a real pairing (`kiv devices pair`), and `kiv --device <name> invoke
screen.waitForText` waiting for a dialog that appears only after 300
connections that never authenticate were opened and held, and as many
more came and went; and a Device's new commands, each on new connections,
served while another process keeps opening connections as fast as it can,
or while another user holds more connections than the listener has places,
each owed an answer it never lets the daemon finish (from loopback and from
a network namespace). Witnesses: the daemon's Runner child, an xmessage,
raw sockets, python3-h2."""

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

FLOOD = 300
TEXT = "FLOOD OVER"


# Opens connections to the port as fast as it can from several threads, half
# of them holding theirs (the oldest closed beyond a hundred each), half
# closing at once, from as many loopback addresses as its second argument
# says; says "flooding" once it made a thousand, and stops when its input
# ends.
FLOODER = r"""
import collections, itertools, socket, sys, threading
port, spread = int(sys.argv[1]), int(sys.argv[2])
made = [0]
lock = threading.Lock()
stop = threading.Event()
def flood(holding):
    held = collections.deque()
    for n in itertools.cycle(range(spread)):
        if stop.is_set():
            break
        try:
            sock = socket.create_connection(("127.0.0.1", port), timeout=5,
                                            source_address=("127.0.%d.%d" % (1 + n // 250, 2 + n % 250), 0))
        except OSError:
            continue
        with lock:
            made[0] += 1
            if made[0] == 1000:
                print("flooding", flush=True)
        if not holding:
            sock.close()
            continue
        held.append(sock)
        if len(held) > 100:
            held.popleft().close()
    for sock in held:
        sock.close()
threads = [threading.Thread(target=flood, args=(n % 2 == 0,)) for n in range(8)]
for thread in threads:
    thread.start()
sys.stdin.read()
stop.set()
for thread in threads:
    thread.join()
print(made[0], flush=True)
"""


# Opens its third argument's count of HTTP/2 connections to HOST:PORT from
# SOURCE, each allowing the daemon no data (SETTINGS_INITIAL_WINDOW_SIZE 0)
# and asking for the Runs without a bearer: the answer's head can go, its
# body never. Prints how they were answered (JSON), then how many are still
# open for each line of its input; ends when its input ends.
ZERO_WINDOW_HOLDER = r"""
import json, socket, sys
import h2.config, h2.connection, h2.events, h2.settings
host, port, source, count = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])

def still_open(sock):
    sock.setblocking(False)
    try:
        while sock.recv(65536):
            pass
        return False
    except BlockingIOError:
        return True
    except OSError:
        return False

held, answers = [], {}
for _ in range(count):
    sock = socket.create_connection((host, port), timeout=60, source_address=(source, 0))
    held.append(sock)
    connection = h2.connection.H2Connection(h2.config.H2Configuration(client_side=True))
    connection.initiate_connection()
    connection.update_settings({h2.settings.SettingCodes.INITIAL_WINDOW_SIZE: 0})
    connection.send_headers(1, [(":method", "GET"), (":scheme", "http"), (":authority", "%s:%d" % (host, port)),
                                (":path", "/apis/kiv/runtime/v1/runs")], end_stream=True)
    status = "closed"
    try:
        sock.sendall(connection.data_to_send())
        while status == "closed":
            data = sock.recv(65536)
            if not data:
                break
            for event in connection.receive_data(data):
                if isinstance(event, h2.events.ResponseReceived):
                    status = dict(event.headers)[b":status"].decode()
            sock.sendall(connection.data_to_send())
    except OSError as error:
        status = type(error).__name__
    answers[status] = answers.get(status, 0) + 1
print(json.dumps(answers), flush=True)
for _ in sys.stdin:
    print(sum(still_open(sock) for sock in held), flush=True)
"""
# More than a listener's 256 places for connections not authenticated.
HELD = 260


def children(pid):
    done = subprocess.run(["ps", "--ppid", str(pid), "-o", "pid="], capture_output=True, text=True)
    return done.stdout.split()


class PairedDaemon(unittest.TestCase):
    """`kiv serve` on a private desktop with a bearer listener on LISTEN,
    and a Device paired with it as the profile "far"."""

    LISTEN = "127.0.0.1"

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
                                        "--listen", f"http://{self.LISTEN}:0", "--pairing-store", str(self.t / "p/pairings.json"),
                                        "--store-root", str(self.t / "s")],
                                       env=dict(self.desktop.env(env), HOSTNAME="floodbox"), stdin=subprocess.DEVNULL,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(self.daemon.stderr.close)
        self.addCleanup(self.daemon.stdout.close)
        self.addCleanup(self.stop_daemon)
        lines = [self.daemon.stdout.readline().decode() for _ in range(3)]
        port = re.fullmatch(r"kiv serve: http://%s:(\d+)\n" % re.escape(self.LISTEN), lines[1])
        self.assertTrue(port, lines)
        self.port = int(port.group(1))
        self.pair("127.0.0.1")

    def pair(self, address, inside=(), env=None):
        """A pairing made through ADDRESS, by kiv run under INSIDE, kept in ENV's profiles."""
        token = self.kiv("devices", "pair", "--endpoint", f"unix://{self.t}/own.sock", "create-token")
        self.assertEqual(token.returncode, 0, token.stderr)
        paired = self.kiv("devices", "pair", "--endpoint", f"http://{address}:{self.port}", "connect", "--token",
                          token.stdout.decode().strip(), "--label", "flood", "--profile", "far", inside=inside, env=env)
        self.assertEqual(paired.returncode, 0, paired.stderr)

    def stop_daemon(self):
        if self.daemon.poll() is None:
            self.daemon.send_signal(signal.SIGINT)
        self.daemon.communicate(timeout=60)

    def kiv(self, *args, inside=(), env=None):
        return subprocess.run([*inside, kiv_bin(), *args], env=env or self.env, cwd=self.t, capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=120)


class RoutedCommandUnderAFlood(PairedDaemon):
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

    @unittest.skipUnless(os.geteuid() == 0, "needs root to create the flooding Unix users")
    def test_a_devices_new_connections_are_served_through_a_continuous_flood(self):
        from second_user import SecondUser
        # Before the flood: the Device's command works and its Runner is up.
        first = self.kiv("--device", "floodbox", "invoke", "display.list", "--json")
        self.assertEqual(first.returncode, 0, first.stderr)
        # Flooding users, each from as many loopback addresses.
        for case in ([1], [1000], [1, 1]):
            with self.subTest(addresses_per_user=case):
                flooders = []
                for spread in case:
                    user = SecondUser()
                    self.addCleanup(user.close)
                    flooder = subprocess.Popen(user.command([sys.executable, "-c", FLOODER, str(self.port), str(spread)]),
                                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
                    self.addCleanup(flooder.kill)
                    flooders.append(flooder)
                for flooder in flooders:
                    self.assertEqual(flooder.stdout.readline(), "flooding\n")
                try:
                    # Each command opens its own connections, unknown to the
                    # daemon until their first request.
                    for _ in range(3):
                        listed = self.kiv("--device", "floodbox", "invoke", "display.list", "--json")
                        self.assertEqual(listed.returncode, 0, listed.stderr)
                        self.assertEqual(json.loads(listed.stdout)["status"], "completed")
                finally:
                    for flooder in flooders:
                        flooder.stdin.close()
                        made = flooder.stdout.readline().strip()
                        flooder.wait(timeout=60)
                        flooder.stdout.close()
                        print("connections opened by a flooder:", made, file=sys.stderr)

@unittest.skipUnless(os.geteuid() == 0, "needs root to create the holding Unix user and a network namespace")
class DeviceBesideOwedAnswers(PairedDaemon):
    """Another user's connections that never authenticate, each owed an
    answer whose end can never be sent, never keep a Device's new
    connections out."""

    LISTEN = "0.0.0.0"

    def test_a_devices_new_connections_find_places_beside_owed_unauthenticated_answers(self):
        from second_user import SecondUser
        from veth_namespace import VethNamespace
        user = SecondUser()
        self.addCleanup(user.close)
        for peers in ("loopback", "network"):
            with self.subTest(peers=peers):
                inside, env, host, source = (), self.env, "127.0.0.1", "127.0.0.1"
                if peers == "network":
                    # The Device and the holder each from an address of their own.
                    try:
                        far = VethNamespace(peers=2)
                    except RuntimeError as error:
                        self.skipTest(f"no network namespace can be made here: {error}")
                    self.addCleanup(far.close)
                    inside = far.command([])
                    env = dict(self.env, KIV_CONFIG_PROFILES_FILE=str(self.t / "far-profiles.json"))
                    host, source = far.host_address, far.peer_addresses[1]
                    self.pair(host, inside, env)
                with subprocess.Popen([*inside, *user.command([sys.executable, "-c", ZERO_WINDOW_HOLDER, host,
                                                               str(self.port), source, str(HELD)])],
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True) as holder:
                    try:
                        self.device_served_beside(holder, peers, inside, env)
                    finally:
                        holder.kill()

    def device_served_beside(self, holder, peers, inside, env):
        """The Device's three commands, run under INSIDE, while HOLDER holds its connections."""
        def still_open():
            holder.stdin.write("\n")
            holder.stdin.flush()
            return int(holder.stdout.readline())

        answers = json.loads(holder.stdout.readline())
        # Every place is taken by a connection owed the rest of its 401.
        self.assertGreaterEqual(answers.get("401", 0), 256, answers)
        self.assertGreaterEqual(still_open(), 256)
        for _ in range(3):
            listed = self.kiv("--device", "floodbox", "invoke", "display.list", "--json", inside=inside, env=env)
            self.assertEqual(listed.returncode, 0, listed.stderr)
            self.assertEqual(json.loads(listed.stdout)["status"], "completed")
        print(f"{peers}: {answers} answered; {still_open()} still held after the Device's calls", file=sys.stderr)


if __name__ == "__main__":
    unittest.main()
