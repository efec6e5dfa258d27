"""Replacing the keyboard's line leaves no X client behind: 300 typists, each
after another client removed or overwrote the listing of the line on the
root window (`_KIV_KEYBOARD_LINE`), leave the display's client count where
it started (one more at most: the line kept now), and a display full of
clients that refuses the line's connection is answered at once, saying so.
Witnesses: X-Resource's client list (python-xlib), xev (the keys the window
got), xprop."""

import json
import subprocess
import unittest

import kivtest
from desktop import Desktop
from kivtest import kiv_bin
from test_keyboard_turns import XevWitness

LISTING = "_KIV_KEYBOARD_LINE"
ROUNDS = 300
# The clients the X server serves now (X-Resource), this one left out.
CLIENTS = (
    "from Xlib import display\n"
    "d = display.Display()\n"
    "print(len(d.res_query_clients().clients) - 1)\n")
# Writes the listing as another program would, and leaves.
OVERWRITE = (
    "from Xlib import Xatom, display\n"
    "d = display.Display()\n"
    "d.screen().root.change_property(d.intern_atom('" + LISTING + "'), Xatom.WINDOW, 32, [0x1fffff1, 0x1fffff2])\n"
    "d.sync()\n")
# Holds connections until the server refuses one; on each line of its
# standard input closes one and says so.
FILL = (
    "import sys\n"
    "from Xlib import display\n"
    "held = []\n"
    "while True:\n"
    "    try:\n"
    "        held.append(display.Display())\n"
    "    except Exception:\n"
    "        break\n"
    "print(len(held), flush=True)\n"
    "for line in sys.stdin:\n"
    "    held.pop().close()\n"
    "    print('closed', flush=True)\n")
# Far beyond an answer given at once, well within the 60 s a line is waited for.
ANSWER_LIMIT = 30


class LineDesktop(XevWitness):
    """A private desktop with openbox for the class (`extra_args` for its
    X server), an xev witness, kiv's own home."""
    extra_args = ()

    @classmethod
    def setUpClass(cls):
        cls.tmp = kivtest.TempDir()
        cls.root = cls.tmp.path
        cls.folders = 0
        cls.desktop = Desktop(compositor=False, extra_args=cls.extra_args).start()
        (cls.root / "home").mkdir()
        cls.env = kivtest.base_env(home=cls.root / "home", display=cls.desktop.display)

    @classmethod
    def tearDownClass(cls):
        cls.desktop.stop()
        cls.tmp.cleanup()

    def type_text(self, text, timeout=60):
        """The status and failure of `kiv invoke input.typeText text`."""
        result = kivtest.run_kiv(["invoke", "input.typeText", text, "--json"], cwd=self.root, env=self.env,
                                 timeout=timeout)
        document = json.loads(result.stdout)
        return document["status"], document.get("failure")


class KeyboardLineClients(LineDesktop, unittest.TestCase):

    def clients(self):
        return int(self.desktop.run(["/usr/bin/python3", "-c", CLIENTS], capture_output=True, text=True,
                                    check=True, timeout=60).stdout)

    def write_listing(self, how):
        if how == "removed":
            self.x("xprop", "-root", "-remove", LISTING)
        elif how == "another type":
            self.x("xprop", "-root", "-f", LISTING, "8s", "-set", LISTING, "x")
        else:
            self.x("/usr/bin/python3", "-c", OVERWRITE)

    def test_replacing_the_line_three_hundred_times_leaves_no_client_behind(self):
        log = self.start_xev("KIV line clients")
        self.assertEqual(self.type_text("e"), ("completed", None))
        start = self.clients()
        ways = ("removed", "another type", "windows that do not exist")
        for index in range(ROUNDS):
            how = ways[index % len(ways)]
            self.write_listing(how)
            outcome = self.type_text("e")
            self.assertEqual(outcome, ("completed", None), f"round {index + 1}, listing {how}")
        self.assertLessEqual(self.clients(), start + 1)
        typed = kivtest.wait_until(lambda: (lambda t: t if len(t) > ROUNDS else None)(self.typed(log)),
                                   "every typist's key in the window")
        self.assertEqual(typed, "e" * (ROUNDS + 1))


class FullDisplay(LineDesktop, unittest.TestCase):
    """An X server that serves 64 clients at most."""
    extra_args = ("-maxclients", "64")

    def test_a_line_the_full_server_refuses_is_answered_at_once(self):
        self.start_xev("KIV full display")
        fill = subprocess.Popen(["/usr/bin/python3", "-c", FILL], env=self.desktop.env(), stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(lambda: (fill.stdin.close(), fill.wait(timeout=60), fill.stdout.close()))
        self.assertGreater(int(fill.stdout.readline()), 0)
        # Room for one more client at a time, until kiv has its own
        # connections but the server refuses the line's.
        answers = []
        for _ in range(8):
            fill.stdin.write("\n")
            fill.stdin.flush()
            self.assertEqual(fill.stdout.readline().strip(), "closed")
            try:
                status, failure = self.type_text("e", timeout=ANSWER_LIMIT)
            except subprocess.TimeoutExpired:
                self.fail(f"no answer within {ANSWER_LIMIT} s after {answers}")
            answers.append(failure)
            self.assertEqual(status, "failed", answers)
            if "for the keyboard" in failure:
                break
        self.assertIn(f"cannot stand in line for the keyboard on X display {self.desktop.display}: the X server "
                      "refused this process a second connection", answers[-1])
        # a full server is not taken for one that refuses the cookie
        self.assertNotIn("authorization", answers[-1])


if __name__ == "__main__":
    unittest.main()
