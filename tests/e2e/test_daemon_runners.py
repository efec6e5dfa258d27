"""Runners whose child dies or stops, and commands that die, against a real
`kiv serve` on a private desktop: each dead child is reaped and its
descriptors freed at once, the next routed call gets a new Runner, and the
failed ones stay listed up to a bound; a keyboard command whose Runner dies
says so; calls cut by a kill at any moment all say the Runner ended; a
stopped Runner is found out, ended and replaced; the implicit Run of a
killed command ends. Witnessed by the kernel (the child's /proc entry and
state, the daemon's descriptor table), python3-grpcio listing the Runners
and Runs and calling through the daemon, and xev."""

import json
import os
import signal
import subprocess
import sys
import threading
import time
import unittest
from pathlib import Path

import grpc

from kivtest import kiv_bin, run_kiv, wait_until
from test_daemon_launch import call, daemon_on_desktop

from kiv.api.daemon.v1 import run_pb2, runner_pb2
from kiv.api.driver.v1 import capture_pb2

DEATHS = 40
FAILED_KEPT = 32


def runners(socket_path):
    return list(call(socket_path, "/kiv.api.daemon.v1.RunnerService/ListRunners", runner_pb2.ListRunnersRequest(),
                     runner_pb2.ListRunnersResponse).runners)


def runs(socket_path):
    return list(call(socket_path, "/kiv.api.daemon.v1.RunService/ListRuns", run_pb2.ListRunsRequest(),
                     run_pb2.ListRunsResponse).runs)


def ready(socket_path):
    return [r for r in runners(socket_path) if r.phase == runner_pb2.RUNNER_PHASE_READY]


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

            routed()
            start = descriptors(daemon.pid)
            for death in range(DEATHS):
                with self.subTest(death=death):
                    live = ready(sock)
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


    def test_calls_cut_by_runner_kills_at_any_moment_all_say_the_runner_ended(self):
        with daemon_on_desktop() as (_, _, _, sock, device_id):
            run = call(sock, "/kiv.api.daemon.v1.RunService/CreateRun",
                       run_pb2.CreateRunRequest(devices=[{"device_id": device_id}]), run_pb2.CreateRunResponse).run
            route = [("kiv-runner-class", "kiv.core.local"), ("kiv-device-id", device_id),
                     ("kiv-run-id", run.ref.run_id)]
            done, failures, stop = [0], [], threading.Event()

            def capture_again_and_again():
                # Captures are long answers: a kill lands before, in and after their head.
                with grpc.insecure_channel("unix://" + str(sock)) as channel:
                    capture = channel.unary_unary("/kiv.api.driver.v1.CaptureService/CaptureDisplay",
                                                  request_serializer=capture_pb2.CaptureDisplayRequest.SerializeToString,
                                                  response_deserializer=lambda data: len(data))
                    while not stop.is_set():
                        try:
                            capture(capture_pb2.CaptureDisplayRequest(), metadata=route, timeout=120)
                        except grpc.RpcError as error:
                            failures.append((error.code(), error.details()))
                        done[0] += 1

            callers = [threading.Thread(target=capture_again_and_again) for _ in range(3)]
            for caller in callers:
                caller.start()
            try:
                for kill in range(KILLS_IN_FLIGHT):
                    before = done[0]
                    # A Runner at work: a call answered since the last kill, another in flight.
                    (live,) = wait_until(lambda: done[0] > before and [r for r in ready(sock)
                                                                         if r.active_operations > 0],
                                         f"calls in flight on a Runner (kill {kill})", timeout=120)
                    os.kill(live.process_id, signal.SIGKILL)
                    wait_until(lambda: not Path(f"/proc/{live.process_id}").exists(), "the killed child reaped")
            finally:
                stop.set()
                for caller in callers:
                    caller.join(timeout=300)
            self.assertTrue(failures, "no call was cut")
            for code, details in failures:
                self.assertEqual(code, grpc.StatusCode.UNAVAILABLE, details)
                self.assertTrue(details.startswith("Runner transport failed: the Runner ended ("), details)

    def test_a_stopped_runner_is_found_out_ended_and_replaced(self):
        with daemon_on_desktop() as (box, _, _, sock, device_id):
            def listed():
                started = time.monotonic()
                result = run_kiv(["--device-id", device_id, "invoke", "display.list", "--json"], env=box.env,
                                 cwd=box.t, timeout=STOPPED_RUNNER_BOUND)
                return result, time.monotonic() - started

            first, _ = listed()
            self.assertEqual(first.returncode, 0, first.stderr)
            (live,) = ready(sock)
            os.kill(live.process_id, signal.SIGSTOP)
            self.addCleanup(lambda: Path(f"/proc/{live.process_id}").exists() and os.kill(live.process_id,
                                                                                       signal.SIGCONT))
            stopped, took = listed()
            print(f"\n  display.list with the Runner stopped ended after {took:.1f} s", file=sys.stderr)
            if stopped.returncode != 0:
                message = json.loads(stopped.stdout)["failure_details"]["message"]
                self.assertIn("the Runner ended (it stopped answering: its process was stopped", message)
            # Killed and reaped, and listed as failed.
            wait_until(lambda: not Path(f"/proc/{live.process_id}").exists(), "the stopped child killed")
            phases = {r.ref.runner_id: r.phase for r in runners(sock)}
            self.assertEqual(phases[live.ref.runner_id], runner_pb2.RUNNER_PHASE_FAILED)
            after, _ = listed()
            self.assertEqual(after.returncode, 0, after.stderr)

    def test_the_implicit_run_of_a_killed_command_ends_as_failed(self):
        with daemon_on_desktop() as (box, _, _, sock, device_id):
            waiting = subprocess.Popen([kiv_bin(), "--device-id", device_id, "invoke", "screen.waitForText",
                                        "text that is never shown"], cwd=box.t, env=box.env,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.addCleanup(lambda: waiting.poll() is None and (waiting.kill(), waiting.wait()))
            # Its Run is there and a call of it reached the Runner.
            (implicit,) = wait_until(lambda: [r for r in runs(sock) if r.phase == run_pb2.RUN_PHASE_RUNNING],
                                     "the command's implicit Run")
            wait_until(lambda: [r for r in ready(sock) if r.active_operations > 0], "the command's routed call")
            waiting.kill()
            waiting.wait()

            def phase():
                return {r.ref.run_id: r for r in runs(sock)}[implicit.ref.run_id].phase

            self.assertEqual(phase(), run_pb2.RUN_PHASE_RUNNING, "the command was killed before it ended its Run")
            started = time.monotonic()
            wait_until(lambda: phase() != run_pb2.RUN_PHASE_RUNNING, "the implicit Run ended", timeout=90)
            print(f"\n  the killed command's Run ended after {time.monotonic() - started:.1f} s", file=sys.stderr)
            self.assertEqual(phase(), run_pb2.RUN_PHASE_FAILED)


# Kills with captures in flight, and how long a command may wait on a stopped Runner before it counts as hung.
KILLS_IN_FLIGHT = 30
STOPPED_RUNNER_BOUND = 15


if __name__ == "__main__":
    unittest.main()
