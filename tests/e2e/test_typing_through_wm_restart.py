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
from desktop import Desktop
from kivtest import kiv_bin, wait_until
from test_keyboard_turns import XevWitness

TYPED = re.compile(r"after (\d+) of (\d+) characters were typed")
TEXT = "abcdefghijklmnopqrstuvwxyz" * 40
# Prints "unfocused" once the keyboard focus has left the window argv[1].
UNFOCUSED = (
    "import sys\n"
    "from Xlib import display\n"
    "d = display.Display()\n"
    "while True:\n"
    "    focus = d.get_input_focus().focus\n"
    "    if (focus if isinstance(focus, int) else focus.id) != int(sys.argv[1]):\n"
    "        print('unfocused', flush=True)\n"
    "        break\n")


class TypingThroughWindowManagerRestart(XevWitness, unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.tmp = kivtest.TempDir()
        cls.root = cls.tmp.path
        cls.folders = 0
        cls.desktop = Desktop(compositor=False).start()
        (cls.root / "home").mkdir()
        cls.env = kivtest.base_env(home=cls.root / "home", display=cls.desktop.display)

    @classmethod
    def tearDownClass(cls):
        cls.desktop.stop()
        cls.tmp.cleanup()

    def check_window(self):
        match = re.search(r"window id # (0x[0-9a-f]+)", self.x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"))
        return match.group(1) if match else None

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
