"""Typing that shares the display's spare keycodes, through the test-only
kiv-native-probe on a private desktop without a window manager: two
typists at once, interrupted typists, keycodes left by a dead one, legacy
keysyms of the layout, line ends and control characters. Witnesses: xev
logs, `xmodmap -pke`, xprop on the root window, zenity's answer."""

import json
import os
import re
import signal
import socket
import subprocess
import tempfile
import time
import unittest

import kivtest
from desktop import Desktop
from native_probe import probe_path

WAIT = 30.0
RECORDS = "_KIV_BORROWED_KEYCODES"
LATIN_EXTENDED_A = "".join(chr(c) for c in range(0x100, 0x150))  # 80 characters
CYRILLIC = "".join(chr(c) for c in range(0x410, 0x450)) + "".join(chr(c) for c in range(0x450, 0x460)) + \
    "".join(chr(c) for c in range(0x460, 0x470))  # 80 characters
CJK = "".join(chr(c) for c in range(0x4E00, 0x4E00 + 300))
KEY_LINE = re.compile(r"KeyPress event, serial \d+, synthetic (\w+), window 0x[0-9a-f]+,\n.*\n"
                      r".*keycode (\d+) \(keysym 0x([0-9a-f]+),")
SHIFTS = (0xffe1, 0xffe2)
NO_SYMBOL = "\x00"


def eventually(check, what, wait=WAIT):
    deadline = time.monotonic() + wait
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.05)


def keysym_text(keysym):
    """The character of a Latin-1 or Unicode keysym (others as None)."""
    if keysym < 0x100:
        return chr(keysym)
    if keysym >= 0x1000000:
        return chr(keysym - 0x1000000)
    return {0xff0d: "\r", 0xff09: "\t"}.get(keysym)


@unittest.skipUnless(probe_path(), "kiv-native-probe is not built")
class TypingHardeningTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.TemporaryDirectory(prefix="kiv-typing-")
        cls.desktop = Desktop(window_manager=False, compositor=False).start()
        cls.env = kivtest.base_env(home=cls.home.name, display=cls.desktop.display)

    @classmethod
    def tearDownClass(cls):
        cls.desktop.stop()
        cls.home.cleanup()

    def setUp(self):
        self.run_x(["setxkbmap", "us"])
        self.layout = self.keymap()
        self.xevs = []

    def tearDown(self):
        for proc in self.xevs:
            proc.terminate()
            proc.wait(timeout=WAIT)

    # -- helpers -----------------------------------------------------------

    def run_x(self, args, **kwargs):
        return subprocess.run(args, env=self.env, check=True, capture_output=True, text=True, timeout=60, **kwargs)

    def keymap(self):
        return self.run_x(["xmodmap", "-pke"]).stdout

    def probe(self, operation, request, timeout=120):
        result = subprocess.run([probe_path(), operation, "-"], input=json.dumps(request).encode(),
                                capture_output=True, env=self.env, timeout=timeout)
        if result.returncode != 0:
            raise AssertionError(result.stderr.decode())
        return json.loads(result.stdout)

    def start_probe(self, operation, request):
        proc = subprocess.Popen([probe_path(), operation, json.dumps(request)], env=self.env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        return proc

    def xev(self, name, geometry):
        log = os.path.join(self.home.name, f"{name}-{len(self.xevs)}-{time.monotonic_ns()}.log")
        title = f"KIV {name} {len(self.xevs)} {self._testMethodName}"
        with open(log, "wb") as out:
            proc = self.desktop.spawn(name, ["xev", "-geometry", geometry, "-name", title], env=self.env, stdout=out)
        self.xevs.append(proc)
        window = int(self.desktop.wait_for_window(title))
        # A client learns to follow keyboard mapping changes at its first key
        # event: a change made while it does so would be missed. One key
        # first, then the test's own.
        self.run_x(["xdotool", "key", "--window", str(window), "period"])
        eventually(lambda: self.all_keys(log) == [0x2e], "the first key in " + log)
        return proc, window, log

    def all_keys(self, log):
        with open(log, errors="replace") as f:
            return [int(m.group(3), 16) for m in KEY_LINE.finditer(f.read())]

    def presses(self, log):
        """(keycode, character) of each press after the first key, Shift left out."""
        with open(log, errors="replace") as f:
            found = [(int(m.group(2)), int(m.group(3), 16)) for m in KEY_LINE.finditer(f.read())][1:]
        return [(code, keysym_text(k) or f"<{k:#x}>") for code, k in found if k not in SHIFTS]

    def typed(self, log):
        """The keysyms pressed after the first key."""
        return self.all_keys(log)[1:]

    def typed_text(self, log, count):
        keysyms = eventually(lambda: (lambda k: k if len(k) >= count else None)(self.typed(log)),
                             f"{count} key presses in {log}")
        return "".join(keysym_text(k) or f"<{k:#x}>" for k in keysyms if k not in SHIFTS)

    def focus(self, window):
        self.run_x(["xdotool", "windowfocus", "--sync", str(window)])

    def records(self):
        out = self.run_x(["xprop", "-root", RECORDS]).stdout
        values = [int(v) for v in re.findall(r"\d+", out.split("=", 1)[1])] if "=" in out else []
        return list(zip(values[0::3], values[1::3], values[2::3]))

    def atom(self, name):
        """The number of the atom `name`, interned through a scratch property."""
        scratch = "_KIV_TEST_ATOM"
        self.run_x(["xprop", "-root", "-f", scratch, "32a", "-set", scratch, name])
        out = self.run_x(["xprop", "-root", "-f", scratch, "32c", scratch]).stdout
        self.run_x(["xprop", "-root", "-remove", scratch])
        return int(out.split("=", 1)[1])

    def own_pid_space(self):
        """The atom kiv records as this machine's process space."""
        with open("/proc/sys/kernel/random/boot_id") as f:
            boot_id = f.read().strip()
        return self.atom(f"_KIV_PID_SPACE {socket.gethostname()} {boot_id} {os.stat('/proc/self/ns/pid').st_ino}")

    def empty_keycodes(self):
        return self.empty_keycodes_of(self.keymap())

    @staticmethod
    def empty_keycodes_of(keymap):
        return [int(m.group(1)) for m in re.finditer(r"^keycode\s+(\d+) =\s*$", keymap, re.M)]

    def dead_pid(self):
        proc = subprocess.Popen(["true"])
        proc.wait()
        return proc.pid

    # -- tests -------------------------------------------------------------

    def test_two_typists_at_once_each_type_their_own_text(self):
        for round_number in range(5):
            with self.subTest(round=round_number):
                # A witness starved of the processor for longer than the quiet
                # time may read late (README); such a round is typed again, up
                # to twice, and only one typed exactly counts.
                late = []
                for _ in range(3):
                    late.append(self.type_two_texts_at_once())
                    if not late[-1]:
                        break
                self.assertEqual(late[-1], 0, f"keys read late in every attempt: {late}")

    def type_two_texts_at_once(self):
        """Two typists, each into its own xev; how many keys were read late."""
        a, window_a, log_a = self.xev("xev-a", "300x200+0+0")
        b, window_b, log_b = self.xev("xev-b", "300x200+400+0")
        first = self.start_probe("type_text_in_window", {"pid": a.pid, "window_number": window_a,
                                                         "text": LATIN_EXTENDED_A, "inter_char_delay_ms": 0})
        second = self.start_probe("type_text_in_window", {"pid": b.pid, "window_number": window_b,
                                                          "text": CYRILLIC, "inter_char_delay_ms": 0})
        for proc in (first, second):
            out, err = proc.communicate(timeout=120)
            self.assertEqual(json.loads(out), {"ok": True}, err)
        self.typed_text(log_a, 80)
        self.typed_text(log_b, 80)
        late = self.late_reads({log_a: LATIN_EXTENDED_A, log_b: CYRILLIC})
        self.assertEqual(self.keymap(), self.layout)
        self.assertEqual(self.records(), [])
        return late

    def late_reads(self, expected):
        """How many keys were read late; fails on any other difference. Every key of
        each text was pressed, in order, on the key kiv chose. A client reads a key's
        meaning when it handles the event, so one that falls behind by more than the
        borrowed keycodes' quiet time may read a borrowed keycode under its next
        meaning (README, on characters the layout lacks). A late read is a spare
        keycode of the layout read as a character some typist pressed on that same
        keycode at another moment, or as nothing once it was given back. Anything
        else (a lost, extra or reordered key, a layout key read wrongly, a character
        from nowhere) fails."""
        spare = set(self.empty_keycodes_of(self.layout))
        presses = {log: self.presses(log) for log in expected}
        carried = {}  # keycode -> the characters it was read as when read as pressed
        for log, text in expected.items():
            for (code, char), wanted in zip(presses[log], text):
                if char == wanted:
                    carried.setdefault(code, set()).add(char)
        late = 0
        for log, text in expected.items():
            pressed = presses[log]
            self.assertEqual(len(pressed), len(text), (log, pressed))
            for position, ((code, char), wanted) in enumerate(zip(pressed, text)):
                if char == wanted:
                    continue
                self.assertIn(code, spare, (log, position, code, char, wanted))
                if char != NO_SYMBOL:  # read after the keycode was given back
                    self.assertIn(char, carried.get(code, set()), (log, position, code, char, wanted))
                late += 1
        return late

    def test_an_interrupted_typist_gives_its_keycodes_back(self):
        _, window, log = self.xev("xev", "300x200+0+0")
        self.focus(window)
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name):
                proc = self.start_probe("type_text_foreground", {"text": CJK, "inter_char_delay_ms": 0})
                typed_before = len(self.typed(log))
                eventually(lambda: len(self.typed(log)) > typed_before, "the first typed character")
                proc.send_signal(sig)
                proc.communicate(timeout=WAIT)
                self.assertEqual(proc.returncode, -sig)  # the signal still ends it
                self.assertLess(len(self.typed(log)), typed_before + len(CJK))
                self.assertEqual(self.keymap(), self.layout)
                self.assertEqual(self.records(), [])

    def test_keycodes_of_a_dead_owner_are_given_back_and_a_live_owners_are_left_alone(self):
        _, window, log = self.xev("xev", "300x200+0+0")
        self.focus(window)
        dead_code, live_code, remote_code = self.empty_keycodes()[-3:]
        self.run_x(["xmodmap", "-e", f"keycode {dead_code} = U20AC U20AC", "-e", f"keycode {live_code} = U2603 U2603",
                    "-e", f"keycode {remote_code} = U2602 U2602"])
        live_owner = subprocess.Popen(["sleep", "600"])
        self.addCleanup(lambda: (live_owner.kill(), live_owner.wait()))
        here = self.own_pid_space()
        # An owner on another host: its pid says nothing here, so it counts as live.
        elsewhere = self.atom("_KIV_PID_SPACE another-host")
        dead = self.dead_pid()
        self.run_x(["xprop", "-root", "-f", RECORDS, "32c", "-set", RECORDS,
                    f"{dead_code},{dead},{here},{live_code},{live_owner.pid},{here},{remote_code},{dead},{elsewhere}"])

        self.assertEqual(self.probe("type_text_foreground", {"text": "a\u2603\u2602", "inter_char_delay_ms": 0}),
                         {"ok": True})
        self.assertEqual(self.typed_text(log, 3), "a\u2603\u2602")
        with open(log) as f:
            keycodes = [int(m.group(1)) for m in re.finditer(r"keycode (\d+) \(keysym 0x100260[23]", f.read())]
        # Another process's keycodes are not used, on this host or another.
        self.assertNotIn(live_code, keycodes)
        self.assertNotIn(remote_code, keycodes)
        self.assertIn(dead_code, self.empty_keycodes())
        self.assertNotIn(remote_code, self.empty_keycodes())
        self.assertEqual(self.records(), [(live_code, live_owner.pid, here), (remote_code, dead, elsewhere)])
        self.run_x(["xmodmap", "-e", f"keycode {live_code} =", "-e", f"keycode {remote_code} ="])
        self.run_x(["xprop", "-root", "-remove", RECORDS])
        self.assertEqual(self.keymap(), self.layout)

    def test_after_many_interrupted_typists_characters_still_type(self):
        _, window, log = self.xev("xev", "300x200+0+0")
        self.focus(window)
        for run in range(50):
            proc = self.start_probe("type_text_foreground", {"text": CJK, "inter_char_delay_ms": 0})
            time.sleep(0.05 + (run % 7) * 0.04)  # interrupt at different points of the typing
            proc.send_signal(signal.SIGKILL if run % 2 else signal.SIGTERM)
            proc.communicate(timeout=WAIT)
        self.assertEqual(self.probe("type_text_foreground", {"text": "\u00f8", "inter_char_delay_ms": 0}),
                         {"ok": True})
        eventually(lambda: 0xf8 in self.typed(log), "ø in the log")
        self.assertEqual(self.typed(log)[-1], 0xf8)
        # The last SIGKILL may have left keycodes: the next typist gave them back.
        self.assertEqual(self.keymap(), self.layout)
        self.assertEqual(self.records(), [])

    def test_line_ends_and_control_characters(self):
        _, window, log = self.xev("xev", "300x200+0+0")
        self.focus(window)
        self.assertEqual(self.probe("type_text_foreground", {"text": "a\r\nb\rc\nd", "inter_char_delay_ms": 0}),
                         {"ok": True})
        self.assertEqual(self.typed_text(log, 7), "a\rb\rc\rd")
        for text, code in (("ab\u0001cd", "U+0001"), ("x\u0085", "U+0085"), ("\u007f", "U+007F")):
            with self.subTest(code=code):
                before = len(self.typed(log))
                answer = self.probe("type_text_foreground", {"text": text, "inter_char_delay_ms": 0})
                self.assertEqual(answer.get("error_message"),
                                 f"text holds a control character that cannot be typed ({code})")
                self.assertNotIn("Accessibility", answer.get("recovery_hint", ""))
                self.assertEqual(self.probe("type_text_foreground", {"text": "z", "inter_char_delay_ms": 0}),
                                 {"ok": True})
                self.assertEqual(self.typed_text(log, before + 1)[before:], "z")  # nothing before the marker

    def test_legacy_keysyms_of_the_layout_type_with_its_own_keys(self):
        self.run_x(["setxkbmap", "ru"])
        self.addCleanup(lambda: self.run_x(["setxkbmap", "us"]))
        layout = self.keymap()
        letters = "".join(chr(c) for c in range(0x430, 0x450)) + "ё"
        text = (letters * 7)[:210]
        dialog = self.desktop.spawn("zenity", ["zenity", "--entry", "--title", "KIV ru", "--text", "Name"],
                                    env=self.env, stdout=subprocess.PIPE)
        window = int(self.desktop.wait_for_window("KIV ru"))
        self.focus(window)
        answer = self.probe("type_text_foreground", {"text": text, "inter_char_delay_ms": 0})
        self.assertEqual(answer, {"ok": True})
        self.assertEqual(self.records(), [])  # nothing was borrowed
        self.assertEqual(self.keymap(), layout)
        self.assertEqual(self.probe("press_key_foreground", {"key_code": 36}), {"ok": True})  # Return
        out, _ = dialog.communicate(timeout=WAIT)
        self.assertEqual(dialog.returncode, 0)
        self.assertEqual(out.decode().rstrip("\n"), text)


if __name__ == "__main__":
    unittest.main()
