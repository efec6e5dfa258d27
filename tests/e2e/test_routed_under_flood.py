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


# What the scripts below share: whether the daemon left a socket open, and
# an HTTP/2 client connection that allows the daemon no data
# (SETTINGS_INITIAL_WINDOW_SIZE 0) and asks for the Runs without a bearer:
# the answer's head can go, its body never.
HELPERS = r"""
import h2.config, h2.connection, h2.events, h2.settings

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

def zero_window_request(host, port):
    connection = h2.connection.H2Connection(h2.config.H2Configuration(client_side=True))
    connection.initiate_connection()
    connection.update_settings({h2.settings.SettingCodes.INITIAL_WINDOW_SIZE: 0})
    connection.send_headers(1, [(":method", "GET"), (":scheme", "http"), (":authority", "%s:%d" % (host, port)),
                                (":path", "/apis/kiv/runtime/v1/runs")], end_stream=True)
    return connection
"""


# Opens its third argument's count of HTTP/2 connections to HOST:PORT from
# SOURCE, each a zero_window_request. Prints how they were answered (JSON), then how many are still
# open for each line of its input; ends when its input ends.
ZERO_WINDOW_HOLDER = HELPERS + r"""
import json, socket, sys
host, port, source, count = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])

held, answers = [], {}
for _ in range(count):
    sock = socket.create_connection((host, port), timeout=60, source_address=(source, 0))
    held.append(sock)
    connection = zero_window_request(host, port)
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
# Opens connections to HOST:PORT as fast as it can from eight threads, from
# the addresses SOURCES names (one address, or every address of a /16 given
# as A.B.0.0/16): with SHAPE "churn" half the threads close theirs at once
# and half hold theirs, with "quiet" every thread holds them (the oldest
# closed beyond HOLD a thread), none of them ever sending a byte; with
# "zero-window" every thread holds them, each allowing the daemon no data
# and asking for the Runs without a bearer, so that it is owed an answer it
# never takes (zero_window_request). Says "full"
# once a connection it held was closed by the daemon (no place was left for
# it), and when its input ends how many it opened and how many of those it
# held the daemon closed.
ATTACKER = HELPERS + r"""
import collections, itertools, socket, sys, threading
host, port, sources, shape, hold = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], int(sys.argv[5])
# Each connection's own session: the same bytes serve them all.
request = zero_window_request(host, port).data_to_send() if shape == "zero-window" else b""
if sources.endswith(".0.0/16"):
    prefix = sources[:-len("0.0/16")]
    addresses = ["%s%d.%d" % (prefix, n // 254, 1 + n % 254) for n in range(254 * 256)]
else:
    addresses = [sources]
made, closed = [0], [0]
lock = threading.Lock()
stop = threading.Event()

def attack(first, holding):
    held = collections.deque()
    for source in itertools.islice(itertools.cycle(addresses), first, None, 8):
        if stop.is_set():
            break
        try:
            sock = socket.create_connection((host, port), timeout=5, source_address=(source, 0))
            if request:
                sock.sendall(request)
        except OSError:
            continue
        gone = False
        if holding:
            held.append(sock)
            sock = held.popleft() if len(held) > hold else None
            gone = sock is not None and not still_open(sock)
        if sock is not None:
            sock.close()
        with lock:
            made[0] += 1
            if gone:
                closed[0] += 1
                if closed[0] == 1:
                    print("full", flush=True)
    for sock in held:
        sock.close()

threads = [threading.Thread(target=attack, args=(n, shape != "churn" or n % 2 == 0)) for n in range(8)]
for thread in threads:
    thread.start()
sys.stdin.read()
stop.set()
for thread in threads:
    thread.join()
print("opened %d, %d of those held closed by the daemon" % (made[0], closed[0]), flush=True)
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
                                       env=dict(self.desktop.env(env), HOSTNAME="floodbox"), cwd=self.t,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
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


def answer_or_close(sock):
    """What a connection answers; a close counts as b"", a reset too (a
    connection closed to make room may go before its request is read)."""
    try:
        return sock.recv(4096)
    except ConnectionResetError:
        return b""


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
                    self.assertIn(answer_or_close(churn)[:12], (b"HTTP/1.1 401", b""))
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

@unittest.skipUnless(os.geteuid() == 0, "needs root to create the attacking Unix users and a network namespace")
class DeviceBesideOwedAnswers(PairedDaemon):
    """Other users' connections that never authenticate, whatever their
    shape, never keep a paired Device's new connections out nor close them
    before their first request: one source, many loopback users, a routed
    /16 of addresses (each a source of its own), connections owed answers
    their peer allows no data of, and quiet ones held."""

    LISTEN = "0.0.0.0"
    # Commands of the Device while each shape holds the listener full.
    CALLS = 12

    def test_a_devices_new_connections_find_places_whatever_the_attackers_shape(self):
        from second_user import SecondUser
        from veth_namespace import VethNamespace
        users = [SecondUser() for _ in range(3)]
        for user in users:
            self.addCleanup(user.close)
        # (name, where the Device and the attackers are, attacking users, their sources, shape)
        shapes = [("one source", "loopback", 1, "127.0.0.1", "churn"),
                  ("many loopback users", "loopback", 3, "127.0.0.0/16", "churn"),
                  ("many addresses", "network", 1, "block", "churn"),
                  ("zero-window", "loopback", 1, "127.0.0.1", "zero-window"),
                  ("zero-window", "network", 1, "block", "zero-window"),
                  ("quiet", "network", 1, "block", "quiet")]
        far = None
        for name, peers, attackers, sources, shape in shapes:
            with self.subTest(shape=name, peers=peers):
                inside, env, host = (), self.env, "127.0.0.1"
                if peers == "network":
                    if far is None:
                        # The Device from an address of its own, the attackers from others.
                        try:
                            far = VethNamespace(peers=2)
                        except RuntimeError as error:
                            self.skipTest(f"no network namespace can be made here: {error}")
                        self.addCleanup(far.close)
                        block = far.route_block(100 + os.getpid() % 100)
                        self.far_env = dict(self.env, KIV_CONFIG_PROFILES_FILE=str(self.t / "far-profiles.json"))
                        self.pair(far.host_address, far.command([]), self.far_env)
                    inside, env, host = far.command([]), self.far_env, far.host_address
                    sources = block
                # Known to the daemon before the attack: its Device's call made, its Runner up.
                self.device_calls(1, inside, env)
                holder = shape == "zero-window" and peers == "loopback"
                if holder:
                    attack = [subprocess.Popen([*inside, *users[0].command(
                        [sys.executable, "-c", ZERO_WINDOW_HOLDER, host, str(self.port), sources, str(HELD)])],
                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)]
                else:
                    attack = [subprocess.Popen([*inside, *user.command(
                        [sys.executable, "-c", ATTACKER, host, str(self.port), sources, shape, "100"])],
                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True) for user in users[:attackers]]
                try:
                    self.device_served_beside(attack, holder, inside, env)
                finally:
                    for attacker in attack:
                        attacker.kill()
                        attacker.wait()
                        for pipe in (attacker.stdin, attacker.stdout):
                            if not pipe.closed:
                                pipe.close()

    def device_calls(self, count, inside, env):
        for _ in range(count):
            listed = self.kiv("--device", "floodbox", "invoke", "display.list", "--json", inside=inside, env=env)
            self.assertEqual(listed.returncode, 0, listed.stderr)
            self.assertEqual(json.loads(listed.stdout)["status"], "completed")

    def device_served_beside(self, attack, holding, inside, env):
        """The Device's calls, run under INSIDE, once ATTACK holds the listener
        full (one ZERO_WINDOW_HOLDER when HOLDING, else ATTACKERs)."""
        if holding:
            holder = attack[0]

            def still_open():
                holder.stdin.write("\n")
                holder.stdin.flush()
                return int(holder.stdout.readline())

            answers = json.loads(holder.stdout.readline())
            # Every place is taken by a connection owed the rest of its 401.
            self.assertGreaterEqual(answers.get("401", 0), 256, answers)
            self.assertGreaterEqual(still_open(), 256)
            self.device_calls(self.CALLS, inside, env)
            print(f"{answers} answered; {still_open()} still held after the Device's calls", file=sys.stderr)
            return
        for attacker in attack:
            self.assertEqual(attacker.stdout.readline(), "full\n")
        self.device_calls(self.CALLS, inside, env)
        for attacker in attack:
            attacker.stdin.close()
            print(attacker.args[-2], attacker.stdout.readline().strip(), file=sys.stderr)


if __name__ == "__main__":
    unittest.main()
