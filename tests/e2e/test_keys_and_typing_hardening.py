"""Keys and typing against what others do to the keyboard: punctuation under
other layouts, a window that goes away while keys are sent to it, no spare
keycode to borrow, the keyboard lock held by a kiv of another host,
modifiers held and groups switched by someone else, and the checks that
come before the first key. Witnesses: xev's XLookupString, zenity's entry,
xmodmap, xdotool."""

import json
import os
import re
import socket
import subprocess
import time

import kivtest
from desktop_witness import DesktopCommandTest
from test_keyboard_turns import line_entries
from private_kiv import setUpModule, tearDownModule  # noqa: F401 (a private copy of kiv)

WAIT = 30.0
RECORDS = "_KIV_BORROWED_KEYCODES"
KEY_EVENT = re.compile(r"(KeyPress|KeyRelease) event, serial \d+, synthetic (YES|NO), window 0x[0-9a-f]+,.*?"
                       r"state (0x[0-9a-f]+), keycode \d+ \(keysym 0x[0-9a-f]+, (\w+)\)", re.S)
MODIFIER_NAMES = {"Shift_L", "Shift_R", "Control_L", "Control_R", "ISO_Level3_Shift", "Alt_L", "Super_L"}
# Holds the display's keyboard lock as a kiv of another host would, until
# standard input closes.
HOLD_KEYBOARD_LOCK = (
    "import sys\n"
    "from Xlib import X, display\n"
    "d = display.Display()\n"
    "w = d.screen().root.create_window(0, 0, 1, 1, 0, 0, X.InputOnly)\n"
    "lock = d.intern_atom('_KIV_KEYBOARD_LOCK')\n"
    "w.set_selection_owner(lock, X.CurrentTime)\n"
    "d.sync()\n"
    "print('held' if d.get_selection_owner(lock) == w else 'not held', flush=True)\n"
    "sys.stdin.read()\n")
# Locks group `sys.argv[1]` on the core keyboard, and with `toggle` switches
# between the first two groups until standard input closes.
XKB_GROUP = (
    "import ctypes, ctypes.util, select, sys\n"
    "x = ctypes.CDLL(ctypes.util.find_library('X11'))\n"
    "x.XOpenDisplay.restype = ctypes.c_void_p\n"
    "x.XkbLockGroup.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint]\n"
    "x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]\n"
    "d = ctypes.c_void_p(x.XOpenDisplay(None))\n"
    "group = int(sys.argv[1])\n"
    "x.XkbLockGroup(d, 0x100, group)\n"
    "x.XSync(d, 0)\n"
    "print('switching', flush=True)\n"
    "while len(sys.argv) > 2 and not select.select([sys.stdin], [], [], 0.003)[0]:\n"
    "    group = 1 - group\n"
    "    x.XkbLockGroup(d, 0x100, group)\n"
    "    x.XSync(d, 0)\n"
    "x.XkbLockGroup(d, 0x100, 0)\n"
    "x.XSync(d, 0)\n")



class KeysAndTypingTest(DesktopCommandTest):
    desktop_options = {"screen": "1280x800x24", "compositor": False}

    def setUp(self):
        super().setUp()
        self.store = self.tmp / "store"
        self.setxkbmap("us")
        self.addCleanup(self.setxkbmap, "us")

    def kiv(self, *args, env=None):
        return super().kiv(*args, "--store-root", str(self.store), env=env)

    def kiv_command(self, *args):
        return [kivtest.kiv_bin(), "invoke", *args, "--store-root", str(self.store), "--json"]

    def x(self, *args, **kwargs):
        return self.desktop.run(list(args), capture_output=True, text=True, check=True, timeout=WAIT, **kwargs).stdout

    def setxkbmap(self, *layout):
        self.x("setxkbmap", *layout)

    def focus(self, window):
        window = str(window)
        self.x("xdotool", "windowactivate", "--sync", window)
        kivtest.wait_until(lambda: self.x("xdotool", "getwindowfocus").strip() == window, "the focus")

    # -- witnesses -----------------------------------------------------------

    def start_xev(self, title):
        """An xev window with the focus; returns (process, window, log path)."""
        log = self.tmp / f"{title}.log"
        with open(log, "wb") as out:
            proc = self.desktop.spawn("xev", ["xev", "-geometry", "300x200+40+40", "-name", title, "-event",
                                              "keyboard"], stdout=out)
        self.addCleanup(lambda: proc.poll() is None and (proc.terminate(), proc.wait()))
        window = self.desktop.wait_for_window(title)
        self.focus(window)
        return proc, window, log

    def key_presses(self, log, count):
        """The first `count` presses of other than modifier keys in the log, as
        (keysym name, state)."""
        def presses():
            found = [(name, int(state, 16)) for kind, _, state, name in KEY_EVENT.findall(log.read_text(errors="replace"))
                     if kind == "KeyPress" and name not in MODIFIER_NAMES]
            return found if len(found) >= count else None
        return kivtest.wait_until(presses, f"{count} key presses in {log}")[:count]

    def start_entry(self, title):
        """A zenity entry with the focus; its process prints the text on Return."""
        entry = subprocess.Popen(["zenity", "--entry", "--title", title, "--text", title], env=self.desktop.env(),
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (entry.kill(), entry.wait()))
        self.focus(self.desktop.wait_for_window(title))
        time.sleep(0.3)  # GTK takes the focus into the entry after mapping
        return entry

    def submitted(self, entry):
        self.assertEqual(self.kiv("input.key", "return").returncode, 0)
        out, _ = entry.communicate(timeout=WAIT)
        return out.decode().rstrip("\n")

    def failure(self, *args):
        document = self.kiv_json(*args, returncode=1)
        self.assertEqual(document["status"], "failed")
        return document["failure"]

    # -- keys ------------------------------------------------------------------

    def test_punctuation_keys_under_other_layouts(self):
        cases = [("de", "/", "slash"), ("de", "=", "equal"), ("de", "?", "question"), ("de", "(", "parenleft"),
                 ("de", "+", "plus"), ("de", "ctrl+/", "slash"), ("fr", ".", "period"), ("fr", ":", "colon"),
                 ("fr", "7", "7"), ("us", "?", "question")]
        for index, (layout, key, keysym) in enumerate(cases):
            with self.subTest(layout=layout, key=key):
                self.setxkbmap(layout)
                _, _, log = self.start_xev(f"KIVPUNCT{index}")
                self.kiv_human("input.key", key)
                [(name, state)] = self.key_presses(log, 1)
                self.assertEqual(name, keysym)
                self.assertEqual(bool(state & 0x4), key.startswith("ctrl+"))
        # Sent to one window, the key carries its level's modifiers.
        self.setxkbmap("de")
        _, window, log = self.start_xev("KIVPUNCTWINDOW")
        self.kiv_human("input.key", "ctrl+/", "--target", f"window:{window}")
        [(name, state)] = self.key_presses(log, 1)
        self.assertEqual((name, state & 0x5), ("slash", 0x5))

    def test_keys_to_a_window_that_goes_away(self):
        xev, window, log = self.start_xev("KIVVANISH")
        # A thousand characters take 8 s at the commands' 8 ms between two.
        proc = subprocess.Popen(self.kiv_command("input.typeText", "a" * 1000, "--target", f"window:{window}",
                                                 "--input-policy", "background-only"),
                                cwd=self.work, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        self.key_presses(log, 1)
        xev.kill()
        xev.wait()
        out, err = proc.communicate(timeout=WAIT)
        self.assertEqual(proc.returncode, 1, err)
        failure = json.loads(out)["failure"]
        self.assertIn(f"window {window} of process {xev.pid} not found", failure)
        self.assertIn("list the windows again", failure)
        self.assertNotIn("Accessibility", failure)

    # -- spare keycodes ----------------------------------------------------------

    def empty_keycodes(self):
        table = self.x("xmodmap", "-pke")
        return [int(code) for code, syms in re.findall(r"^keycode\s+(\d+) =(.*)$", table, re.M) if not syms.strip()]

    def fill_keycodes(self, codes):
        """Gives `codes` a keysym each, as a keymap without spares has."""
        script = "".join(f"keycode {code} = F{13 + i % 20}\n" for i, code in enumerate(codes))
        self.desktop.run(["xmodmap", "-"], input=script, text=True, check=True, timeout=WAIT)

    def own_pid_space(self):
        with open("/proc/sys/kernel/random/boot_id") as f:
            boot_id = f.read().strip()
        name = f"_KIV_PID_SPACE {socket.gethostname()} {boot_id} {os.stat('/proc/self/ns/pid').st_ino}"
        scratch = "_KIV_TEST_ATOM"
        self.x("xprop", "-root", "-f", scratch, "32a", "-set", scratch, name)
        atom = int(self.x("xprop", "-root", "-f", scratch, "32c", scratch).split("=", 1)[1])
        self.x("xprop", "-root", "-remove", scratch)
        return atom

    def test_no_spare_keycode_is_named_as_the_cause(self):
        spares = self.empty_keycodes()
        self.assertGreater(len(spares), 2)
        _, window, _ = self.start_xev("KIVNOSPARE")
        target = ["--target", f"window:{window}", "--input-policy", "background-only"]
        # Two left, both held by a live kiv process (this test's).
        self.fill_keycodes(spares[2:])
        space = self.own_pid_space()
        values = ",".join(str(v) for code in spares[:2] for v in (code, os.getpid(), space))
        self.x("xprop", "-root", "-f", RECORDS, "32c", "-set", RECORDS, values)
        self.addCleanup(lambda: self.x("xprop", "-root", "-remove", RECORDS))
        failure = self.failure("input.typeText", "é", *target)
        self.assertIn("no spare keycode is free to type é; other kiv processes hold 2", failure)
        self.assertNotIn("Accessibility", failure)
        # None left at all.
        self.x("xprop", "-root", "-remove", RECORDS)
        self.fill_keycodes(spares[:2])
        failure = self.failure("input.typeText", "é", *target)
        self.assertIn("the keyboard map has no spare keycode", failure)
        self.assertNotIn("Accessibility", failure)

    # -- the keyboard lock -----------------------------------------------------

    def test_the_keyboard_lock_is_the_displays(self):
        _, window, log = self.start_xev("KIVLOCK")
        holder = subprocess.Popen(["/usr/bin/python3", "-c", HOLD_KEYBOARD_LOCK], env=self.desktop.env(),
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(holder.stdout.close)
        self.addCleanup(lambda: holder.poll() is None and (holder.kill(), holder.wait()))
        self.assertEqual(holder.stdout.readline().strip(), "held")
        target = ["--target", f"window:{window}", "--input-policy", "background-only"]
        typist = subprocess.Popen(self.kiv_command("input.typeText", "y", *target), cwd=self.work, env=self.env,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: typist.poll() is None and (typist.kill(), typist.wait()))
        # The typist waits in the keyboard's line: nothing goes out while the lock is held.
        kivtest.wait_until(lambda: self.queued_for_keyboard(), "the typist in the keyboard's line")
        self.assertNotIn("KeyPress", log.read_text(errors="replace"))
        self.assertIsNone(typist.poll())
        holder.stdin.close()
        holder.wait(timeout=WAIT)
        out, err = typist.communicate(timeout=WAIT)
        self.assertEqual((typist.returncode, json.loads(out)["status"]), (0, "completed"), err)
        self.assertEqual(self.key_presses(log, 1), [("y", 0)])
        self.assertEqual(self.queued_for_keyboard(), [])

    def queued_for_keyboard(self):
        """The entries in the keyboard lock's line."""
        return line_entries(self.desktop)

    # -- others' modifiers and groups ---------------------------------------------

    def test_typing_with_a_modifier_held_by_someone_else(self):
        for modifier in ("shift", "ctrl"):
            with self.subTest(modifier=modifier):
                entry = self.start_entry(f"KIVHELD{modifier}")
                self.x("xdotool", "keydown", modifier)
                try:
                    self.kiv_human("input.typeText", "abc1")
                finally:
                    self.x("xdotool", "keyup", modifier)
                self.assertEqual(self.submitted(entry), "abc1")

    def test_typing_while_someone_switches_the_group(self):
        self.setxkbmap("-layout", "us,ru")
        switcher = subprocess.Popen(["/usr/bin/python3", "-c", XKB_GROUP, "0", "toggle"], env=self.desktop.env(),
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(switcher.stdout.close)
        self.addCleanup(lambda: switcher.poll() is None and (switcher.kill(), switcher.wait()))
        entry = self.start_entry("KIVGROUPS")
        text = "the quick brown fox jumps over the lazy dog 0123456789"
        self.assertEqual(switcher.stdout.readline().strip(), "switching")
        try:
            self.kiv_human("input.typeText", text)
        finally:
            switcher.stdin.close()
            switcher.wait(timeout=WAIT)
        self.assertEqual(self.submitted(entry), text)

    # -- checks before the first key ---------------------------------------------

    def test_every_check_comes_before_the_first_key(self):
        message = "text holds a control character that cannot be typed (U+0001)"
        self.assertIn(message, self.failure("input.typeText", "ab\x01cd", "--dry-run"))
        entry = self.start_entry("KIVWHOLE")
        actions = json.dumps([{"kind": "type_text", "text": "ab"}, {"kind": "type_text", "text": "cd"},
                              {"kind": "type_text", "text": "e\x01f"}])
        failure = self.failure("input.keyboard", "--actions", actions)
        self.assertIn(message, failure)
        self.assertTrue(failure.startswith("keyboard action 2 failed after 0 complete actions"), failure)
        self.assertEqual(self.submitted(entry), "")


if __name__ == "__main__":
    import unittest
    unittest.main()
