"""A Runner child for the tests, started the way the daemon starts it: one
end of a socket pair as descriptor 3, KIV_RUNNER_IPC_FD=3, standard input
and output on the null device, standard error captured. Peers reach the
other end through a relay: a Unix socket that accepts one connection and
copies bytes both ways; closing the relay closes our end of the pair."""

import os
import select
import socket
import subprocess
import tempfile
import threading
import time

from kivtest import kiv_bin

WAIT = 30


def identity(data):
    return data


def on_descriptor_3(fd):
    def move():
        os.dup2(fd, 3)
        os.set_inheritable(3, True)
    return move


def start_child(env=None):
    """The child on one end of a fresh pair; returns (process, our end).
    KIV_RUNNER_IPC_FD is 3 unless `env` gives it."""
    ours, theirs = socket.socketpair()
    child_env = dict(os.environ if env is None else env)
    child_env.setdefault("KIV_RUNNER_IPC_FD", "3")
    process = subprocess.Popen(
        [kiv_bin(), "__kiv-internal-runner", "local-driver"], pass_fds=(theirs.fileno(), 3),
        preexec_fn=on_descriptor_3(theirs.fileno()), env=child_env, stdin=subprocess.DEVNULL,
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    theirs.close()
    return process, ours


class Relay:
    """A Unix socket at `path` whose one connection is copied to and from
    `ours` (the daemon's end of the pair)."""

    def __init__(self, ours, path):
        self.path = path
        self.ours = ours
        self.listening = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listening.bind(path)
        self.listening.listen(1)
        self.closed = threading.Event()
        self._wake_r, self._wake_w = os.pipe()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        try:
            ready, _, _ = select.select([self.listening, self._wake_r], [], [])
            if self._wake_r in ready:
                return
            client, _ = self.listening.accept()
            with client:
                sockets = [client, self.ours]
                while True:
                    ready, _, _ = select.select(sockets + [self._wake_r], [], [])
                    if self._wake_r in ready:
                        return
                    for source in ready:
                        data = source.recv(1 << 20)
                        if not data:
                            return
                        target = self.ours if source is client else client
                        target.sendall(data)
        except OSError:
            pass
        finally:
            self.listening.close()
            # Our end closes with the relay: the child's connection is over.
            self.ours.close()
            self.closed.set()

    def close(self):
        if not self.closed.is_set():
            os.write(self._wake_w, b"x")
            self.closed.wait(WAIT)
        os.close(self._wake_r)
        os.close(self._wake_w)


class RunnerChild:
    """One child serving one connection, reached at `unix:<path>`."""

    def __init__(self, env=None, directory=None):
        self._tmp = None
        if directory is None:
            self._tmp = tempfile.TemporaryDirectory(prefix="kiv-runner-")
            directory = self._tmp.name
        self.path = os.path.join(directory, "runner.sock")
        self.process, ours = start_child(env)
        self.relay = Relay(ours, self.path)
        self.target = "unix:" + self.path
        self._ended = None

    @property
    def pid(self):
        return self.process.pid

    def close(self):
        """Closes the relay; returns the child's exit code and standard
        error (the same again on later calls)."""
        if self._ended is None:
            self.relay.close()
            try:
                code = self.process.wait(timeout=WAIT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
                raise
            finally:
                err = self.process.stderr.read().decode("utf-8", "replace")
                self.process.stderr.close()
                if self._tmp is not None:
                    self._tmp.cleanup()
            self._ended = (code, err)
        return self._ended

    def maps(self):
        with open(f"/proc/{self.pid}/maps") as f:
            return f.read()


def wait_until(predicate, what, timeout=WAIT, interval=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(interval)
