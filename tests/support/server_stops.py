"""A test desktop's X server stopped (SIGSTOP) or grabbed by another client
in the middle of a kiv command, and the command awaited within the harness's
limit. The server is always let run again when the test ends."""

import os
import signal
import subprocess
from pathlib import Path

import kivtest

CLIENT = str(Path(__file__).resolve().parent / "xlib_client.py")
# The harness's limit for a command whose X calls are bounded by 10 s.
HARNESS_LIMIT = 40


class ServerStops:
    """A mixin for DesktopCommandTest."""

    def setUp(self):
        super().setUp()
        self.server = self.desktop.server_process()
        self.addCleanup(self.resume)

    def resume(self):
        if self.server.poll() is None:
            os.kill(self.server.pid, signal.SIGCONT)

    def stop_server(self):
        os.kill(self.server.pid, signal.SIGSTOP)

    def grab_server(self, seconds=600):
        """Another client's grab of the server, held for `seconds` or until
        its process ends (returned)."""
        grabber = subprocess.Popen(["python3", CLIENT, "grab", str(seconds)], env=self.desktop.env(),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: grabber.poll() is None and (grabber.kill(), grabber.wait()))
        self.assertEqual(grabber.stdout.readline().strip(), "grabbed")
        return grabber

    def start_kiv(self, *args, env=None):
        """kiv ARGS running in the test's folder."""
        proc = subprocess.Popen([kivtest.kiv_bin(), *args], cwd=self.work, env=env or self.env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        return proc

    def ended(self, proc, limit=HARNESS_LIMIT):
        """(exit code, standard output, standard error) of `proc` once it
        ends; a failure when it runs past `limit` seconds. The server runs
        again afterwards."""
        try:
            out, err = proc.communicate(timeout=limit)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.communicate()
            self.fail(f"kiv did not end within {limit} s of the server's stop")
        finally:
            self.resume()
        return proc.returncode, out.decode(), err.decode()
