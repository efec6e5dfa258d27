"""Input while the processes that type are stopped and the X server is held
by another client, as on a real desktop (Ctrl-Z in a terminal, a screen
locker or a stuck client grabbing the server): a typist stopped in the
middle of its text never freezes the display; a server grab longer than a
call's limit leaves the next calls of the same MCP server and of the same
Runner child working; a typing failure counts what the window got; a long
stop ends typing saying so; keys with no window focused are refused.
Witnesses: xev (the keys the window got), xdotool, python-xlib."""

import json
import os
import re
import signal
import subprocess
import sys
import time
import unittest
from pathlib import Path

from kivtest import kiv_bin, wait_until
from native_probe import probe_path
from test_mcp import Server, call
from test_routed_screen import start_daemon, stop_daemon

SUPPORT = Path(__file__).resolve().parents[1] / "support"
KEY_PRESS = re.compile(r"KeyPress event, serial \d+, synthetic \w+, window 0x[0-9a-f]+,.*?"
                       r"keycode \d+ \(keysym 0x[0-9a-f]+, (\w+)\)", re.S)
MODIFIERS = {"Shift_L", "Shift_R", "Control_L", "Control_R", "Alt_L", "Super_L", "ISO_Level3_Shift"}
TYPED = re.compile(r"after (\d+) of (\d+) characters were typed")
# Longer than a call's limit on the X server (10 s).
LONG_GRAB = 12
# Sets the input focus to None: X then drops every key.
FOCUS_NONE = (
    "from Xlib import X, display\n"
    "d = display.Display()\n"
    "d.set_input_focus(X.NONE, X.RevertToNone, X.CurrentTime)\n"
    "d.sync()\n")


def state_of(pid):
    """The state letter of a process ("T" stopped), None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError):
        return None


def children_of(parent):
    found = set()
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    if int(stat.read().rsplit(")", 1)[1].split()[1]) == parent:
                        found.add(int(entry))
            except (OSError, ValueError):
                pass
    return found


class DaemonDesktop(unittest.TestCase):
    """A daemon and its Run on a private desktop, and the witnesses."""
    window_manager = True

    @classmethod
    def setUpClass(cls):
        start_daemon(cls, window_manager=cls.window_manager)
        cls.env = cls.desktop.env(cls.env)

    @classmethod
    def tearDownClass(cls):
        stop_daemon(cls)

    # -- witnesses and helpers ---------------------------------------------------

    def x(self, *args, timeout=60):
        return self.desktop.run(list(args), capture_output=True, text=True, check=True, timeout=timeout).stdout

    def folder(self):
        type(self).folders += 1
        path = self.root / f"w{self.folders}"
        path.mkdir()
        return path

    def start_xev(self, title):
        """An xev window with the focus; the path of its log."""
        log = self.folder() / "xev.log"
        with open(log, "wb") as out:
            proc = self.desktop.spawn("xev", ["xev", "-geometry", "500x300+100+100", "-name", title, "-event",
                                              "keyboard"], stdout=out)
        self.addCleanup(lambda: proc.poll() is None and (proc.terminate(), proc.wait()))
        window = str(self.desktop.wait_for_window(title))
        self.x("xdotool", "windowactivate", "--sync", window)
        wait_until(lambda: self.x("xdotool", "getwindowfocus").strip() == window, "the focus in " + title)
        return log

    def typed(self, log):
        """The characters the window got, modifiers left out."""
        names = [name for name in KEY_PRESS.findall(log.read_text(errors="replace")) if name not in MODIFIERS]
        return "".join(name if len(name) == 1 else f"<{name}>" for name in names)

    def settled_typed(self, log):
        """What the window got, once a key of xdotool's own has come after it."""
        self.x("xdotool", "key", "F12")
        text = wait_until(lambda: (lambda t: t if t.endswith("<F12>") else None)(self.typed(log)), "xdotool's key")
        return text[:-len("<F12>")]

    def start(self, words, routed=False):
        """kiv invoke WORDS, in a process group of its own as a shell's job
        is (so that SIGTSTP stops it)."""
        prefix = ["--run", self.run_id] if routed else []
        proc = subprocess.Popen([kiv_bin(), *prefix, "invoke", *words, "--json"], cwd=self.folder(), env=self.env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                process_group=0)
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        return proc

    def finished(self, proc, timeout=300):
        out, err = proc.communicate(timeout=timeout)
        return proc.returncode, json.loads(out), err

    def invoke(self, *words, routed=False):
        return self.finished(self.start(list(words), routed))

    def grab_server(self, seconds):
        """Another client's grab of the server for `seconds`; its process."""
        grabber = subprocess.Popen([sys.executable, str(SUPPORT / "xlib_client.py"), "grab", str(seconds)],
                                   env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: grabber.poll() is None and (grabber.kill(), grabber.wait()))
        self.assertEqual(grabber.stdout.readline().strip(), "grabbed")
        return grabber

    def runner_child(self):
        """The one kiv Runner child of the daemon (the test's Run's)."""
        binary = os.path.realpath(kiv_bin())
        found = [pid for pid in children_of(self.daemon.pid) if os.path.realpath(f"/proc/{pid}/exe") == binary]
        self.assertEqual(len(found), 1, found)
        return found[0]

    def stop(self, pid, sig):
        os.kill(pid, sig)
        wait_until(lambda: state_of(pid) in ("T", None), f"process {pid} stopped")

    def pointer(self):
        found = re.match(r"x:(\d+) y:(\d+)", self.x("xdotool", "getmouselocation"))
        return int(found.group(1)), int(found.group(2))


class StopsAndGrabs(DaemonDesktop):
    # -- a stopped typist --------------------------------------------------------

    def test_a_stopped_typist_never_freezes_the_display(self):
        """Stopped in the middle of its text, again and again (SIGSTOP and
        SIGTSTP, the typist itself or the daemon's Runner child that types
        for it, and a typist with no pause between its characters), the X
        server answers another client at once every time; a short stop only
        delays the text, which arrives whole."""
        roads = [("in-process", 30, "abcdefghijklmnopqrstuvwxyz" * 60)]
        if probe_path():
            roads.append(("no pause", 30, "abcdefghijklmnopqrstuvwxyz" * 600))
        roads.append(("routed", 15, "abcdefghijklmnopqrstuvwxyz" * 60))  # last: a Runner outlives its caller
        for road, stops, text in roads:
            with self.subTest(road=road):
                log = self.start_xev(f"KIV stopped typist {road}")
                if road == "no pause":
                    request = json.dumps({"text": text, "inter_char_delay_ms": 0})
                    proc = subprocess.Popen([probe_path(), "type_text_foreground", request], env=self.env,
                                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, process_group=0)
                else:
                    proc = self.start(["input.typeText", text], routed=road == "routed")
                try:
                    self.stop_again_and_again(proc, road, stops, log)
                    out, err = proc.communicate(timeout=300)
                finally:
                    if proc.poll() is None:  # no typist left to type into the next road's window
                        proc.kill()
                        proc.communicate()
                self.assertEqual(proc.returncode, 0, err)
                if road == "no pause":
                    self.assertEqual(json.loads(out), {"ok": True})
                else:
                    self.assertEqual(json.loads(out)["status"], "completed", out)
                self.assertEqual(self.settled_typed(log), text)

    def stop_again_and_again(self, proc, road, stops, log):
        """Stops the typist `stops` times in the middle of its text, each time
        once keys came since the last stop; the server answers another client
        within a second each time."""
        wait_until(lambda: self.typed(log), "the first key")
        seen = 0
        for index in range(stops):
            seen = wait_until(lambda: (lambda n: n if n > seen else None)(log.stat().st_size), "the typist typing on")
            self.assertIsNone(proc.poll(), "the text ended before the stops did")
            # Ctrl-Z (SIGTSTP) for a typist a shell started; the daemon's
            # child is stopped with SIGSTOP.
            if road == "routed":
                typist, sig = self.runner_child(), signal.SIGSTOP
            else:
                typist, sig = proc.pid, signal.SIGTSTP if index % 3 == 2 else signal.SIGSTOP
            self.stop(typist, sig)
            try:
                answered = subprocess.run(["xdotool", "getmouselocation"], env=self.env, capture_output=True, timeout=1)
                self.assertEqual(answered.returncode, 0, answered.stderr)
            except subprocess.TimeoutExpired:
                self.fail(f"the X server did not answer within a second of stop {index + 1}")
            finally:
                os.kill(typist, signal.SIGCONT)

    def test_a_long_stop_ends_typing_and_the_count_is_what_the_window_got(self):
        """Stopped longer than the X server's call limit, a typist that is
        continued does not blame the server: it types no more, and says it
        was stopped and how much was typed, exactly what the window got."""
        text = "abcdefghij" * 60
        log = self.start_xev("KIV long stop")
        proc = self.start(["input.typeText", text])
        wait_until(lambda: len(self.typed(log)) >= 20, "the typist typing")
        self.stop(proc.pid, signal.SIGSTOP)
        stopped_at = time.monotonic()
        # The server answers others meanwhile; the stop lasts longer than the
        # call's limit.
        self.assertEqual(subprocess.run(["xdotool", "getmouselocation"], env=self.env, capture_output=True,
                                        timeout=10).returncode, 0)
        time.sleep(max(0.0, 11 - (time.monotonic() - stopped_at)))
        os.kill(proc.pid, signal.SIGCONT)
        returncode, document, err = self.finished(proc)
        self.assertEqual(returncode, 1, err)
        failure = document["failure"]
        # It lost its turn by the stop; the focus has nothing to do with it.
        self.assertRegex(failure, rf"this process lost the keyboard's turn on X display "
                                  rf"{re.escape(self.desktop.display)} while it was stopped for \d+ ms after \d+ of "
                                  rf"600 characters were typed; recovery=type the rest again$")
        self.assertNotIn("did not answer", failure)
        typed = int(TYPED.search(failure).group(1))
        # The characters typed are the presses of the failed action.
        self.assertTrue(failure.startswith(f"keyboard action 0 failed after 0 complete actions and {typed} presses: "),
                        failure)
        self.assertEqual(self.settled_typed(log), text[:typed])

    # -- a server held by another client ---------------------------------------------

    def test_a_typing_failure_after_a_long_grab_counts_what_the_window_got(self):
        text = "abcdefghij" * 60
        for road in ("in-process", "routed"):
            with self.subTest(road=road):
                log = self.start_xev(f"KIV grabbed typist {road}")
                proc = self.start(["input.typeText", text], routed=road == "routed")
                wait_until(lambda: len(self.typed(log)) >= 20, "the typist typing")
                grabber = self.grab_server(LONG_GRAB)
                returncode, document, err = self.finished(proc)
                self.assertEqual(returncode, 1, err)
                failure = document["failure"]
                self.assertIn(f"X display {self.desktop.display} did not answer within 10000 ms", failure)
                typed = int(TYPED.search(failure).group(1))
                # Routed, it stands in the Runner's status.
                self.assertIn(f"keyboard action 0 failed after 0 complete actions and {typed} presses: ", failure)
                grabber.wait(timeout=60)
                grabber.stdout.close()
                self.assertEqual(self.settled_typed(log), text[:typed])

    def test_a_long_grab_during_a_call_leaves_the_next_calls_working(self):
        """A call of an MCP server and one of the Run's Runner child meet a
        grab longer than their limit and fail; once the grab is over, the
        next input calls of the same MCP server and the same Runner child
        move the pointer, and the MCP server's permissions are whole."""
        server = Server(self, self.folder())
        server.start()
        # Connections that have asked for no extension of the server yet.
        server.send(call(1, {"command_id": "display.list"}))
        self.assertEqual(server.answer(1)["result"]["structuredContent"]["status"], "completed")
        self.assertEqual(self.invoke("display.list", routed=True)[1]["status"], "completed")
        runner = self.runner_child()

        grabber = self.grab_server(LONG_GRAB)
        server.send(call(2, {"command_id": "input.moveMouse", "inputs": {"x": "11", "y": "12"}}))
        routed = self.start(["input.moveMouse", "13", "14"], routed=True)
        for failure in (server.answer(2, timeout=60)["result"]["structuredContent"]["failure"],
                        self.finished(routed)[1]["failure"]):
            self.assertIn(f"X display {self.desktop.display} did not answer within 10000 ms", failure)
        grabber.wait(timeout=60)
        grabber.stdout.close()

        server.send(call(3, {"command_id": "input.moveMouse", "inputs": {"x": "21", "y": "22"}}))
        self.assertEqual(server.answer(3)["result"]["structuredContent"]["status"], "completed")
        self.assertEqual(self.pointer(), (21, 22))
        server.send(call(4, {"command_id": "app.probePermissions"}))
        probed = server.answer(4)["result"]["structuredContent"]
        self.assertEqual(probed["result"]["accessibility"], "granted", probed)
        returncode, document, err = self.invoke("input.moveMouse", "23", "24", routed=True)
        self.assertEqual((returncode, document["status"]), (0, "completed"), (document, err))
        self.assertEqual(self.pointer(), (23, 24))
        self.assertEqual(self.runner_child(), runner)



class KilledRunner(DaemonDesktop):
    """A daemon of its own: its Run's Runner is killed."""

    def test_a_routed_text_whose_runner_is_killed_midway_says_its_count_is_unknown(self):
        log = self.start_xev("KIV killed runner")
        self.assertEqual(self.invoke("display.list", routed=True)[1]["status"], "completed")
        runner = self.runner_child()
        proc = self.start(["input.typeText", "abcdefghij" * 60], routed=True)
        wait_until(lambda: len(self.typed(log)) >= 20, "the Runner typing")
        os.kill(runner, signal.SIGKILL)
        returncode, document, err = self.finished(proc)
        self.assertEqual(returncode, 1, err)
        failure = document["failure"]
        self.assertIn("the Runner ended", failure)
        # The Runner says how far it got only with its answer, which never came.
        self.assertTrue(failure.endswith("; how many of its characters the Runner had typed is unknown: it did not "
                                         "say before the call failed"), failure)
        self.assertIsNone(TYPED.search(failure), failure)


class NoFocus(DaemonDesktop):
    """Without a window manager, which would give the focus to a window of
    its own."""
    window_manager = False

    def test_keys_with_no_window_focused_are_refused(self):
        self.desktop.run(["/usr/bin/python3", "-c", FOCUS_NONE], check=True, timeout=60)
        message = f"no window has the keyboard focus on X display {self.desktop.display}: X drops every key"
        for words in (["input.typeText", "abc"], ["input.key", "return"]):
            for routed in (False, True):
                with self.subTest(words=words, routed=routed):
                    returncode, document, err = self.invoke(*words, routed=routed)
                    self.assertEqual(returncode, 1, err)
                    self.assertIn(message, document["failure"])


if __name__ == "__main__":
    unittest.main()
