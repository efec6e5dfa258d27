"""An X server that stops answering in the middle of a command (stopped with
SIGSTOP, or grabbed by another client) makes the command fail within its
limit saying so; a server that dies during a window listing never yields a
partial list reported as a success."""

import json
import os
import signal
import subprocess
import sys
import threading
import time
import unittest

import kivtest
from desktop import Desktop, server_sockets, wait_until_connected
from desktop_witness import DesktopCommandTest
from fake_x_server import listen_on_free_display
from server_stops import CLIENT, HARNESS_LIMIT, ServerStops


def start_windows(desktop, count, *extra):
    """A client holding `count` mapped windows; returns (process, window ids)."""
    proc = subprocess.Popen([sys.executable, CLIENT, "windows", str(count), *extra], env=desktop.env(),
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = proc.stdout.readline()
    if not line.startswith("ready"):
        proc.kill()
        raise RuntimeError(f"the window client did not start: {line!r}")
    return proc, [int(w) for w in line.split()[1:]]


def paint_noise_on_root(desktop, size):
    """Random pixels over the whole root, so that a capture of the screen
    has work to do."""
    tmp = kivtest.TempDir()
    try:
        noise = tmp.path / "noise.ppm"
        subprocess.run(["convert", "-size", size, "xc:gray", "+noise", "Random", "-depth", "8", str(noise)],
                       check=True, timeout=120)
        # display exits with 1 even when it has set the background.
        subprocess.run(["display", "-window", "root", str(noise)], env=desktop.env(), timeout=120)
    finally:
        tmp.cleanup()


def start_kiv_then_stop(server, args, cwd, env, frozen):
    """Starts `kiv invoke ARGS` and stops the server: before the start
    (`frozen`), else as soon as it has accepted kiv's connection. Returns
    the process."""
    known = server_sockets(server)
    if frozen:
        os.kill(server.pid, signal.SIGSTOP)
    proc = subprocess.Popen([kivtest.kiv_bin(), "invoke", *args], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if not frozen:
        wait_until_connected(server, known, proc, HARNESS_LIMIT)
        os.kill(server.pid, signal.SIGSTOP)
    return proc


def stop_client(proc):
    try:
        proc.stdin.close()
    except OSError:
        pass
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    proc.stdout.close()


class StoppedServerTest(ServerStops, DesktopCommandTest):
    desktop_options = {"window_manager": False, "compositor": False, "screen": "7680x4320x24"}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            paint_noise_on_root(cls.desktop, "7680x4320")
            cls.client, _ = start_windows(cls.desktop, 400)
        except BaseException:
            cls.desktop.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        stop_client(cls.client)
        super().tearDownClass()

    def run_stopped(self, args, frozen):
        """Runs kiv with the server stopped before it starts (`frozen`) or
        as soon as the server has accepted kiv's connection; returns the
        result once the server answers again."""
        return self.ended(start_kiv_then_stop(self.server, [*args, "--json"], self.work, self.env, frozen))

    def assert_did_not_answer(self, returncode, out, err):
        self.assertEqual(returncode, 1, err)
        document = json.loads(out)
        self.assertEqual(document["status"], "failed")
        self.assertIn(f"X display {self.desktop.display} did not answer within", document["failure"])

    def test_commands_fail_when_the_server_is_stopped(self):
        cases = [
            ["display.capture", "--no-overlay"],
            ["screen.captureRegion", "--x", "0", "--y", "0", "--width", "7680", "--height", "4320", "--no-overlay"],
            ["window.list"],
        ]
        for args in cases:
            for frozen in (True, False):
                with self.subTest(args=args, frozen=frozen):
                    returncode, out, err = self.run_stopped(args, frozen)
                    # Stopped while the command talks to it, the command
                    # fails, unless it had all it needed from the server
                    # before the stop took hold (a fast machine).
                    if frozen or returncode != 0:
                        self.assert_did_not_answer(returncode, out, err)
                    else:
                        self.assertEqual(json.loads(out)["status"], "completed")
                    # The server answers again: so does kiv, on a new connection.
                    document = self.kiv_json("display.list")
                    self.assertEqual(document["status"], "completed")

    def test_a_long_grab_fails_and_a_short_one_only_delays(self):
        for seconds, fails in ((30, True), (3, False)):
            with self.subTest(grab=seconds):
                grabber = self.grab_server(seconds)
                done = self.kiv("display.capture", "--no-overlay", "--json")
                if fails:
                    self.assert_did_not_answer(done.returncode, done.stdout, done.stderr)
                else:
                    self.assertEqual((done.returncode, done.stderr), (0, b""))
                grabber.kill()
                grabber.wait()
                grabber.stdout.close()


class StoppedServerWindowCaptureTest(ServerStops, DesktopCommandTest):
    desktop_options = {"window_manager": False, "compositor": False, "screen": "3840x2160x24"}

    def test_window_capture_of_a_covered_window(self):
        client, windows = start_windows(self.desktop, 2, "0", "1600x1200+10+10")
        self.addCleanup(stop_client, client)
        args = ["window.capture", "--title", "kiv window 0", "--no-overlay", "--json"]
        for frozen in (True, False):
            with self.subTest(frozen=frozen):
                returncode, out, err = self.ended(start_kiv_then_stop(self.server, args, self.work, self.env, frozen))
                if not frozen and returncode == 0:
                    self.assertEqual(json.loads(out)["status"], "completed")  # done before the stop took hold
                    continue
                self.assertEqual(returncode, 1, err)
                self.assertIn(f"X display {self.desktop.display} did not answer within", json.loads(out)["failure"])


def hold_display_number(display, limit=10.0):
    """Binds the display's abstract socket as soon as the killed server has
    let it go, without listening: a server started meanwhile (another
    test's) cannot take the number, or kiv would list its windows instead;
    kiv's connection is refused. Returns the socket, None if the number
    could not be held."""
    import socket
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    deadline = time.monotonic() + limit
    while True:
        try:
            sock.bind(f"\0/tmp/.X11-unix/X{display.lstrip(':')}")
            return sock
        except OSError:
            if time.monotonic() > deadline:
                sock.close()
                return None
            time.sleep(0.001)


class KilledServerListingTest(unittest.TestCase):
    """The server dies while 400 windows are listed: the listing either
    completed before, with the rows of a listing taken before (the first
    256: the listing asks for no more), or fails with the loss."""

    def test_no_partial_listing_is_a_success(self):
        tmp = kivtest.TempDir()
        self.addCleanup(tmp.cleanup)
        args = ["window.list", "--json", "--store-root", str(tmp.path / "s")]
        for attempt in range(8):
            with self.subTest(attempt=attempt), Desktop(window_manager=False, compositor=False) as desktop:
                client, _ = start_windows(desktop, 400)
                env = kivtest.base_env(home=None, display=desktop.display)
                listed = kivtest.run_kiv(["invoke", *args], cwd=tmp.path, env=env)
                self.assertEqual((listed.returncode, listed.stderr), (0, b""))
                expected = [(w["reference"]["id"], w["title"]) for w in json.loads(listed.stdout)["result"]]
                self.assertEqual(len(expected), 256)
                server = desktop.server_process()
                known = server_sockets(server)
                proc = subprocess.Popen([kivtest.kiv_bin(), "invoke", *args], cwd=tmp.path, env=env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                # Killed once kiv's connection is accepted, a little later at
                # each attempt, so that the listing is cut at other points.
                wait_until_connected(server, known, proc, HARNESS_LIMIT)
                time.sleep(attempt * 0.004)
                server.kill()
                holder = hold_display_number(desktop.display)
                if holder is not None:
                    self.addCleanup(holder.close)
                try:
                    out, err = proc.communicate(timeout=HARNESS_LIMIT)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.communicate()
                    self.fail(f"kiv invoke window.list did not end within {HARNESS_LIMIT} s")
                finally:
                    stop_client(client)
                if not out:
                    # Lost while the connection was still being made: no
                    # document at all, and certainly no success.
                    self.assertNotEqual(proc.returncode, 0, err)
                    continue
                document = json.loads(out)
                if document["status"] == "completed":
                    self.assertEqual([(w["reference"]["id"], w["title"]) for w in document["result"]], expected)
                else:
                    failure = document["failure"]
                    self.assertTrue(f"lost the connection to X display {desktop.display}" in failure
                                    or f"cannot open X display {desktop.display}" in failure, failure)


class SilentAfterProbeServer:
    """A listener on a free X display's abstract socket that answers the
    first connection's set-up (kiv's probe) and then accepts connections
    without ever answering them: Xlib's own set-up waits for ever."""

    def __init__(self):
        self.sock, self.display = listen_on_free_display()
        self.held = []
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        answered = False
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.held.append(conn)
            if not answered:
                conn.recv(12)
                conn.sendall(b"\0")  # a refusal byte: the server is there
                answered = True

    def close(self):
        for conn in self.held:
            conn.close()
        self.sock.close()


class SilentDuringConnectTest(unittest.TestCase):
    def test_a_server_silent_after_the_probe_fails_the_command_in_time(self):
        server = SilentAfterProbeServer()
        self.addCleanup(server.close)
        tmp = kivtest.TempDir()
        self.addCleanup(tmp.cleanup)
        env = kivtest.base_env(display=server.display)
        result = subprocess.run([kivtest.kiv_bin(), "invoke", "display.list", "--json", "--store-root",
                                 str(tmp.path / "s")], cwd=tmp.path, env=env, stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=HARNESS_LIMIT)
        self.assertEqual(result.returncode, 1, result.stderr)
        document = json.loads(result.stdout)
        self.assertEqual(document["status"], "failed")
        self.assertIn(f"X display {server.display} did not answer within", document["failure"])


if __name__ == "__main__":
    unittest.main()

