"""Typists take the desktop's keyboard in turn: ten `input.typeText` at once,
in-process and routed through a daemon's implicit Runs, each type their
whole text, none between another's characters; a modifier another client
holds is let go while kiv types and pressed again afterwards, also when the
typist is killed midway. Witnesses: xev (the keys in the order the window got them),
the root window's properties (xprop), the keymap as python-xlib reads it,
xdotool."""

import json
import os
import re
import signal
import subprocess
import unittest
from pathlib import Path

from kivtest import kiv_bin, wait_until
from test_routed_screen import start_daemon, stop_daemon

KEY_PRESS = re.compile(r"KeyPress event, serial \d+, synthetic \w+, window 0x[0-9a-f]+,.*?"
                       r"keycode (\d+) \(keysym 0x[0-9a-f]+, (\w+)\)", re.S)
MODIFIERS = {"Shift_L", "Shift_R", "Control_L", "Control_R", "Alt_L", "Super_L", "ISO_Level3_Shift"}
SUPPORT = Path(__file__).resolve().parents[1] / "support"
# The windows in the keyboard's line, bottom (first come) to top.
LINE_ENTRIES = (
    "from Xlib import X, display, error\n"
    "d = display.Display()\n"
    "listed = d.screen().root.get_full_property(d.intern_atom('_KIV_KEYBOARD_LINE'), X.AnyPropertyType)\n"
    "for line in (listed.value if listed else []):\n"
    "    try:\n"
    "        children = d.create_resource_object('window', line).query_tree().children\n"
    "    except error.XError:\n"
    "        continue\n"
    "    print(' '.join(hex(child.id) for child in children))\n"
    "    break\n")


def line_entries(desktop):
    """The entries of the keyboard's line, first come first."""
    out = desktop.run(["/usr/bin/python3", "-c", LINE_ENTRIES], capture_output=True, text=True, check=True,
                      timeout=60).stdout
    return out.split()

# Whether the key of each keycode given is down on the core keyboard.
KEYS_DOWN = (
    "import sys\n"
    "from Xlib import display\n"
    "keys = display.Display().query_keymap()\n"
    "print(' '.join(str((keys[c // 8] >> (c % 8)) & 1) for c in map(int, sys.argv[1:])))\n")


class XevWitness:
    """An xev window with the focus as witness of the keys typed; needs `desktop`, `root`, `folders`."""

    def x(self, *args):
        return self.desktop.run(list(args), capture_output=True, text=True, check=True, timeout=60).stdout

    def start_xev(self, title):
        """An xev window with the focus; the path of its log."""
        type(self).folders += 1
        log = self.root / f"xev{self.folders}.log"
        with open(log, "wb") as out:
            proc = self.desktop.spawn("xev", ["xev", "-geometry", "500x300+100+100", "-name", title, "-event",
                                              "keyboard"], stdout=out)
        self.addCleanup(lambda: proc.poll() is None and (proc.terminate(), proc.wait()))
        window = str(self.desktop.wait_for_window(title))
        self.x("xdotool", "windowactivate", "--sync", window)
        wait_until(lambda: self.x("xdotool", "getwindowfocus").strip() == window, "the focus in " + title)
        return log

    def typed(self, log):
        """The keys the window got pressed, modifiers left out, as text."""
        names = [name for _, name in KEY_PRESS.findall(log.read_text(errors="replace")) if name not in MODIFIERS]
        return "".join(name if len(name) == 1 else f"<{name}>" for name in names)


class KeyboardTurns(XevWitness, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        start_daemon(cls)
        cls.env = cls.desktop.env(cls.env)

    @classmethod
    def tearDownClass(cls):
        stop_daemon(cls)

    # -- witnesses -------------------------------------------------------------

    def keycode(self, keysym_name):
        found = re.search(rf"^keycode\s+(\d+) = {keysym_name}\b", self.x("xmodmap", "-pke"), re.M)
        return int(found.group(1))

    def is_down(self, keycode):
        out = self.desktop.run(["/usr/bin/python3", "-c", KEYS_DOWN, str(keycode)], capture_output=True, text=True,
                               check=True, timeout=60).stdout
        return out.split() == ["1"]

    def queued(self):
        """The entries in line for the keyboard lock."""
        return line_entries(self.desktop)

    def typist(self, text, road="in-process"):
        prefix = {"in-process": [], "routed": ["--device-id", self.device_id]}[road]
        type(self).folders += 1
        folder = self.root / f"w{self.folders}"
        folder.mkdir()
        proc = subprocess.Popen([kiv_bin(), *prefix, "invoke", "input.typeText", text, "--json"], cwd=folder,
                                env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        return proc

    def finished(self, proc):
        out, err = proc.communicate(timeout=300)
        return proc.returncode, json.loads(out), err

    # -- turns -----------------------------------------------------------------

    def test_ten_typists_at_once_each_type_their_whole_text_in_turn(self):
        # Each text is long enough to need several runs of characters (the
        # command types one every 8 ms); the ten take about 8 s in turn.
        texts = [letter * 100 for letter in "abcdefghij"]
        for road in ("in-process", "routed"):
            with self.subTest(road=road):
                log = self.start_xev(f"KIV ten typists {road}")
                typists = [self.typist(text, road) for text in texts]
                for proc in typists:
                    returncode, document, err = self.finished(proc)
                    self.assertEqual((returncode, document["status"]), (0, "completed"), (document, err))
                typed = wait_until(lambda: (lambda t: t if len(t) >= 1000 else None)(self.typed(log)),
                                   "a thousand keys in the window")
                # Ten runs of one letter each, in some order: each text whole.
                self.assertEqual(sorted(re.findall(r"(.)\1*", typed)), list("abcdefghij"), typed)
                self.assertEqual(sorted(m.group(0) for m in re.finditer(r"(.)\1*", typed)), texts)
                self.assertEqual(self.queued(), [])

    def test_typists_stopped_as_turns_change_hands_never_freeze_the_display(self):
        """Four typists at a time, one of them stopped each time the turn
        changes hands (the moments waiters look at the line), 30 times: the
        X server answers another client every time, and each text comes
        whole."""
        stopper = subprocess.Popen(["/usr/bin/python3", str(SUPPORT / "turn_stopper.py")], env=self.env,
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: stopper.poll() is None and (stopper.kill(), stopper.wait()))
        self.assertEqual(stopper.stdout.readline().strip(), "watching")
        log = self.start_xev("KIV stopped at turns")
        texts, stops, frozen = [], 0, []
        for first in range(0, 36, 4):  # rounds of four typists, until 30 stops
            if stops == 30:
                break
            round_texts = [letter * 150 for letter in "abcdefghijklmnopqrstuvwxyz0123456789"[first:first + 4]]
            typists = [self.typist(text) for text in round_texts]
            texts += round_texts
            stopper.stdin.write("pids " + " ".join(str(proc.pid) for proc in typists) + "\n")
            while stops < 30:
                stopper.stdin.write("next\n")
                stopper.stdin.flush()
                answer = stopper.stdout.readline().split()
                self.assertTrue(answer, "the stopper ended")
                if answer[0] == "none":
                    break
                stops += 1
                pid = int(answer[1])
                try:
                    # A bound on being frozen, not on speed.
                    subprocess.run(["xwininfo", "-root"], env=self.env, capture_output=True, check=True, timeout=5)
                except subprocess.TimeoutExpired:
                    frozen.append(stops)
                finally:
                    os.kill(pid, signal.SIGCONT)
            for proc in typists:
                returncode, document, err = self.finished(proc)
                self.assertEqual((returncode, document["status"]), (0, "completed"), (document, err))
        stopper.stdin.close()
        stopper.wait(timeout=60)
        self.assertEqual(stops, 30, "the turns changed hands too seldom")
        self.assertEqual(frozen, [], f"the X server froze after {len(frozen)} of {stops} stops")
        typed = wait_until(lambda: (lambda t: t if len(t) >= 150 * len(texts) else None)(self.typed(log)),
                           "every text in the window")
        self.assertEqual(sorted(m.group(0) for m in re.finditer(r"(.)\1*", typed)), sorted(texts))
        wait_until(lambda: self.queued() == [], "the line empty")

    # -- modifiers held by others ------------------------------------------------

    def test_a_modifier_held_by_another_client_is_held_again_afterwards(self):
        shift = self.keycode("Shift_L")
        for ending in ("finished", "killed"):
            with self.subTest(ending=ending):
                log = self.start_xev(f"KIV held shift {ending}")
                self.x("xdotool", "keydown", "Shift_L")
                self.addCleanup(lambda: self.x("xdotool", "keyup", "Shift_L"))
                self.assertTrue(self.is_down(shift))
                proc = self.typist("held" * 100)
                if ending == "finished":
                    returncode, document, err = self.finished(proc)
                    self.assertEqual((returncode, document["status"]), (0, "completed"), (document, err))
                    wait_until(lambda: self.typed(log) == "held" * 100, "the text, typed without Shift")
                else:
                    wait_until(lambda: self.typed(log), "the first typed key")  # Shift is let go now
                    proc.send_signal(signal.SIGKILL)
                    proc.wait(timeout=60)
                wait_until(lambda: self.is_down(shift), "Shift held again")
                self.x("xdotool", "keyup", "Shift_L")
                self.assertFalse(self.is_down(shift))


if __name__ == "__main__":
    unittest.main()
