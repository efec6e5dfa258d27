"""A cold burst shares its Runners: 40 `kiv --device-id ... invoke
display.list` started at once against a fresh `kiv serve` on a private
desktop are all served by one Runner child, the one the first call started;
a Runner started for calls that stays idle stops once another Runner of its
class is there to serve. Witnessed by the kernel (the daemon's children and
their /proc entries) and python3-grpcio listing and creating Runners."""

import json
import subprocess
import unittest
from pathlib import Path

from kivtest import kiv_bin, wait_until
from test_daemon_launch import call, daemon_on_desktop

from kiv.api.daemon.v1 import runner_pb2

BURST = 40


def children(pid):
    done = subprocess.run(["ps", "--ppid", str(pid), "-o", "pid="], capture_output=True, text=True)
    return [int(child) for child in done.stdout.split()]


def runners(socket_path):
    return list(call(socket_path, "/kiv.api.daemon.v1.RunnerService/ListRunners", runner_pb2.ListRunnersRequest(),
                     runner_pb2.ListRunnersResponse).runners)


class ColdBurst(unittest.TestCase):
    def test_a_burst_shares_one_runner_and_an_idle_spare_stops(self):
        with daemon_on_desktop() as (box, _, daemon, sock, device_id):
            self.assertEqual(children(daemon.pid), [])
            burst = [subprocess.Popen([kiv_bin(), "--device-id", device_id, "invoke", "display.list", "--json"],
                                      env=box.env, cwd=box.t, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE) for _ in range(BURST)]
            # The most Runner children seen while the burst runs.
            most = 0
            while any(command.poll() is None for command in burst):
                most = max(most, len(children(daemon.pid)))
            for command in burst:
                out, err = command.communicate(timeout=120)
                self.assertEqual(command.returncode, 0, err.decode()[-2000:])
                self.assertEqual(json.loads(out)["status"], "completed")
            print(f"Runner children seen during the burst: at most {most}")
            self.assertLessEqual(most, 1)
            listed = runners(sock)
            self.assertEqual(len(listed), 1, listed)
            spare = listed[0]
            self.assertEqual(children(daemon.pid), [spare.process_id])

            # Beside a Runner created on purpose, the idle one started for
            # the calls stops (it waits 30 s idle first).
            made = call(sock, "/kiv.api.daemon.v1.RunnerService/CreateRunner",
                        runner_pb2.CreateRunnerRequest(runner_class={"runner_class": "kiv.core.local"},
                                                       lifecycle=runner_pb2.RUNNER_LIFECYCLE_UNLESS_SHUTDOWN),
                        runner_pb2.CreateRunnerResponse).runner
            wait_until(lambda: [r.ref.runner_id for r in runners(sock)] == [made.ref.runner_id],
                       "the idle Runner started for calls to stop", timeout=180)
            wait_until(lambda: not Path(f"/proc/{spare.process_id}").exists(), "its child to end")
            self.assertEqual(children(daemon.pid), [made.process_id])


if __name__ == "__main__":
    unittest.main()
