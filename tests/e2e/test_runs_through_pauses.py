"""Runs and the calls on them while something stands still: the client
stopped 35 s (Ctrl-Z) in the middle of its command, the daemon stopped 35 s
(Ctrl-Z of a foreground `kiv serve`, its Runner child with it), a Run
created over REST with a 5 s lease and used by a 13 s call, and a Run
stopped while its call waits for the keyboard. No Run ends while a call on
it runs, a Run that ends stops its call, and every answer matches what the
window got. The rows run at once, each on a desktop and daemon of its own.
Witnesses: xev (the keys the window got), the daemon's REST listing of Runs
(which renews no lease) and /proc."""

import http.client
import json
import os
import re
import signal
import subprocess
import threading
import time
import unittest
from pathlib import Path

from desktop import Desktop
from kivtest import TempDir, base_env, kiv_bin, wait_until
from test_input_through_stops_and_grabs import children_of, state_of
from test_keyboard_turns import line_entries

KEY_PRESS = re.compile(r"KeyPress event, serial \d+, synthetic \w+, window 0x[0-9a-f]+,.*?"
                       r"keycode \d+ \(keysym 0x[0-9a-f]+, (\w+)\)", re.S)
MODIFIERS = {"Shift_L", "Shift_R", "Control_L", "Control_R", "Alt_L", "Super_L", "ISO_Level3_Shift"}
TYPED = re.compile(r"after (\d+) of (\d+) characters were typed")
PAUSE = 35  # how long the client or the daemon stands still, in seconds
RUNNING, FAILED = "RUN_PHASE_RUNNING", "RUN_PHASE_FAILED"


def press(key, count, interval_ms):
    return json.dumps([{"kind": "press", "keys": [key], "count": count, "interval_ms": interval_ms}])


class Row:
    """A desktop with a focused xev window, a daemon on it (in a process
    group of its own, as a shell's job is) with a Unix socket and a loopback
    REST door, and kiv commands that reach the daemon without a display."""

    def __init__(self, root, name):
        self.name = name
        self.root = root / name.replace(" ", "-")
        self.root.mkdir()
        self.commands = 0
        self.processes = []
        self.daemon = None
        self.desktop = Desktop(screen="1024x768x24").start()
        (self.root / "home").mkdir()
        env = base_env(home=self.root / "home")
        env.pop("KIV_ENDPOINT", None)
        env.update(KIV_DISCOVERY_FILE=str(self.root / "none.json"),
                   KIV_CONFIG_PROFILES_FILE=str(self.root / "profiles.json"))
        socket = self.root / "k.sock"
        with open(self.root / "daemon.log", "wb") as log:
            self.daemon = subprocess.Popen(
                [kiv_bin(), "serve", "--listen", f"unix://{socket}", "--listen", "http://127.0.0.1:0",
                 "--no-discovery", "--store-root", str(self.root / "s")],
                cwd=self.root, env=self.desktop.env(env), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                stderr=log, start_new_session=True)
        lines = [self.daemon.stdout.readline().decode() for _ in range(3)]
        ports = [m[1] for m in (re.fullmatch(r"kiv serve: http://127\.0\.0\.1:(\d+)\n", line) for line in lines) if m]
        if not ports:
            raise AssertionError(f"daemon printed {lines!r}: {(self.root / 'daemon.log').read_text()}")
        self.port = int(ports[0])
        self.device_id = (self.root / "s/control/device-id").read_text().strip()
        self.env = dict(env, KIV_ENDPOINT=f"unix://{socket}")
        self.log = self.start_xev()

    def close(self):
        for proc in self.processes:
            if proc.poll() is None:
                proc.kill()
                proc.communicate()
        if self.daemon is not None and self.daemon.poll() is None:
            os.killpg(self.daemon.pid, signal.SIGCONT)
            self.daemon.send_signal(signal.SIGINT)
            try:
                self.daemon.communicate(timeout=60)
            except subprocess.TimeoutExpired:
                os.killpg(self.daemon.pid, signal.SIGKILL)
                self.daemon.communicate()
        self.desktop.stop()

    # -- the daemon's REST door ------------------------------------------------

    def rest(self, method, path, body=None, headers=None):
        door = http.client.HTTPConnection("127.0.0.1", self.port, timeout=120)
        try:
            sent = {"content-type": "application/json"} if body is not None else {}
            sent.update(headers or {})
            door.request(method, path, body=None if body is None else json.dumps(body), headers=sent)
            answer = door.getresponse()
            text = answer.read()
            if answer.status != 200:
                raise AssertionError(f"{method} {path}: {answer.status} {text!r}")
            return json.loads(text)
        finally:
            door.close()

    def create_run(self, lease=None):
        headers = {"kiv-run-lease": str(lease)} if lease else None
        return self.rest("POST", "/apis/kiv/runtime/v1/runs", {}, headers)["run"]["ref"]["runId"]

    def read_run(self, run_id):
        """GetRun, which renews a lease."""
        return self.rest("POST", "/apis/kiv/runtime/v1/runs:get", {"run": {"runId": run_id}})["run"]

    def phases(self):
        """Every Run's phase by ID, from ListRuns, which renews no lease."""
        return {run["ref"]["runId"]: run["phase"] for run in self.rest("GET", "/apis/kiv/runtime/v1/runs").get("runs", [])}

    def stop_run(self, run_id, outcome):
        return self.rest("POST", "/apis/kiv/runtime/v1/runs:stop", {"run": {"runId": run_id}, "outcome": outcome})

    # -- the witness -----------------------------------------------------------

    def x(self, *args):
        return self.desktop.run(list(args), capture_output=True, text=True, check=True, timeout=60).stdout

    def start_xev(self):
        log = self.root / "xev.log"
        title = f"KIV {self.name}"
        with open(log, "wb") as out:
            self.desktop.spawn("xev", ["xev", "-geometry", "500x300+100+100", "-name", title, "-event", "keyboard"],
                               stdout=out)
        window = str(self.desktop.wait_for_window(title))
        self.x("xdotool", "windowactivate", "--sync", window)
        wait_until(lambda: self.x("xdotool", "getwindowfocus").strip() == window, "the focus in " + title)
        return log

    def typed(self):
        """The characters the window got, modifiers left out."""
        names = [name for name in KEY_PRESS.findall(self.log.read_text(errors="replace")) if name not in MODIFIERS]
        return "".join(name if len(name) == 1 else f"<{name}>" for name in names)

    def settled_typed(self):
        """What the window got, once a key of xdotool's own has come after it."""
        self.x("xdotool", "key", "F12")
        text = wait_until(lambda: (lambda t: t if t.endswith("<F12>") else None)(self.typed()), "xdotool's key")
        return text[:-len("<F12>")]

    # -- commands ---------------------------------------------------------------

    def start(self, *words, env=None):
        """kiv WORDS --json in a fresh folder and a process group of its own."""
        self.commands += 1
        folder = self.root / f"c{self.commands}"
        folder.mkdir()
        proc = subprocess.Popen([kiv_bin(), *words, "--json"], cwd=folder, env=env or self.env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                process_group=0)
        self.processes.append(proc)
        return proc

    @staticmethod
    def finished(proc):
        out, err = proc.communicate(timeout=300)
        return proc.returncode, json.loads(out), err.decode()

    def runner_children(self):
        binary = os.path.realpath(kiv_bin())
        return [pid for pid in children_of(self.daemon.pid) if os.path.realpath(f"/proc/{pid}/exe") == binary]


class Renewing(threading.Thread):
    """Reads Runs now and then (as a command that holds them would) until
    stopped."""

    def __init__(self, row, run_ids):
        super().__init__(daemon=True)
        self.row, self.run_ids, self.done = row, run_ids, threading.Event()
        self.start()

    def run(self):
        while not self.done.wait(1):
            for run_id in self.run_ids:
                self.row.read_run(run_id)

    def stop(self):
        self.done.set()
        self.join()


class Watch(threading.Thread):
    """The phases of a Run seen while a command that uses it is alive."""

    def __init__(self, row, run_id, proc):
        super().__init__(daemon=True)
        self.row, self.run_id, self.proc, self.seen = row, run_id, proc, []
        self.start()

    def run(self):
        while self.proc.poll() is None:
            phase = self.row.phases().get(self.run_id)
            if self.proc.poll() is None:  # still alive once the listing was answered
                self.seen.append(phase)
            time.sleep(0.05)


def client_paused(row):
    """A command's implicit Run; the command stopped 35 s from its first key."""
    text = "abcdefghij" * 6
    before = set(row.phases())
    proc = row.start("--device-id", row.device_id, "invoke", "input.typeText", text)
    wait_until(row.typed, "the first key")
    os.killpg(proc.pid, signal.SIGTSTP)
    wait_until(lambda: state_of(proc.pid) == "T", "the command stopped")
    time.sleep(PAUSE)
    os.killpg(proc.pid, signal.SIGCONT)
    returncode, document, err = row.finished(proc)
    implicit = {run_id: phase for run_id, phase in row.phases().items() if run_id not in before}
    return dict(text=text, returncode=returncode, document=document, err=err, implicit=implicit,
                witness=row.settled_typed())


def check_client_paused(test, seen):
    test.assertEqual((seen["returncode"], seen["document"]["status"]), (0, "completed"), seen)
    test.assertEqual(seen["witness"], seen["text"])
    test.assertEqual(len(seen["implicit"]), 1, seen["implicit"])
    (run_id, phase), = seen["implicit"].items()
    ended = f"warning: failed to finalize the selected invoke Run: the implicit Run {run_id} had already ended (failed)"
    # Its lease passes 30 s after the call ended, while the command stands still.
    if phase == FAILED:
        test.assertIn(ended, seen["err"])
        # When, and that the lease lapsed while the command stood still.
        lapsed = re.search(re.escape(ended) + r" at \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC: its 30 s lease lapsed while "
                           r"this process went (\d+) s without renewing it \(was it stopped\?\)", seen["err"])
        test.assertIsNotNone(lapsed, seen["err"])
        test.assertGreaterEqual(int(lapsed.group(1)), PAUSE)
    else:
        test.assertEqual((phase, seen["err"]), ("RUN_PHASE_SUCCEEDED", ""))


def daemon_paused(row):
    """The daemon and its Runner child stopped 35 s from the first key of a
    call on a Run with a 5 s lease; another Run of 5 s, read just before,
    has no call."""
    text = "abcdefghij" * 30
    used, idle = row.create_run(lease=5), row.create_run(lease=5)
    renewing = Renewing(row, [used, idle])
    proc = row.start("--run", used, "invoke", "input.typeText", text)
    watch = Watch(row, used, proc)
    wait_until(row.typed, "the first key")
    renewing.stop()
    row.read_run(idle)
    runners = row.runner_children()
    os.killpg(row.daemon.pid, signal.SIGSTOP)
    for pid in [row.daemon.pid, *runners]:
        wait_until(lambda: state_of(pid) == "T", f"process {pid} stopped")
    time.sleep(PAUSE)
    for pid in runners:  # so that the daemon never finds its Runner still stopped
        os.kill(pid, signal.SIGCONT)
    os.killpg(row.daemon.pid, signal.SIGCONT)
    row.phases()  # the daemon has caught up with what came due while it stood still
    idle_after = row.phases()[idle]
    returncode, document, err = row.finished(proc)
    watch.join()
    wait_until(lambda: row.phases()[idle] == FAILED, "the unread Run's lease to pass")
    wait_until(lambda: row.phases()[used] == FAILED, "the used Run's lease to pass after its call")
    return dict(text=text, returncode=returncode, document=document, err=err, idle_after=idle_after,
                seen=watch.seen, witness=row.settled_typed())


def check_daemon_paused(test, seen):
    test.assertEqual(seen["idle_after"], RUNNING, "the time the daemon stood still counted against a lease")
    test.assertEqual(set(seen["seen"]), {RUNNING}, "a Run ended while a call on it ran")
    witness, text, document = seen["witness"], seen["text"], seen["document"]
    if document["status"] == "completed":
        test.assertEqual((seen["returncode"], witness), (0, text))
    else:
        # Stopped that long, the Runner types no more and says what it typed.
        test.assertEqual(seen["returncode"], 1, seen)
        test.assertTrue(text.startswith(witness), witness)
        typed = TYPED.search(document["failure"])
        test.assertIsNotNone(typed, document["failure"])
        test.assertEqual(int(typed.group(1)), len(witness), document["failure"])


def lease_outlived_by_its_call(row):
    """A Run with a 5 s lease used by a call of 13 s (14 key presses a
    second apart)."""
    run_id = row.create_run(lease=5)
    renewing = Renewing(row, [run_id])
    proc = row.start("--run", run_id, "invoke", "input.keyboard", "--actions", press("a", 14, 1000))
    watch = Watch(row, run_id, proc)
    wait_until(row.typed, "the first key")
    renewing.stop()
    returncode, document, err = row.finished(proc)
    watch.join()
    wait_until(lambda: row.phases()[run_id] == FAILED, "the lease to pass after the call")
    return dict(returncode=returncode, document=document, err=err, seen=watch.seen, witness=row.settled_typed())


def check_lease_outlived_by_its_call(test, seen):
    test.assertEqual((seen["returncode"], seen["document"]["status"]), (0, "completed"), seen)
    test.assertEqual(seen["witness"], "a" * 14)
    test.assertEqual(set(seen["seen"]), {RUNNING}, "the lease ended the Run while its call ran")


def stopped_while_waiting(row):
    """A Run stopped while its call waits for the keyboard behind a typist
    of this desktop that presses a key 40 times, half a second apart."""
    run_id = row.create_run()
    holder = row.start("invoke", "input.keyboard", "--actions", press("a", 40, 500), env=row.desktop.env(row.env))
    wait_until(row.typed, "the holder's first key")
    waiter = row.start("--run", run_id, "invoke", "input.typeText", "zzzz")
    wait_until(lambda: len(line_entries(row.desktop)) == 1, "the routed call waiting for its turn")
    row.stop_run(run_id, "RUN_OUTCOME_CANCELED")
    returncode, document, err = row.finished(waiter)
    holder_typing = holder.poll() is None
    held = row.finished(holder)
    return dict(run_id=run_id, returncode=returncode, document=document, err=err, holder_typing=holder_typing,
                held=held, witness=row.settled_typed())


def check_stopped_while_waiting(test, seen):
    test.assertEqual(seen["returncode"], 1, seen)
    test.assertIn(f"Run {seen['run_id']} ended (canceled) while the call was under way: the Runner's call was "
                  "cancelled, so how far it had got (for typing, how many characters were typed) is unknown",
                  seen["document"]["failure"])
    test.assertTrue(seen["holder_typing"], "the waiting call ended only once the holder's turn was over")
    held_returncode, held, _ = seen["held"]
    test.assertEqual((held_returncode, held["status"]), (0, "completed"))
    test.assertEqual(seen["witness"], "a" * 40)


ROWS = {
    "client paused": (client_paused, check_client_paused),
    "daemon paused": (daemon_paused, check_daemon_paused),
    "lease outlived by its call": (lease_outlived_by_its_call, check_lease_outlived_by_its_call),
    "stopped while waiting": (stopped_while_waiting, check_stopped_while_waiting),
}


class RunsThroughPauses(unittest.TestCase):
    def test_no_run_ends_while_a_call_on_it_runs_and_every_answer_matches_the_window(self):
        tmp = TempDir()
        self.addCleanup(tmp.cleanup)
        root = Path(os.path.realpath(tmp.path))
        outcomes = {}

        def play(name, row_of):
            row = None
            try:
                row = Row(root, name)
                outcomes[name] = ("seen", row_of(row))
            except BaseException as failure:  # reported by the main thread
                outcomes[name] = ("failed", failure)
            finally:
                if row is not None:
                    row.close()

        threads = [threading.Thread(target=play, args=(name, row_of)) for name, (row_of, _) in ROWS.items()]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        for name, (_, check) in ROWS.items():
            with self.subTest(row=name):
                kind, value = outcomes[name]
                if kind == "failed":
                    raise value
                check(self, value)


if __name__ == "__main__":
    unittest.main()
