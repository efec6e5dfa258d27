"""A private D-Bus session bus with fake media players on it, for the media
tests and the media benchmark."""

import os
import signal
import subprocess
from pathlib import Path

HERE = Path(__file__).resolve().parent
PLAYER = HERE / "fake_mpris_player.py"


def _stop(proc):
    if proc.poll() is None:
        try:
            os.killpg(proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()


class SessionBus:
    """dbus-daemon --session on a private socket; `address` is its address.
    Players started with `player()` stop with the bus."""

    def __init__(self):
        self.daemon = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
            stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        self.players = []
        self.address = self.daemon.stdout.readline().decode().strip()
        self.daemon.stdout.close()
        if not self.address:
            _stop(self.daemon)
            raise RuntimeError("dbus-daemon did not report its address")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def env(self, base):
        env = dict(base)
        env["DBUS_SESSION_BUS_ADDRESS"] = self.address
        return env

    def player(self, *args):
        """Starts the fake player with `args` and waits until it owns its name."""
        proc = subprocess.Popen(
            ["/usr/bin/python3", str(PLAYER), *args], env=self.env(os.environ),
            stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, start_new_session=True)
        self.players.append(proc)
        line = proc.stdout.readline().decode().strip()
        proc.stdout.close()
        if line != "ready":
            raise RuntimeError(f"the fake player did not start: {args}")
        return proc

    def stop_player(self, proc):
        _stop(proc)
        self.players.remove(proc)

    def stop(self):
        for proc in self.players:
            _stop(proc)
        self.players = []
        _stop(self.daemon)
