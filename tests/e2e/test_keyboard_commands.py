"""`kiv invoke input.key`, `input.keys`, `input.typeText`, `input.pasteText`,
`input.keyboard`, `input.focusText` and `input.axFocusText`: refusals and dry
runs without a desktop; then keys witnessed by xev, pastes into a zenity
entry with the clipboard witnessed by xclip, the clipboard lock, and text
focus in a GTK application on a private session bus (pyatspi witness)."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

import kivtest
import programs
from desktop_witness import DesktopCommandTest
from session_bus import on_bus, start_session_bus

WAIT = 30.0
XEV = "KIVKEYS"
SUPPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support")
FIXTURE = os.path.join(SUPPORT, "focus_fixture.py")
WITNESS = os.path.join(SUPPORT, "atspi_witness.py")
PREFIX = "keyboard action 0 failed after 0 complete actions and 0 presses: "
CONTROL_FOCUS = "  Control focus: application-owned; no control selection or semantic verification"
KEY_EVENT = re.compile(r"(KeyPress|KeyRelease) event, serial \d+, synthetic (YES|NO), window 0x[0-9a-f]+,.*?"
                       r"state (0x[0-9a-f]+), keycode \d+ \(keysym 0x[0-9a-f]+, (\w+)\)", re.S)
META_TARGETS = {"TARGETS", "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS"}


_COPY = None


def setUpModule():
    """Runs a private copy of kiv: the clipboard holders its pastes leave
    behind then belong to another executable than the one e2e.clipboard
    counts, which may run at the same time."""
    global _COPY
    _COPY = tempfile.mkdtemp(prefix="kiv-keyboard-e2e-")
    copy = os.path.join(_COPY, "kiv")
    shutil.copy2(kivtest.kiv_bin(), copy)
    os.environ["KIV_BIN"] = copy


def tearDownModule():
    shutil.rmtree(_COPY, ignore_errors=True)


class KeyboardTest(DesktopCommandTest):
    def setUp(self):
        super().setUp()
        self.store = self.tmp / "store"
        self.runtime = self.tmp / "home" / "runtime"

    def kiv(self, *args, env=None):
        return super().kiv(*args, "--store-root", str(self.store), env=env)

    def kiv_command(self, *args):
        return [kivtest.kiv_bin(), "invoke", *args, "--store-root", str(self.store)]

    def failure(self, *args, env=None):
        document = self.kiv_json(*args, returncode=1, env=env)
        self.assertIsNone(document["result"])
        return document["failure"], document["failure_details"]["code"], document["failure_details"].get(
            "keyboard_progress")

    def artifact_files(self):
        root = self.store / "artifacts"
        return sorted(root.glob("*/*")) if root.exists() else []


class KeyboardChecksTest(KeyboardTest):
    """No desktop: DISPLAY is unset, so nothing here may reach the desktop."""

    def test_refusals(self):
        progress = {"action_index": 0, "completed": [], "completed_presses": 0}
        cases = [
            (("input.keyboard", "--actions", "[]"), PREFIX + "keyboard input requires at least one action",
             "invalid_input", progress),
            (("input.keys",), PREFIX + "keys must not be empty", "invalid_input", progress),
            (("input.key", "a", "--count", "0"), PREFIX + "press count must be in 1..=255", "invalid_input", progress),
            (("input.key", "a", "--count", "2"),
             PREFIX + "repeated presses require a positive interval; a single press requires zero interval",
             "invalid_input", progress),
            (("input.key", "a", "--interval-ms", "100"),
             PREFIX + "repeated presses require a positive interval; a single press requires zero interval",
             "invalid_input", progress),
            (("input.key", "cmd+"), PREFIX + 'invalid key ""; expected one key name or ANSI character',
             "invalid_input", progress),
            (("input.keys", "cmd+a"), PREFIX + 'invalid key "cmd+a"; expected one key name or ANSI character',
             "invalid_input", progress),
            (("input.keys", "cmd", "command"), PREFIX + 'duplicate key "command"', "invalid_input", progress),
            (("input.key", "a", "--count", "2", "--interval-ms", "60001"),
             PREFIX + "press interval must not exceed 60 seconds", "invalid_input", progress),
            (("input.key", "a", "--count", "2", "--interval-ms", "18446744073709551615"),
             PREFIX + "press interval must not exceed 60 seconds", "invalid_input", progress),
            (("input.typeText", "hi", "--input-policy", "background-only"),
             "background keyboard input requires --target", "invalid_input", None),
            (("input.pasteText", "hi", "--input-policy", "background-preferred"),
             "background keyboard input requires --target", "invalid_input", None),
            (("input.keys", "cmd", "shift", "p", "--target", "display:1"),
             "input.keys does not support display: targets; accepted target types: application, window",
             "invalid_target", None),
            (("input.pasteText", "hi", "--target", "display:1"),
             "input.pasteText does not support display: targets; accepted target types: application, window",
             "invalid_target", None),
            (("input.keyboard", "--actions", '[{"kind":"type_text","text":"x"},{"kind":"press","keys":["nokey"]}]'),
             "keyboard action 1 failed after 0 complete actions and 0 presses: "
             'invalid key "nokey"; expected one key name or ANSI character', "invalid_input",
             {"action_index": 1, "completed": [], "completed_presses": 0}),
            (("input.keyboard", "--actions", '[{"kind":"press","keys":["a"],"count":300,"interval_ms":10}]'),
             PREFIX + "press count must be in 1..=255", "invalid_input", progress),
            (("input.focusText", "Search", "--target", "window:1"),
             "input.focusText does not support window: targets; accepted target types: application",
             "invalid_target", None),
        ]
        for args, message, code, keyboard_progress in cases:
            for dry_run in ((), ("--dry-run",)):
                with self.subTest(args=args, dry_run=dry_run):
                    self.assertEqual(self.failure(*args, *dry_run), (message, code, keyboard_progress))
        self.assertEqual(self.artifact_files(), [])

    def test_action_list_reader(self):
        unknown = "invalid keyboard actions: "
        cases = [
            ('{"kind":"press","keys":["a"]}', "invalid type: map, expected a sequence at line 1 column 1"),
            ('[{"kind":"Press","keys":["a"]}]',
             "unknown variant `Press`, expected one of `press`, `type_text`, `paste_text` at line 1 column 16"),
            ('[{"kind":"type_text","text":"x","delay":1}]', "unknown field `delay`, expected `text` at line 1 column 39"),
            ('[{"kind":"press","keys":["a"],"cnt":1}]',
             "unknown field `cnt`, expected one of `keys`, `count`, `interval_ms` at line 1 column 35"),
            ('[{"kind":"press","kind":"press","keys":["a"]}]', "duplicate field `kind` at line 1 column 23"),
            ('[{"kind":"press"}]', "missing field `keys` at line 1 column 17"),
            ('[["press",["a"],1]]',
             "invalid length 3, expected 4 elements: kind, keys, count, interval_ms at line 1 column 18"),
            ('[["type_text"]]', "invalid length 1, expected 2 elements: kind, text at line 1 column 14"),
        ]
        for actions, description in cases:
            with self.subTest(actions=actions):
                self.assertEqual(self.failure("input.keyboard", "--actions", actions, "--dry-run"),
                                 (unknown + description, "invalid_input", None))
        for actions in ('[["press",["a"],null,null]]', '[["type_text","hi"]]', '[{"text":"x","kind":"paste_text"}]'):
            with self.subTest(actions=actions):
                self.assertIsNone(self.kiv_json("input.keyboard", "--actions", actions, "--dry-run")["result"])

    def test_dry_runs(self):
        validation = ["  Delivery: not_performed", "  Verification: validation_only"]
        self.assertEqual(self.kiv_human("input.key", "cmd+a", "--dry-run"), validation + [CONTROL_FOCUS])
        self.assertEqual(self.kiv_human("input.key", "+", "--dry-run"), validation + [CONTROL_FOCUS])
        self.assertEqual(self.kiv_human("input.key", " + ", "--dry-run"), validation + [CONTROL_FOCUS])
        self.assertEqual(self.kiv_human("input.typeText", "  hello ü", "--dry-run"), validation + [CONTROL_FOCUS])
        self.assertEqual(self.kiv_human("input.pasteText", "hi", "--dry-run"), validation + [CONTROL_FOCUS])
        self.assertEqual(self.kiv_human(
            "input.keyboard", "--actions", '[{"kind":"press","keys":["cmd","a"]},{"kind":"type_text","text":"hello"}]',
            "--dry-run"), validation)
        focus = self.kiv_json("input.focusText", "Search", "--target", "org.example.KivFocus", "--dry-run")
        self.assertIsNone(focus["result"])
        self.assertEqual(self.kiv_human("input.axFocusText", "Search", "--target", "org.example.KivFocus",
                                        "--dry-run"), [])
        self.assertEqual(self.artifact_files(), [])

    def test_a_real_run_without_a_desktop_fails(self):
        message, code, _ = self.failure("input.key", "a")
        self.assertTrue(message.startswith(PREFIX), message)
        self.assertEqual(code, "backend")


class KeyboardDesktopTest(KeyboardTest):
    desktop_options = {"screen": "1280x800x24", "compositor": False}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.xev_log = cls.desktop._state_dir + "/xev-keys.log"
            with open(cls.xev_log, "wb") as log:
                cls.xev = cls.desktop.spawn("xev", ["xev", "-geometry", "400x300+50+50", "-name", XEV,
                                                    "-event", "keyboard"], stdout=log)
            cls.xev_id = cls.desktop.wait_for_window(XEV)
        except BaseException:
            cls.desktop.stop()
            raise

    # -- witnesses ---------------------------------------------------------

    def xdotool(self, *args):
        return self.desktop.run(["xdotool", *args], capture_output=True, text=True, check=True).stdout.strip()

    def log_size(self):
        return os.path.getsize(self.xev_log)

    def key_events(self, offset, count):
        """The first `count` key events xev logged after `offset`, as
        (type, synthetic, state, keysym name)."""
        deadline = time.monotonic() + WAIT
        while True:
            with open(self.xev_log, "rb") as log:
                log.seek(offset)
                text = log.read().decode(errors="replace")
            events = KEY_EVENT.findall(text)
            if len(events) >= count:
                return [(kind, synthetic == "YES", int(state, 16), name) for kind, synthetic, state, name in events]
            self.assertLess(time.monotonic(), deadline, f"xev logged {events}")
            time.sleep(0.05)

    def focus_xev(self):
        self.xdotool("windowactivate", "--sync", str(self.xev_id))
        deadline = time.monotonic() + WAIT
        while self.xdotool("getwindowfocus") != str(self.xev_id):
            self.assertLess(time.monotonic(), deadline, "xev never got the focus")
            time.sleep(0.05)

    def clipboard(self, *args):
        return self.desktop.run(["xclip", "-o", "-selection", "clipboard", *args], capture_output=True,
                                timeout=WAIT)

    def seed_clipboard(self, text):
        subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=text.encode(), env=self.desktop.env(),
                       check=True, timeout=WAIT)
        deadline = time.monotonic() + WAIT
        while self.clipboard().stdout != text.encode():
            self.assertLess(time.monotonic(), deadline, "xclip never served the clipboard")
            time.sleep(0.05)

    def data_targets(self):
        listed = self.clipboard("-t", "TARGETS").stdout.decode().split()
        return sorted(set(listed) - META_TARGETS)

    def start_entry(self, title):
        """A zenity entry with the focus; its process prints the text on Return."""
        entry = subprocess.Popen(["zenity", "--entry", "--title", title, "--text", title], env=self.desktop.env(),
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (entry.kill(), entry.wait()))
        window = str(self.desktop.wait_for_window(title))
        self.xdotool("windowactivate", "--sync", window)
        deadline = time.monotonic() + WAIT
        while self.xdotool("getwindowfocus") != window:
            self.assertLess(time.monotonic(), deadline, "the entry never got the focus")
            time.sleep(0.05)
        time.sleep(0.3)  # GTK takes the focus into the entry after mapping
        return entry

    def submitted(self, entry):
        self.assertEqual(self.kiv("input.key", "return").returncode, 0)
        out, _ = entry.communicate(timeout=WAIT)
        return out.decode().rstrip("\n")

    # -- keys ----------------------------------------------------------------

    def test_foreground_keys_in_order(self):
        self.focus_xev()
        offset = self.log_size()
        lines = self.kiv_human("input.keys", "ctrl", "shift", "x")
        self.assertEqual(lines[2], "  Path: foreground_system_events")
        events = self.key_events(offset, 6)[:6]
        self.assertEqual([(kind, name) for kind, _, _, name in events],
                         [("KeyPress", "Control_L"), ("KeyPress", "Shift_L"), ("KeyPress", "X"),
                          ("KeyRelease", "X"), ("KeyRelease", "Shift_L"), ("KeyRelease", "Control_L")])
        states = [state for _, _, state, _ in events]
        self.assertEqual(states, [0x0, 0x4, 0x5, 0x5, 0x5, 0x4])

        offset = self.log_size()
        self.kiv_human("input.key", "cmd+a")
        events = self.key_events(offset, 2)
        self.assertEqual([(kind, name) for kind, _, _, name in events[:2]],
                         [("KeyPress", "Super_L"), ("KeyPress", "a")])

    def test_window_targeted_keys(self):
        pid = self.xev.pid
        # Targeting activates the window and waits a second at most for the
        # window manager to give it the focus: a busy machine can take
        # longer, so the window has the focus already.
        self.focus_xev()
        offset = self.log_size()
        lines = self.kiv_human("input.keys", "shift", "a", "--target", f"window:{self.xev_id}")
        self.assertIn("  Path: window_targeted_keyboard", lines)
        self.assertIn("  Focus disturbance: foreground", lines)
        self.assertEqual(lines[-1], CONTROL_FOCUS)
        events = self.key_events(offset, 4)[:4]
        self.assertEqual([(kind, synthetic, name) for kind, synthetic, _, name in events],
                         [("KeyPress", True, "Shift_L"), ("KeyPress", True, "A"),
                          ("KeyRelease", True, "A"), ("KeyRelease", True, "Shift_L")])
        self.assertTrue(events[1][2] & 0x1)

        offset = self.log_size()
        document = self.kiv_json("input.keys", "return", "--count", "2", "--interval-ms", "100", "--target",
                                 f"window:{self.xev_id}")
        messages = [attempt["message"] for attempt in document["result"]["attempts"]]
        self.assertEqual(messages, [f"events posted to pid={pid}, window={self.xev_id}; control effect not verified"] * 2)
        events = self.key_events(offset, 4)[:4]
        self.assertEqual([(kind, name) for kind, _, _, name in events],
                         [("KeyPress", "Return"), ("KeyRelease", "Return")] * 2)

        self.assertEqual(self.failure("input.keyboard", "--actions", '[{"kind":"press","keys":["a"]}]', "--target",
                                      "window:42"), ("window:42 was not found", "not_found", None))

    def test_keys_to_a_window_that_takes_no_core_key_events(self):
        # A GTK 3 program reads the keyboard through XInput 2 and selects no
        # core key events on its window: synthetic keys sent there would reach
        # nobody, so the commands fail instead of reporting them delivered.
        self.seed_clipboard("keep")
        entry = self.start_entry("KIVGTKKEYS")
        window = self.desktop.wait_for_window("KIVGTKKEYS")
        events = self.desktop.run(["xwininfo", "-events", "-id", str(window)], capture_output=True, text=True,
                                  check=True, timeout=WAIT).stdout
        wanted = events.split("Someone wants these events:")[1].split("Do not propagate")[0]
        self.assertNotIn("KeyPress", wanted)
        reason = (f"window {window} takes no core key events (its program reads input through XInput 2); "
                  "recovery=bring the window to the front and send the keys without --target")
        progress = {"action_index": 0, "completed": [], "completed_presses": 0}
        cases = [
            (("input.typeText", "hello"), "type_text_in_window"),
            (("input.key", "a"), "press_keys"),
            (("input.keys", "shift", "b"), "press_keys"),
            (("input.pasteText", "pasted"), "press_keys"),
            (("input.keyboard", "--actions", '[{"kind":"type_text","text":"c"},{"kind":"press","keys":["d"]}]'),
             "type_text_in_window"),
        ]
        for policy in ("background-only", "background-preferred", "foreground-preferred"):
            for args, call in cases:
                with self.subTest(args=args, policy=policy):
                    self.assertEqual(
                        self.failure(*args, "--target", f"window:{window}", "--input-policy", policy),
                        (PREFIX + f"macos native {call} failed: " + reason, "backend", progress))
        self.assertEqual(self.clipboard().stdout, b"keep")
        self.assertIsNone(entry.poll())

        # Nothing reached the entry; the keyboard itself does.
        self.xdotool("windowactivate", "--sync", str(window))
        self.assertEqual(self.kiv("input.typeText", "typed").returncode, 0)
        self.assertEqual(self.submitted(entry), "typed")

        # A window whose program takes core key events still gets them in the background.
        offset = self.log_size()
        self.kiv_human("input.typeText", "hi", "--target", f"window:{self.xev_id}", "--input-policy",
                       "background-only")
        events = self.key_events(offset, 4)[:4]
        self.assertEqual([(kind, synthetic, name) for kind, synthetic, _, name in events],
                         [("KeyPress", True, "h"), ("KeyRelease", True, "h"),
                          ("KeyPress", True, "i"), ("KeyRelease", True, "i")])

    def test_keyboard_list_records_each_action(self):
        document = self.kiv_json("input.keyboard", "--actions",
                                 '[{"kind":"press","keys":["a"]},{"kind":"press","keys":["b"]}]',
                                 "--target", f"window:{self.xev_id}", "--input-policy", "background-only")
        self.assertEqual(list(document["result"]), ["actions"])
        self.assertEqual(len(document["result"]["actions"]), 2)
        self.assertEqual(len(self.artifact_files()), 2)
        lines = self.kiv_human("input.keyboard", "--actions", '[["press",["a"],null,null],["press",["b"],null,null]]',
                               "--target", f"window:{self.xev_id}", "--input-policy", "background-only")
        self.assertEqual(lines, ["  Delivery: events_submitted", "  Verification: unverified"])

    # -- typing --------------------------------------------------------------

    def keymap(self):
        return self.desktop.run(["xmodmap", "-pke"], capture_output=True, text=True, check=True).stdout

    def xkb_lock(self, group=None, caps=None):
        """Locks a keyboard group or Caps Lock through XKB, as a user's layout
        switch or Caps Lock key does."""
        code = ("import ctypes, sys\n"
                "x = ctypes.CDLL('libX11.so.6')\n"
                "x.XOpenDisplay.restype = ctypes.c_void_p\n"
                "d = ctypes.c_void_p(x.XOpenDisplay(None))\n"
                "g, caps = int(sys.argv[1]), int(sys.argv[2])\n"
                "if g >= 0: x.XkbLockGroup(d, 0x100, g)\n"
                "if caps >= 0: x.XkbLockModifiers(d, 0x100, 2, 2 if caps else 0)\n"
                "x.XSync(d, 0)\n")
        self.desktop.run(["/usr/bin/python3", "-c", code, str(-1 if group is None else group),
                          str(-1 if caps is None else int(caps))], check=True, timeout=WAIT)

    def caps_lock_on(self):
        out = self.desktop.run(["xset", "q"], capture_output=True, text=True, check=True).stdout
        return re.search(r"Caps Lock:\s+on", out) is not None

    def typed(self, text, title):
        entry = self.start_entry(title)
        self.kiv_human("input.typeText", text)
        return self.submitted(entry)

    def test_typing_is_exact_under_each_layout(self):
        # Up to 18 characters that a layout lacks (here: on no key, or
        # behind AltGr; 14 under fr): two on each of the 9 keycodes a process
        # may borrow (half of Xvfb's 19 spares), so keycodes carry two
        # characters but none is rebound while the entry may still be
        # reading earlier events.
        text = "  yz@€{}[] äöüé hello 1234567890 |~\\Ωя"
        rare = "Ω я 中 👋 e\u0301 ß|~\\"
        before = self.keymap()
        try:
            for layout in ("us", "de", "fr"):
                with self.subTest(layout=layout):
                    self.desktop.run(["setxkbmap", layout], check=True, timeout=WAIT)
                    expected_map = self.keymap()
                    self.assertEqual(self.typed(text, f"KIVTYPE{layout}"), text)
                    self.assertEqual(self.keymap(), expected_map)
                    if layout == "us":
                        self.assertEqual(self.typed(rare, "KIVRARE"), rare)
                        self.assertEqual(self.keymap(), expected_map)
        finally:
            self.desktop.run(["setxkbmap", "us"], check=True, timeout=WAIT)
        self.assertEqual(self.keymap(), before)
        records = "".join(p.read_text(errors="replace") for p in self.store.rglob("*") if p.is_file())
        self.assertNotIn("hello 1234567890", records)  # typed text stays out of the records

    def test_typing_in_the_second_group(self):
        try:
            self.desktop.run(["setxkbmap", "-layout", "us,de"], check=True, timeout=WAIT)
            self.xkb_lock(group=1)
            self.assertEqual(self.typed("yz@a", "KIVGROUP"), "yz@a")
        finally:
            self.xkb_lock(group=0)
            self.desktop.run(["setxkbmap", "us"], check=True, timeout=WAIT)

    def test_typing_with_caps_lock_on(self):
        try:
            self.xkb_lock(caps=True)
            self.assertTrue(self.caps_lock_on())
            # Letters go with their other case; characters without case share keys.
            self.assertEqual(self.typed("aB1@ üÜ я 中€👋", "KIVCAPS"), "aB1@ üÜ я 中€👋")
            self.assertTrue(self.caps_lock_on())
        finally:
            self.xkb_lock(caps=False)

    # -- paste ---------------------------------------------------------------

    def test_paste_gives_the_clipboard_back(self):
        self.seed_clipboard("old")
        targets = self.data_targets()
        entry = self.start_entry("KIVPASTE")
        lines = self.kiv_human("input.pasteText", "new text")
        self.assertIn("  Path: clipboard_paste", lines)
        self.assertIn("  Clipboard disturbance: temporary", lines)
        self.assertEqual(self.submitted(entry), "new text")
        self.assertEqual(self.clipboard().stdout, b"old")
        self.assertEqual(self.data_targets(), targets)
        self.assertEqual(list(self.runtime.glob("kiv-macos-clipboard.lock")), [])

        # A dry run leaves the clipboard alone.
        self.kiv_human("input.pasteText", "other", "--dry-run")
        self.assertEqual(self.clipboard().stdout, b"old")

    def test_two_pastes_at_once_take_turns(self):
        self.seed_clipboard("old")
        entry = self.start_entry("KIVTWICE")
        pastes = [subprocess.Popen([*self.kiv_command("input.pasteText", text)], env=self.env, cwd=self.work,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                  for text in ("first-paste", "second-paste")]
        self.assertEqual([paste.wait(timeout=WAIT) for paste in pastes], [0, 0])
        self.assertIn(self.submitted(entry), ("first-pastesecond-paste", "second-pastefirst-paste"))
        self.assertEqual(self.clipboard().stdout, b"old")

    def test_window_targeted_paste_is_control_v(self):
        offset = self.log_size()
        self.kiv_human("input.pasteText", "x", "--target", f"window:{self.xev_id}", "--input-policy",
                       "background-only")
        events = self.key_events(offset, 4)[:4]
        self.assertEqual([(kind, synthetic, name) for kind, synthetic, _, name in events],
                         [("KeyPress", True, "Control_L"), ("KeyPress", True, "v"),
                          ("KeyRelease", True, "v"), ("KeyRelease", True, "Control_L")])

    def test_clipboard_lock(self):
        self.seed_clipboard("old")
        lock = self.runtime / "kiv-macos-clipboard.lock"
        lock.write_text("pid=0\n")
        entry = self.start_entry("KIVLOCK")
        self.kiv_human("input.pasteText", "after a stale lock")
        self.assertFalse(lock.exists())
        self.assertEqual(self.submitted(entry), "after a stale lock")

        lock.write_text("pid=abc\n")
        self.assertEqual(self.failure("input.pasteText", "never"),
                         (PREFIX + f"timed out waiting for macOS clipboard lock at {lock}", "backend",
                          {"action_index": 0, "completed": [], "completed_presses": 0}))
        self.assertEqual(lock.read_text(), "pid=abc\n")
        self.assertEqual(self.clipboard().stdout, b"old")


CLIPBOARD_OWNER = (
    "from Xlib import display\n"
    "d = display.Display()\n"
    "owner = d.get_selection_owner(d.intern_atom('CLIPBOARD'))\n"
    "print(getattr(owner, 'id', owner))\n")

CLOSE_WINDOW = (
    "import sys\n"
    "from Xlib import X, display, protocol\n"
    "d = display.Display()\n"
    "w = d.create_resource_object('window', int(sys.argv[1]))\n"
    "close = protocol.event.ClientMessage(window=w, client_type=d.intern_atom('WM_PROTOCOLS'),\n"
    "    data=(32, [d.intern_atom('WM_DELETE_WINDOW'), X.CurrentTime, 0, 0, 0]))\n"
    "w.send_event(close)\n"
    "d.sync()\n")


class EmptyClipboardTest(KeyboardTest):
    """A desktop of its own, where nobody has owned the clipboard yet."""

    desktop_options = {"compositor": False}

    def owner(self):
        """The clipboard's owner window as X reports it (0: none)."""
        out = self.desktop.run(["/usr/bin/python3", "-c", CLIPBOARD_OWNER], capture_output=True, text=True,
                               check=True, timeout=WAIT).stdout
        return int(out)

    def assert_no_owner(self):
        self.assertEqual(self.owner(), 0)
        read = self.desktop.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, timeout=WAIT)
        self.assertNotEqual(read.returncode, 0, read.stdout)

    def test_paste_with_no_owner_before_leaves_none_after(self):
        self.assert_no_owner()
        entry = subprocess.Popen(["zenity", "--entry", "--title", "KIVNOOWNER", "--text", "KIVNOOWNER"],
                                 env=self.desktop.env(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (entry.kill(), entry.wait()))
        window = str(self.desktop.wait_for_window("KIVNOOWNER"))
        self.desktop.run(["xdotool", "windowactivate", "--sync", window], check=True, timeout=WAIT)
        time.sleep(0.3)  # GTK takes the focus into the entry after mapping
        lines = self.kiv_human("input.pasteText", "pasted without an owner")
        self.assertIn("  Path: clipboard_paste", lines)
        self.assert_no_owner()
        self.assertEqual(self.kiv("input.key", "return").returncode, 0)
        out, _ = entry.communicate(timeout=WAIT)
        self.assertEqual(out.decode().rstrip("\n"), "pasted without an owner")
        self.assert_no_owner()


class FocusTextTest(KeyboardTest):
    """A GTK application on a private session bus that starts the
    accessibility bus on demand."""

    desktop_options = {"compositor": False}

    @classmethod
    def setUpClass(cls):
        programs.require("dbus-daemon", "/usr/libexec/at-spi-bus-launcher")
        super().setUpClass()
        try:
            cls.bus_address = start_session_bus(cls.desktop)
        except BaseException:
            cls.desktop.stop()
            raise

    def setUp(self):
        super().setUp()
        on_bus(self.env, self.bus_address)

    def start_fixture(self):
        log = open(self.tmp / "fixture.log", "wb")
        self.addCleanup(log.close)
        fixture = subprocess.Popen(["/usr/bin/python3", FIXTURE], env=self.env, stdout=log,
                                   stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (fixture.kill(), fixture.wait()))
        self.wait_printed("focus Search")
        return fixture

    def printed(self):
        return (self.tmp / "fixture.log").read_text().splitlines()

    def wait_printed(self, line, times=1):
        deadline = time.monotonic() + WAIT
        while self.printed().count(line) < times:
            self.assertLess(time.monotonic(), deadline, f"the fixture printed {self.printed()}")
            time.sleep(0.05)

    def focused_entry(self, placeholder):
        """True once pyatspi sees the entry with this placeholder focused."""
        script = (
            "import pyatspi, sys\n"
            "def walk(node):\n"
            "    if node is None: return\n"
            "    attrs = dict(a.split(':', 1) for a in node.getAttributes() if ':' in a)\n"
            "    if attrs.get('placeholder-text') == sys.argv[1]:\n"
            "        print(node.getState().contains(pyatspi.STATE_FOCUSED)); sys.exit(0)\n"
            "    for child in node: walk(child)\n"
            "for app in pyatspi.Registry.getDesktop(0):\n"
            "    if app is not None and app.get_process_id() == int(sys.argv[2]): walk(app)\n")
        result = subprocess.run(["/usr/bin/python3", "-c", script, placeholder, str(self.fixture.pid)],
                                capture_output=True, text=True, env=self.env, timeout=WAIT)
        return result.stdout.strip() == "True"

    def test_focus_by_visible_text(self):
        self.fixture = self.start_fixture()
        expected = ["  Delivery: delivered", "  Target: org.example.KivFocus", "  Query: Email"]
        lines = self.kiv_human("input.focusText", "Email", "--target", "org.example.KivFocus")
        self.assertEqual(lines[:3], expected)
        self.assertRegex(lines[3], r"^  Resolved AX path: 0(\.\d+)+$")
        self.assertEqual(lines[4:], ["  Role: AXTextField", "  Focus method: ax_focus",
                                     "  Verification: delivery_only; focused element was not read back after AX "
                                     "delivery"])
        self.wait_printed("focus Email")
        deadline = time.monotonic() + WAIT
        while not self.focused_entry("Email"):
            self.assertLess(time.monotonic(), deadline, "pyatspi never saw the Email entry focused")
            time.sleep(0.1)

        alias = self.kiv_human("input.axFocusText", "Search", "--target", "org.example.KivFocus")
        self.assertEqual(alias[2], "  Query: Search")
        self.wait_printed("focus Search", times=2)

        self.assertEqual(self.failure("input.focusText", "zzz", "--target", "org.example.KivFocus"),
                         ("AX text node matching query zzz was not found", "command_failed", None))
        self.assertEqual(self.artifact_files(), [])

    def test_typing_goes_into_the_focused_entry(self):
        self.fixture = self.start_fixture()
        window = str(self.desktop.wait_for_window("KIV Focus"))
        self.desktop.run(["xdotool", "windowactivate", "--sync", window], check=True, timeout=WAIT)
        self.kiv_human("input.focusText", "Email", "--target", "org.example.KivFocus")
        self.wait_printed("focus Email")
        deadline = time.monotonic() + WAIT
        while not self.focused_entry("Email"):
            self.assertLess(time.monotonic(), deadline, "pyatspi never saw the Email entry focused")
            time.sleep(0.1)
        self.kiv_human("input.typeText", "kiv.üser@example.org")
        self.desktop.run(["/usr/bin/python3", "-c", CLOSE_WINDOW, window], check=True, timeout=WAIT)
        self.wait_printed("text Email kiv.üser@example.org")
        self.assertIn("text Search ", self.printed())

    def test_without_a_bus_it_fails(self):
        env = dict(self.env)
        env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + str(self.tmp / "no-bus")
        _, code, _ = self.failure("input.focusText", "Email", "--target", "org.example.KivFocus", env=env)
        self.assertEqual(code, "command_failed")


if __name__ == "__main__":
    unittest.main()
