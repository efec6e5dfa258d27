"""Replacing the keyboard's line leaves no X client behind: 300 typists, each
after another client removed or overwrote the listing of the line on the
root window (`_KIV_KEYBOARD_LINE`) or destroyed the windows it lists, leave
the display's client count where it started (one more at most: the line
kept now) and no client that owns nothing, and a display full of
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
# The clients the X server serves now (X-Resource), this one left out, and
# how many of them own no resource at all (a client kept by the server with
# nothing left to end it by).
CLIENTS = (
    "from Xlib import display\n"
    "d = display.Display()\n"
    "own = d.display.info.resource_id_base\n"
    "others = [c.resource_base for c in d.res_query_clients().clients if c.resource_base != own]\n"
    "empty = [c for c in others if not sum(t.count for t in d.res_query_client_resources(c).types)]\n"
    "print(len(others), len(empty))\n")
# Destroys every window the listing names, as another program would.
DESTROY = (
    "from Xlib import Xatom, display, error\n"
    "d = display.Display()\n"
    "listing = d.screen().root.get_full_property(d.intern_atom('" + LISTING + "'), Xatom.WINDOW)\n"
    "gone = error.CatchError(error.BadWindow)\n"
    "for window in (listing.value if listing else []):\n"
    "    d.create_resource_object('window', window).destroy(onerror=gone)\n"
    "d.sync()\n")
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
        """How many clients the server serves, and how many of them own nothing."""
        counts = self.desktop.run(["/usr/bin/python3", "-c", CLIENTS], capture_output=True, text=True,
                                  check=True, timeout=60).stdout.split()
        return int(counts[0]), int(counts[1])

    def write_listing(self, how):
        if how == "removed":
            self.x("xprop", "-root", "-remove", LISTING)
        elif how == "line destroyed":
            self.x("/usr/bin/python3", "-c", DESTROY)
        elif how == "another type":
            self.x("xprop", "-root", "-f", LISTING, "8s", "-set", LISTING, "x")
        else:
            self.x("/usr/bin/python3", "-c", OVERWRITE)

    def test_replacing_the_line_three_hundred_times_leaves_no_client_behind(self):
        log = self.start_xev("KIV line clients")
        self.assertEqual(self.type_text("e"), ("completed", None))
        start, empty = self.clients()
        ways = ("removed", "another type", "windows that do not exist", "line destroyed")
        for index in range(ROUNDS):
            how = ways[index % len(ways)]
            self.write_listing(how)
            outcome = self.type_text("e")
            self.assertEqual(outcome, ("completed", None), f"round {index + 1}, listing {how}")
        end, empty_at_end = self.clients()
        self.assertLessEqual(end, start + 1)
        self.assertEqual(empty_at_end, empty, "clients that own nothing")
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
        full = (f"X display {self.desktop.display} refused the connection: the server serves its maximum "
                "number of clients")
        # No room at all: kiv's own connection is refused, and says why.
        status, failure = self.type_text("e", timeout=ANSWER_LIMIT)
        self.assertEqual(status, "failed")
        self.assertIn(full, failure)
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
        self.assertIn(full, answers[-1])


if __name__ == "__main__":
    unittest.main()
