"""Typing while the window manager starts over (`openbox --restart`): for a
moment no window has the keyboard focus (it follows the pointer, which
rests on the bare root, then sits on openbox's own window off the screen)
and every key goes nowhere. The characters the answer
counts as typed all arrive, in order: keys that went nowhere are sent again
once a window has the focus, or not counted. Witness: xev (the keys the
window got)."""

import json
import os
import re
import signal
import subprocess
import unittest

import kivtest
from kivtest import kiv_bin, wait_until
from test_keyboard_line_clients import LineDesktop

TYPED = re.compile(r"after (\d+) of (\d+) characters were typed")
TEXT = "abcdefghijklmnopqrstuvwxyz" * 40
# Prints "watching" once it hears of the focus of window argv[1], then
# "unfocused" once the focus has left it.
UNFOCUSED = (
    "import sys\n"
    "from Xlib import X, display\n"
    "d = display.Display()\n"
    "window = d.create_resource_object('window', int(sys.argv[1]))\n"
    "window.change_attributes(event_mask=X.FocusChangeMask)\n"
    "d.sync()\n"
    "print('watching', flush=True)\n"
    "while d.next_event().type != X.FocusOut:\n"
    "    pass\n"
    "print('unfocused', flush=True)\n")


class TypingThroughWindowManagerRestart(LineDesktop, unittest.TestCase):

    def test_the_characters_counted_as_typed_all_arrive(self):
        log = self.start_xev("KIV typing through a restart")
        # Off every window: keys sent while the focus follows it go nowhere.
        self.x("xdotool", "mousemove", "1279", "799")
        typist = subprocess.Popen([kiv_bin(), "invoke", "input.typeText", TEXT, "--json"], cwd=self.root,
                                  env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, start_new_session=True)
        self.addCleanup(lambda: kivtest.end_process_group(typist, continued=True))
        # Stopped in the middle of its text while the window manager goes
        # (a stop this short costs it nothing), continued once the focus has
        # left the window.
        wait_until(lambda: len(self.typed(log)) >= 20 or typist.poll() is not None, "the typist typing")
        os.killpg(typist.pid, signal.SIGSTOP)
        window = self.x("xdotool", "getwindowfocus").strip()
        watch = subprocess.Popen(["/usr/bin/python3", "-c", UNFOCUSED, window], env=self.desktop.env(),
                                 stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (watch.poll() is None and watch.kill(), watch.wait(), watch.stdout.close()))
        self.assertEqual(watch.stdout.readline().strip(), "watching")
        self.x("openbox", "--restart")
        seen = watch.stdout.readline().strip()
        os.killpg(typist.pid, signal.SIGCONT)
        out, err = typist.communicate(timeout=120)
        document = json.loads(out)
        if document["status"] == "completed":
            counted = len(TEXT)
        else:
            count = TYPED.search(document["failure"])
            self.assertIsNotNone(count, document["failure"])
            counted = int(count.group(1))
        typed = wait_until(lambda: (lambda t: t if len(t) >= counted else None)(self.typed(log)),
                           f"the {counted} characters counted")
        self.assertEqual(typed[:counted], TEXT[:counted], f"{seen}; {document}")
        self.assertEqual(typed, TEXT[:len(typed)], "no character twice")
        self.assertEqual(seen, "unfocused")

if __name__ == "__main__":
    unittest.main()
