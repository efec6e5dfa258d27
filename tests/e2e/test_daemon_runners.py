"""Runners whose child dies, against a real `kiv serve` on a private
desktop: each dead child is reaped and its descriptors freed at once, the
next routed call gets a new Runner, and the failed ones stay listed up to a
bound; a keyboard command whose Runner dies says so. Witnessed by the kernel
(the child's /proc entry, the daemon's descriptor table), python3-grpcio
listing the Runners and xev."""

import json
import os
import signal
import subprocess
import unittest
from pathlib import Path

from kivtest import kiv_bin, run_kiv, wait_until
from test_daemon_launch import call, daemon_on_desktop

from kiv.api.daemon.v1 import run_pb2, runner_pb2

DEATHS = 40
FAILED_KEPT = 32


def runners(socket_path):
    return list(call(socket_path, "/kiv.api.daemon.v1.RunnerService/ListRunners", runner_pb2.ListRunnersRequest(),
                     runner_pb2.ListRunnersResponse).runners)


def descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


class RunnersThatDie(unittest.TestCase):
    def test_every_death_is_released_and_the_next_routed_call_is_served(self):
        with daemon_on_desktop() as (box, _, daemon, sock, device_id):
            run = call(sock, "/kiv.api.daemon.v1.RunService/CreateRun",
                       run_pb2.CreateRunRequest(devices=[{"device_id": device_id}]), run_pb2.CreateRunResponse).run

            def routed():
                result = run_kiv(["--run", run.ref.run_id, "invoke", "display.list", "--json"], env=box.env,
                                 cwd=box.t, timeout=120)
                self.assertEqual(result.returncode, 0, result.stderr.decode()[-2000:])

            def ready():
                return [r for r in runners(sock) if r.phase == runner_pb2.RUNNER_PHASE_READY]

            routed()
            start = descriptors(daemon.pid)
            for death in range(DEATHS):
                with self.subTest(death=death):
                    live = ready()
                    self.assertEqual(len(live), 1, live)
                    child = live[0].process_id
                    os.kill(child, signal.SIGKILL)
                    # Reaped by the daemon unasked: no zombie is left.
                    wait_until(lambda: not Path(f"/proc/{child}").exists(), f"Runner child {child} to be reaped")
                    routed()
            # (The first count may still hold the first command's closing connection.)
            wait_until(lambda: descriptors(daemon.pid) <= start,
                       f"the daemon's descriptors to come back to {start}")
            listed = runners(sock)
            phases = sorted(runner_pb2.RunnerPhase.Name(r.phase) for r in listed)
            self.assertEqual(phases, ["RUNNER_PHASE_FAILED"] * FAILED_KEPT + ["RUNNER_PHASE_READY"])
            # A failed Runner can still be stopped by hand.
            failed = next(r for r in listed if r.phase == runner_pb2.RUNNER_PHASE_FAILED)
            stopped = run_kiv(["runner", "stop", failed.ref.runner_id], env=box.env, cwd=box.t)
            self.assertEqual(stopped.returncode, 0, stopped.stderr)
            self.assertEqual(len(runners(sock)), FAILED_KEPT)

    def test_a_keyboard_command_whose_runner_dies_names_its_call_and_says_the_runner_ended(self):
        with daemon_on_desktop() as (box, desktop, _, sock, device_id):
            log = box.t / "xev.log"
            with open(log, "wb") as out:
                xev = desktop.spawn("xev", ["xev", "-geometry", "300x200+40+40", "-name", "KIV keys", "-event",
                                            "keyboard"], stdout=out)
            self.addCleanup(lambda: xev.poll() is None and (xev.terminate(), xev.wait()))
            window = str(desktop.wait_for_window("KIV keys"))
            desktop.run(["xdotool", "windowfocus", "--sync", window], check=True)
            # 255 presses 40 ms apart: the Runner dies in the middle.
            typing = subprocess.Popen([kiv_bin(), "--device-id", device_id, "invoke", "input.key", "a", "--count",
                                       "255", "--interval-ms", "40", "--json"], cwd=box.t, env=box.env,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            self.addCleanup(lambda: typing.poll() is None and (typing.kill(), typing.communicate()))
            wait_until(lambda: "KeyPress" in log.read_text(errors="replace"), "the first key press")
            (live,) = [r for r in runners(sock) if r.phase == runner_pb2.RUNNER_PHASE_READY]
            os.kill(live.process_id, signal.SIGKILL)
            out, err = typing.communicate(timeout=120)
            self.assertEqual(typing.returncode, 1, err)
            details = json.loads(out)["failure_details"]
            self.assertEqual(details["code"], "backend", details)
            self.assertTrue(details["message"].startswith(
                "InputService/InputKeyboard failed: Runner capability RPC failed: "), details)
            self.assertIn("the Runner ended", details["message"])


if __name__ == "__main__":
    unittest.main()
