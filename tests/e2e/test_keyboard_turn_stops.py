"""Typists stopped around their keyboard turn (SIGSTOP, and SIGTSTP as Ctrl-Z
sends it), in-process and in an MCP server: one stopped the moment it takes
the turn and continued while the next typist types touches neither keys nor
the keyboard map, so that typist's text, of characters typed on borrowed
keycodes, arrives exactly; a waiter stopped long enough to lose its place in
line types nothing once continued and says so. Trials run side by side, each
table cell on a desktop of its own. Witnesses: xev (the keys the focused
window got, in order), the line of waiters on the root window (python-xlib),
/proc (a process's state), and a holder of the turn made with Xlib
(support/keyboard_holder.py)."""

import json
import os
import re
import signal
import subprocess
import sys
import unittest
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from desktop import Desktop
from kivtest import TempDir, base_env, end_process_group, kiv_bin, wait_until
from test_keyboard_turn_limits import Lines
from test_keyboard_turns import KEY_PRESS, LINE_ENTRIES, MODIFIERS
from turn_stopper import state_of
from x_proxy import XProxy

SUPPORT = Path(__file__).resolve().parents[1] / "support"
LIMIT = 120
# How xev names the characters these tests type that are not plain letters.
KEYSYM_NAMES = {"é": "eacute", "ж": "U0436", "λ": "U03BB"}
TYPED = re.compile(r"after (\d+) of (\d+) characters were typed")
XKB_OPCODE = ("from Xlib import display\n"
              "print(display.Display().query_extension('XKEYBOARD').major_opcode)\n")
XKB_GET_MAP = 8
INTERN_ATOM = 16
# How the atom naming a typist's process space begins (the records of its
# borrowed keycodes carry it).
PID_SPACE = b"_KIV_PID_SPACE "


def as_typed(text):
    """`text` as xev's key names show it (see Stage.typed)."""
    return "".join(f"<{KEYSYM_NAMES[c]}>" if c in KEYSYM_NAMES else c for c in text)


class Typist:
    """One keyboard command, typed by `kiv invoke` or by a `kiv mcp serve` of
    its own; either is a job of its own process group, as a shell starts
    it (so that SIGTSTP stops it)."""

    def __init__(self, stage, road, command, text, display=None):
        self.road = road
        folder = stage.folder()
        env = dict(stage.env, DISPLAY=display) if display else stage.env
        if road == "in-process":
            args = [kiv_bin(), "invoke", command, text, "--json"]
        else:
            args = [kiv_bin(), "mcp", "serve"]
        self.proc = subprocess.Popen(args, cwd=folder, env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, process_group=0)
        stage.cleanups.append(self.end)
        self.err = Lines(self.proc.stderr)
        if road == "mcp":
            self.out = Lines(self.proc.stdout)
            self.send({"jsonrpc": "2.0", "id": "init", "method": "initialize",
                       "params": {"protocolVersion": "2024-11-05", "capabilities": {},
                                  "clientInfo": {"name": "t", "version": "0"}}},
                      {"jsonrpc": "2.0", "method": "notifications/initialized"})
            self.answer("init")
            self.send({"jsonrpc": "2.0", "id": 1, "method": "tools/call",
                       "params": {"name": "invoke", "arguments": {"command_id": command,
                                                                   "inputs": {"text": text}}}})
        else:
            self.proc.stdin.close()

    @property
    def pid(self):
        return self.proc.pid

    def send(self, *messages):
        self.proc.stdin.write("".join(json.dumps(m) + "\n" for m in messages).encode())
        self.proc.stdin.flush()

    def answer(self, request_id):
        def found():
            for line in self.out.lines:
                message = json.loads(line)
                if message.get("id") == request_id:
                    return message
            return None
        return wait_until(found, f"the MCP answer to {request_id}", timeout=LIMIT)

    def outcome(self):
        """The command's status and failure text (None when it completed)."""
        if self.road == "mcp":
            document = self.answer(1)["result"]["structuredContent"]
        else:
            out = self.proc.stdout.read()
            self.proc.wait(timeout=LIMIT)
            document = json.loads(out)
        return document["status"], document.get("failure")

    def end(self):
        end_process_group(self.proc, continued=True)


class Stage:
    """A private desktop with a focused xev window as witness."""

    def __init__(self, root):
        self.root = root
        self.cleanups = []
        self.folders = 0
        self.desktop = Desktop(screen="1024x768x24").start()
        (root / "home").mkdir(parents=True)
        self.env = self.desktop.env(base_env(home=root / "home"))
        self.log = root / "xev.log"
        with open(self.log, "wb") as out:
            self.desktop.spawn("xev", ["xev", "-geometry", "500x300+100+100", "-name", "KIV witness", "-event",
                                       "keyboard"], stdout=out)
        self.xkb_opcode = int(self.x("/usr/bin/python3", "-c", XKB_OPCODE))
        window = str(self.desktop.wait_for_window("KIV witness"))
        self.x("xdotool", "windowactivate", "--sync", window)
        wait_until(lambda: self.x("xdotool", "getwindowfocus").strip() == window, "the focus in the witness")

    def close(self):
        for cleanup in reversed(self.cleanups):
            cleanup()
        self.desktop.stop()

    def folder(self):
        self.folders += 1
        path = self.root / f"w{self.folders}"
        path.mkdir()
        return path

    def x(self, *args):
        return self.desktop.run(list(args), capture_output=True, text=True, check=True, timeout=60).stdout

    def typed(self):
        """The keys the window got pressed, modifiers left out, as text."""
        names = [name for _, name in KEY_PRESS.findall(self.log.read_text(errors="replace")) if name not in MODIFIERS]
        return "".join(name if len(name) == 1 else f"<{name}>" for name in names)

    def settled_typed(self):
        """What the window got, once a key of xdotool's own has come after it."""
        self.x("xdotool", "key", "F12")
        text = wait_until(lambda: (lambda t: t if t.endswith("<F12>") else None)(self.typed()), "xdotool's key")
        self.log.write_bytes(b"")  # the next trial starts with an empty witness
        return text[:-len("<F12>")]

    def queued(self):
        """The entries of the keyboard's line, first come first."""
        return self.x("/usr/bin/python3", "-c", LINE_ENTRIES).split()

    def holder(self):
        """An Xlib client holding the keyboard's turn until its input closes."""
        proc = subprocess.Popen([sys.executable, str(SUPPORT / "keyboard_holder.py"), "kiv test holder"],
                                env=self.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE)

        def end():
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            proc.stdin.close()
            proc.stdout.close()
        self.cleanups.append(end)
        line = proc.stdout.readline().decode()
        assert line.startswith("holding "), line
        return proc

    def stop_on_turn(self, pid, sig):
        """Stops process `pid` with `sig` as soon as it takes the turn; the
        watcher, which prints "stopped" then."""
        proc = subprocess.Popen([sys.executable, str(SUPPORT / "stop_on_turn.py"), str(pid), sig.name],
                                env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)

        def end():
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            proc.stdout.close()
        self.cleanups.append(end)
        assert proc.stdout.readline().strip() == "watching"
        return proc

    def typist(self, road, text, command="input.typeText", display=None):
        return Typist(self, road, command, text, display)

    def keyboard_map_read(self, request, order):
        """Whether an X request is a read of the keyboard map (XkbGetMap)."""
        return request[0] == self.xkb_opcode and request[1] == XKB_GET_MAP

    @staticmethod
    def pid_space_lookup(request, order):
        """Whether an X request interns the atom naming a process space."""
        return request[0] == INTERN_ATOM and request[8:8 + len(PID_SPACE)] == PID_SPACE


class KeyboardTurnStops(unittest.TestCase):
    def setUp(self):
        self.tmp = TempDir()
        self.addCleanup(self.tmp.cleanup)
        self.root = Path(os.path.realpath(self.tmp.path))

    def on_stages(self, cells, points, stages_per_cell, trial):
        """Runs `trial(stage, cell, point)` for each of `points` in turn on
        each of `stages_per_cell` desktops of each cell, all desktops side
        by side; the trials' answers by cell."""
        jobs = [(cell, n) for cell in cells for n in range(stages_per_cell)]

        def run(job):
            cell, n = job
            stage = Stage(self.root / f"{cells.index(cell)}-{n}")
            try:
                return cell, [trial(stage, cell, point) for point in points]
            finally:
                stage.close()

        found = {}
        with ThreadPoolExecutor(max_workers=len(jobs)) as pool:
            for cell, answers in pool.map(run, jobs):
                found.setdefault(cell, []).extend(answers)
        return found

    # -- a typist stopped as it takes the turn -------------------------------------------

    def test_a_typist_stopped_as_it_takes_the_turn_touches_nothing_once_continued(self):
        """A holder lets go with two typists in line, both of texts needing
        borrowed keycodes; the first is stopped once it has the turn: the
        moment it takes it, as it first reads the keyboard map (after it
        looked whether the turn is still its own, before it borrows keycodes;
        a proxy of its X connection shows that moment), or as it first asks
        the server for the atom naming its process space, which the record
        of a borrowed keycode carries. The second takes the
        turn over after 10 s and types, and the stopped one is continued as
        soon as the second's first key has arrived. The second's text
        arrives exactly, after whatever the stopped one had typed before its
        stop (its own count), and the stopped one says it lost its turn while
        it was stopped."""
        stopped_text, next_text = "ijklmnoж" * 12, "qrstuvwλ" * 12

        def trial(stage, cell, point):
            sig, road = cell
            holder = stage.holder()
            hold = {"map read": stage.keyboard_map_read, "space lookup": stage.pid_space_lookup}.get(point)
            proxy = XProxy(stage.desktop.display, hold=hold) if hold else None
            if proxy:
                stage.cleanups.append(proxy.close)
            stopped = stage.typist(road, stopped_text, display=proxy.display if proxy else None)
            wait_until(lambda: len(stage.queued()) == 1, "the first typist in line")
            watcher = stage.stop_on_turn(stopped.pid, sig) if not proxy else None
            following = stage.typist(road, next_text)
            wait_until(lambda: len(stage.queued()) == 2, "the second typist in line")
            holder.stdin.close()
            if proxy:
                self.assertTrue(proxy.held.wait(LIMIT), f"no {point}")
                os.killpg(stopped.pid, sig)
                wait_until(lambda: state_of(stopped.pid) == "T", "the typist stopped")
                proxy.release()
            else:
                self.assertEqual(watcher.stdout.readline().strip(), "stopped")
            # Continued while the second types.
            wait_until(lambda: "q" in stage.typed(), "the second typist's first key", timeout=LIMIT)
            os.killpg(stopped.pid, signal.SIGCONT)
            answers = following.outcome(), stopped.outcome()
            display = proxy.display if proxy else stage.desktop.display
            return point, answers, stage.settled_typed(), display

        cells = [(sig, road) for sig in (signal.SIGSTOP, signal.SIGTSTP) for road in ("in-process", "mcp")]
        # The moment of the take is a random point of the typist's first steps
        # (the fault came there about once in 48 trials); its first keyboard map
        # read is one point where it came every time; its first lookup of its
        # process space, on the way to borrowing, another.
        found = self.on_stages(cells, ["map read", "take", "take", "map read", "space lookup"], 1, trial)
        for cell, trials in found.items():
            for point, (following, stopped), typed, display in trials:
                with self.subTest(signal=cell[0].name, road=cell[1], point=point):
                    status, failure = stopped
                    count = TYPED.search(failure or "")
                    before = stopped_text[:int(count.group(1))] if count else ""
                    self.assertEqual(typed, as_typed(before + next_text))
                    self.assertEqual(following, ("completed", None))
                    self.assertEqual(status, "failed")
                    self.assertIn(f"this process lost the keyboard's turn on X display {display} while it "
                                  "was stopped", failure)

    # -- a waiter stopped until it lost its place ---------------------------------------------

    def test_a_waiter_stopped_until_it_lost_its_place_types_nothing_once_continued(self):
        """A holder keeps the turn; a waiter is stopped, the one behind it
        sends it to the end of the line after 10 s, the holder lets go and
        the one behind types. The stopped one, continued, types nothing and
        fails saying it lost its place in line while it was stopped."""
        def trial(stage, cell, _):
            road, command = cell
            holder = stage.holder()
            stopped = stage.typist(road, "stopped", command)
            first = wait_until(lambda: (lambda q: q[0] if len(q) == 1 else None)(stage.queued()), "a waiter")
            following = stage.typist(road, "behind", command)
            wait_until(lambda: len(stage.queued()) == 2, "a second waiter")
            os.killpg(stopped.pid, signal.SIGSTOP)
            wait_until(lambda: state_of(stopped.pid) == "T", "the waiter stopped")
            # The waiter behind sends it to the end of the line.
            wait_until(lambda: stage.queued()[-1:] == [first], "the stopped waiter at the end of the line",
                       timeout=LIMIT)
            holder.stdin.close()
            answered = following.outcome()
            os.killpg(stopped.pid, signal.SIGCONT)
            return (answered, stopped.outcome()), stage.settled_typed(), stage.desktop.display

        cells = [(road, command) for road in ("in-process", "mcp") for command in ("input.typeText",
                                                                                   "input.pasteText")]
        found = self.on_stages(cells, ["wait"], 1, trial)
        for cell, trials in found.items():
            for (following, stopped), typed, display in trials:
                with self.subTest(road=cell[0], command=cell[1]):
                    self.assertEqual(following, ("completed", None))
                    self.assertEqual(stopped[0], "failed")
                    # Whether its stop was measured before it saw itself sent
                    # back decides the reason it gives; either way it lost
                    # its place and typed nothing.
                    self.assertRegex(stopped[1], f"this process lost its place in line for the keyboard on X "
                                                 f"display {re.escape(display)}( while it was stopped|: the typist "
                                                 f"behind it sent it to the end of the line)")
                    # A paste presses Control and V.
                    self.assertEqual(typed, "behind" if cell[1] == "input.typeText" else "v")


if __name__ == "__main__":
    unittest.main()
