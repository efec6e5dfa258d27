"""SIGTERM while a routed command is at work, against a real `kiv serve` on a
private desktop: the command's polls go on being served through the drain
until it ends by itself, every other caller is told that the daemon is
shutting down, and the daemon then exits 0. Witnessed by python3-grpcio
calls and curl on the daemon's socket and the commands' own outputs."""

import json
import signal
import subprocess
import unittest

import grpc

from kivtest import kiv_bin, run_kiv, wait_until
from test_daemon_launch import call, daemon_on_desktop

from kiv.api.daemon.v1 import run_pb2, runner_pb2

SHUTTING_DOWN = "the KIV daemon is shutting down"


def drain_answer(sock):
    """The daemon's answer to a new caller: None while it serves as usual,
    else the refusal's text (or the transport's, once it is gone)."""
    try:
        call(sock, "/kiv.api.daemon.v1.RunService/ListRuns", run_pb2.ListRunsRequest(), run_pb2.ListRunsResponse)
        return None
    except grpc.RpcError as error:
        return error.details()


class DrainWithACommandAtWork(unittest.TestCase):
    def test_a_polling_command_ends_by_itself_and_others_are_told_the_daemon_is_shutting_down(self):
        # The command's wait is a fixed 5 s: on a loaded machine it may end
        # before the drain begins, and then the case is tried again.
        for _ in range(3):
            if self.drain_while_a_command_waits():
                return
        self.fail("the command ended before the drain began in each of three tries")

    def drain_while_a_command_waits(self):
        """False when the command had ended before the drain began."""
        with daemon_on_desktop() as (box, _, daemon, sock, device_id):
            # Polls the Runner every 100 ms for 5 s, then fails with its time-out.
            waiting = subprocess.Popen([kiv_bin(), "--device-id", device_id, "invoke", "screen.waitForText",
                                        "zz-absent", "--json"], cwd=box.t, env=box.env,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            self.addCleanup(lambda: waiting.poll() is None and (waiting.kill(), waiting.communicate()))
            wait_until(lambda: call(sock, "/kiv.api.daemon.v1.RunnerService/ListRunners",
                                    runner_pb2.ListRunnersRequest(), runner_pb2.ListRunnersResponse).runners,
                       "the command's first routed call")
            daemon.process.send_signal(signal.SIGTERM)
            self.assertEqual(wait_until(lambda: drain_answer(sock), "the drain"), SHUTTING_DOWN)
            if waiting.poll() is not None:
                waiting.communicate()
                self.assertEqual(daemon.process.wait(timeout=120), 0)
                return False

            other = run_kiv(["--device-id", device_id, "invoke", "display.list", "--json"], env=box.env, cwd=box.t)
            self.assertEqual(other.returncode, 1)
            self.assertIn(SHUTTING_DOWN, other.stdout.decode() + other.stderr.decode())
            # A REST caller is told the same as a service unavailable for now.
            answered = subprocess.run(["curl", "-s", "--unix-socket", str(sock), "-w", "\n%{http_code}",
                                       "http://localhost/apis/kiv/runtime/v1/runs"],
                                      capture_output=True, text=True, timeout=60)
            body, status = answered.stdout.rsplit("\n", 1)
            self.assertEqual(status, "503", answered.stderr)
            self.assertEqual(json.loads(body), {"detail": SHUTTING_DOWN, "status": 503, "title": "unavailable",
                                                "type": "urn:kiv:error:unavailable"})

            out, err = waiting.communicate(timeout=120)
            self.assertEqual(waiting.returncode, 1, err)
            self.assertEqual(json.loads(out)["failure_details"]["message"],
                             'screen.waitForText did not find text "zz-absent" before timeout')
            self.assertEqual(daemon.process.wait(timeout=120), 0)
            return True


if __name__ == "__main__":
    unittest.main()
