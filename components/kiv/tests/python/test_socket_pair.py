"""The client on one end of a socket pair, the host serving the driver fakes
like a Runner child on the other (its end as descriptor 3)."""

import os
import socket
import subprocess
import unittest

from peers import PROBE

HOST_PROBE = os.environ.get("KIV_HTTP_PROBE")
ROUTE = ["--runner-class", "kiv.core.local", "--device-id", "D", "--run-id", "R"]


def on_descriptor_3(fd):
    def move():
        os.dup2(fd, 3)
    return move


@unittest.skipUnless(HOST_PROBE, "kiv-http is not part of this build")
class SocketPairTest(unittest.TestCase):
    def run_pair(self, *args):
        """Starts the host on one end and the client probe on the other;
        returns the probe's (exit code, stdout, stderr) and the host's exit
        code and stderr once the probe has closed its end."""
        ours, theirs = socket.socketpair()
        env = dict(os.environ, KIV_RUNNER_IPC_FD="3")
        # Descriptor 3 is kept in the child: it is where the end is moved to.
        host = subprocess.Popen([HOST_PROBE, "inherited"], pass_fds=(theirs.fileno(), 3),
                                preexec_fn=on_descriptor_3(theirs.fileno()), env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        theirs.close()
        try:
            with ours:
                done = subprocess.run([PROBE, "--socket-fd", "3", *args], pass_fds=(ours.fileno(), 3),
                                      preexec_fn=on_descriptor_3(ours.fileno()), capture_output=True, timeout=60)
            # The probe has exited and every copy of our end is closed: the
            # host's one connection is over, and so is the host.
            host_code = host.wait(timeout=30)
            host_err = host.stderr.read().decode("utf-8", "replace")
        finally:
            if host.poll() is None:
                host.kill()
                host.wait()
            host.stderr.close()
        return (done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace"),
                host_code, host_err)

    def test_routed_calls_reach_the_host_and_the_host_ends_with_the_connection(self):
        code, out, err, host_code, host_err = self.run_pair(*ROUTE, "displays.list")
        self.assertEqual((code, err), (0, ""))
        self.assertIn('"id":"fake-display-1"', out)
        self.assertEqual((host_code, host_err), (0, ""))

    def test_a_class_with_blanks_reaches_the_host_as_written(self):
        # The host takes a field value with blanks at either end (strict
        # HTTP/2 servers reset such a request).
        code, out, err, host_code, _ = self.run_pair("--runner-class", " kiv.core.local ", "displays.list")
        self.assertEqual((code, err), (0, ""))
        self.assertIn('"id":"fake-display-1"', out)
        self.assertEqual(host_code, 0)

    def test_sixteen_calls_at_once_share_the_one_connection(self):
        code, out, err, host_code, _ = self.run_pair(*ROUTE, "--concurrent", "16", "displays.list")
        self.assertEqual((code, err), (0, ""))
        self.assertIn('"id":"fake-display-1"', out)
        self.assertEqual(host_code, 0)

    def test_statuses_details_and_large_answers_cross_the_pair(self):
        # The host's keyboard fake fails with progress in its details.
        code, _, err, host_code, _ = self.run_pair(*ROUTE, "input.keyboard", '{"inputs": [{"press": {"keys": ["a"]}}]}')
        self.assertEqual(code, 1)
        lines = err.splitlines()
        self.assertEqual(lines[0], "InputKeyboard failed: code: 'Client specified an invalid argument', "
                                   "message: \"keyboard input failed at action 0\"")
        self.assertEqual(lines[1], 'progress: {"action_index":0,"completed":[],"completed_presses":0}')
        self.assertEqual(host_code, 0)
        # Its capture answer (8,294,400 bytes of pixels, twice gRPC's default
        # limit) arrives whole; the fake leaves out the display's frame, which
        # the conversion then reports.
        code, _, err, _, _ = self.run_pair(*ROUTE, "displays.capture", "{}")
        self.assertEqual((code, err), (1, "Runner response is invalid: Display omitted its screen frame\n"))

    def test_refusals_happen_before_anything_is_sent(self):
        code, _, err, host_code, host_err = self.run_pair("--runner-class", "  ", "displays.list")
        self.assertEqual((code, err), (1, "Runner request is invalid: Runner route must include runner_class\n"))
        self.assertEqual((host_code, host_err), (0, ""))

    def test_descriptors_that_are_no_connected_socket_are_refused(self):
        done = subprocess.run([PROBE, "--socket-fd", "1000", *ROUTE, "displays.list"], capture_output=True, timeout=60,
                              close_fds=True)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr.decode(), "transport error: cannot use descriptor 1000: Bad file descriptor\n")
        with open(os.devnull, "rb") as null:
            fd = null.fileno()
            done = subprocess.run([PROBE, "--socket-fd", str(fd), *ROUTE, "displays.list"],
                                  pass_fds=(fd,), capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr.decode(),
                         f"transport error: cannot use descriptor {fd}: Socket operation on non-socket\n")


if __name__ == "__main__":
    unittest.main()
