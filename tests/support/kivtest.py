"""Helpers for end-to-end tests that run the built kiv binary."""

import collections
import os
import shutil
import signal
import stat
import subprocess
import tempfile
import time
from pathlib import Path

import private_user_cache  # noqa: F401 (the tests' programs cache in a folder of their own)

KivResult = collections.namedtuple("KivResult", "returncode stdout stderr")


def kiv_bin():
    """The kiv binary under test, from KIV_BIN."""
    path = os.environ.get("KIV_BIN")
    if not path:
        raise RuntimeError("KIV_BIN is not set; point it at the built kiv binary")
    if not os.access(path, os.X_OK):
        raise RuntimeError(f"KIV_BIN={path} is not an executable file")
    return path


def wait_until(probe, what, timeout=30.0):
    """The first true value of `probe()`, asked every 50 ms; AssertionError
    naming `what` once `timeout` seconds have passed."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.05)


def base_env(home=None, display=None):
    """os.environ without any desktop; with `home`, every per-user location
    (HOME, XDG directories, runtime directory) lies inside it."""
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    if display is not None:
        env["DISPLAY"] = display
    if home is not None:
        home = Path(home)
        places = {"HOME": "home", "XDG_CONFIG_HOME": "config", "XDG_DATA_HOME": "data",
                  "XDG_CACHE_HOME": "cache", "XDG_STATE_HOME": "state",
                  "XDG_RUNTIME_DIR": "runtime"}
        for name, folder in places.items():
            path = home / folder
            path.mkdir(mode=0o700, exist_ok=True)
            env[name] = str(path)
    return env


def run_kiv(args, cwd=None, env=None, input=None, timeout=60, started=None):
    """Runs kiv with `args` (str or bytes each, bytes for non-UTF-8) and
    returns KivResult(returncode, stdout bytes, stderr bytes). `input` is
    bytes or str for standard input (default: none). `started`, when given,
    is called with the process once it runs. On timeout the whole
    process group is killed and subprocess.TimeoutExpired is raised."""
    if isinstance(input, str):
        input = input.encode()
    proc = subprocess.Popen(
        [kiv_bin(), *args], cwd=cwd, env=base_env() if env is None else env,
        stdin=subprocess.DEVNULL if input is None else subprocess.PIPE,
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
    try:
        if started is not None:
            started(proc)
        stdout, stderr = proc.communicate(input, timeout=timeout)
    except subprocess.TimeoutExpired as expired:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        stdout, stderr = proc.communicate()
        raise subprocess.TimeoutExpired(expired.cmd, timeout, stdout, stderr) from None
    finally:
        if proc.returncode is None:
            proc.kill()
            proc.wait()
    return KivResult(proc.returncode, stdout, stderr)


def end_process_group(proc, continued=False):
    """Kills the process group `proc` leads, continuing it first when
    `continued` (a stopped group is killed only once continued), and closes
    its pipes."""
    if proc.poll() is None:
        if continued:
            os.killpg(proc.pid, signal.SIGCONT)
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
    for stream in (proc.stdin, proc.stdout, proc.stderr):
        try:
            if stream is not None:
                stream.close()
        except (OSError, ValueError):
            pass


def assert_ok(testcase, result, stderr=b""):
    """Asserts exit status 0 and the expected standard error (default none);
    returns stdout."""
    testcase.assertEqual(
        (result.returncode, result.stderr), (0, stderr),
        f"stdout: {result.stdout!r}")
    return result.stdout


def assert_fails(testcase, result, returncode=1, stderr_prefix=b"error: "):
    """Asserts the exit status, no stdout and standard error starting with
    `stderr_prefix`; returns stderr."""
    testcase.assertEqual(result.returncode, returncode, f"stderr: {result.stderr!r}")
    testcase.assertEqual(result.stdout, b"")
    testcase.assertTrue(result.stderr.startswith(stderr_prefix), f"stderr: {result.stderr!r}")
    return result.stderr


class TempDir:
    """A temporary folder (`.path`, a Path) removed on exit even when a test
    took permissions away inside it or deleted it."""

    def __init__(self, prefix="kiv-test-"):
        self.path = Path(tempfile.mkdtemp(prefix=prefix))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.cleanup()
        return False

    def __truediv__(self, other):
        return self.path / other

    def cleanup(self):
        if not self.path.exists():
            return
        os.chmod(self.path, stat.S_IRWXU)
        for root, dirs, _ in os.walk(self.path):
            for name in dirs:
                path = os.path.join(root, name)
                if not os.path.islink(path):
                    os.chmod(path, stat.S_IRWXU)
        shutil.rmtree(self.path, ignore_errors=True)
