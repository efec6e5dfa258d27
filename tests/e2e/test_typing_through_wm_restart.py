"""Typing while the window manager starts over (`openbox --restart`): for a
moment no window has the keyboard focus (it follows the pointer, then sits
on openbox's own window off the screen). Wherever the pointer rests (over
the bare root, over the window typed into, over another window that takes
the focus), the count the answer gives ("after N of M", or "after N or N+1"
where it cannot know) is what arrived, in order, none twice, and a
character that went into another window is counted there and that window
named. Witnesses: xev (the keys each window got), a sentinel key sent to
each window once the answer came (everything before it was logged)."""

import json
import os
import re
import signal
import subprocess
import unittest

import kivtest
from kivtest import kiv_bin, wait_until
from test_keyboard_line_clients import LineDesktop

TYPED = re.compile(r"after (\d+)(?: or (\d+))? of (\d+) characters were typed")
ELSEWHERE = re.compile(r"1 character went into window (\d+)")
TEXT = "abcdefghijklmnopqrstuvwxyz" * 40
SENTINEL = "<F12>"
# Prints "watching" once it hears of the focus of window argv[1], then
# "unfocused" once the focus has left it. With argv[2], a window that takes
# the focus then: it is given the focus (again whenever it loses it) before
# "unfocused" is printed.
UNFOCUSED = (
    "import sys\n"
    "from Xlib import X, display\n"
    "d = display.Display()\n"
    "window = d.create_resource_object('window', int(sys.argv[1]))\n"
    "window.change_attributes(event_mask=X.FocusChangeMask)\n"
    "taker = d.create_resource_object('window', int(sys.argv[2])) if len(sys.argv) > 2 else None\n"
    "if taker:\n"
    "    taker.change_attributes(event_mask=X.FocusChangeMask)\n"
    "d.sync()\n"
    "print('watching', flush=True)\n"
    "while True:\n"
    "    event = d.next_event()\n"
    "    if event.type == X.FocusOut and event.window == window:\n"
    "        break\n"
    "if taker:\n"
    "    taker.set_input_focus(X.RevertToPointerRoot, X.CurrentTime)\n"
    "    d.sync()\n"
    "print('unfocused', flush=True)\n"
    "while taker:\n"
    "    event = d.next_event()\n"
    "    if event.type == X.FocusOut and event.window == taker:\n"
    "        taker.set_input_focus(X.RevertToPointerRoot, X.CurrentTime)\n"
    "        d.sync()\n")
# Where the pointer rests while the window manager starts over.
ROOT, TARGET, OTHER = "over the root", "over the window typed into", "over another window that takes the focus"


class TypingThroughWindowManagerRestart(LineDesktop, unittest.TestCase):

    def start_logger(self, title, geometry):
        """An xev window that logs its keys; its id and log."""
        type(self).folders += 1
        log = self.root / f"xev{self.folders}.log"
        with open(log, "wb") as out:
            proc = self.desktop.spawn("xev", ["xev", "-geometry", geometry, "-name", title, "-event", "keyboard"],
                                      stdout=out)
        self.addCleanup(lambda: proc.poll() is None and (proc.terminate(), proc.wait()))
        return str(self.desktop.wait_for_window(title)), log, proc

    def logged(self, window, log):
        """The keys `window` got, all of them: a sentinel key sent after the
        answer shows that everything before it has been logged."""
        self.x("xdotool", "key", "--window", window, "F12")
        typed = wait_until(lambda: (lambda t: t if t.endswith(SENTINEL) else None)(self.typed(log)),
                           "the sentinel key in window " + window)
        return typed[:-len(SENTINEL)]

    def type_through_restart(self, rest):
        """Types TEXT, stopped after its first characters arrived while the
        window manager starts over, the pointer resting `rest`; the answer,
        and the keys the window typed into and the other window got."""
        target, log, target_proc = self.start_logger(f"KIV typing through a restart, {rest}", "500x300+100+100")
        other, other_log, other_proc = self.start_logger(f"KIV other window, {rest}", "400x300+700+100")
        self.x("xdotool", "windowactivate", "--sync", target)
        wait_until(lambda: self.x("xdotool", "getwindowfocus").strip() == target, "the focus in the target")
        point = {ROOT: ("1279", "799"), TARGET: ("350", "250"), OTHER: ("900", "250")}[rest]
        self.x("xdotool", "mousemove", *point)
        typist = subprocess.Popen([kiv_bin(), "invoke", "input.typeText", TEXT, "--json"], cwd=self.root,
                                  env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, start_new_session=True)
        self.addCleanup(lambda: kivtest.end_process_group(typist, continued=True))
        # Stopped in the middle of its text while the window manager goes
        # (a stop this short costs it nothing), continued once the focus has
        # left the window (and, over the other window, once that one took it).
        wait_until(lambda: len(self.typed(log)) >= 20 or typist.poll() is not None, "the typist typing")
        os.killpg(typist.pid, signal.SIGSTOP)
        watch = subprocess.Popen(["/usr/bin/python3", "-c", UNFOCUSED, target] + ([other] if rest == OTHER else []),
                                 env=self.desktop.env(), stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (watch.poll() is None and watch.kill(), watch.wait(), watch.stdout.close()))
        self.assertEqual(watch.stdout.readline().strip(), "watching")
        self.x("openbox", "--restart")
        self.assertEqual(watch.stdout.readline().strip(), "unfocused")
        os.killpg(typist.pid, signal.SIGCONT)
        out, err = typist.communicate(timeout=120)
        watch.kill()
        document = json.loads(out)
        typed, got_elsewhere = self.logged(target, log), self.logged(other, other_log)
        for proc in (target_proc, other_proc):
            proc.terminate()
            proc.wait()
        return document, other, typed, got_elsewhere

    def test_the_count_is_what_arrived_wherever_the_pointer_rests(self):
        for rest in (ROOT, TARGET, OTHER):
            with self.subTest(rest=rest):
                document, other, typed, got_elsewhere = self.type_through_restart(rest)
                failure = document.get("failure") or ""
                if document["status"] == "completed":
                    low = high = len(TEXT)
                else:
                    count = TYPED.search(failure)
                    self.assertIsNotNone(count, failure)
                    low = int(count.group(1))
                    high = int(count.group(2) or low)
                    self.assertIn(high - low, (0, 1), failure)
                # What arrived is what the answer counts, in order, none twice.
                self.assertIn(len(typed), range(low, high + 1), f"{typed!r}; {document}")
                self.assertEqual(typed, TEXT[:len(typed)], document)
                elsewhere = ELSEWHERE.search(failure)
                if elsewhere:
                    # The character after those counted went into the other
                    # window, which the answer names.
                    self.assertEqual(elsewhere.group(1), other, document)
                    self.assertEqual(got_elsewhere, TEXT[low], document)
                    self.assertEqual(low, high, document)
                else:
                    self.assertEqual(got_elsewhere, "", document)
                if rest == OTHER:
                    self.assertIsNotNone(elsewhere, document)
                if rest == ROOT:
                    self.assertEqual(low, high, document)

if __name__ == "__main__":
    unittest.main()
