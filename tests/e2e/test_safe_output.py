"""Texts of other programs reach the terminal with their control characters
escaped, and a closed standard descriptor is never mistaken for output."""

import json
import subprocess
import unittest

import kivtest
import programs
from desktop_witness import DesktopCommandTest

PLACEHOLDER = "KIV plain title"
# The right-to-left override and isolates would reorder what follows them.
EVIL = "Evil\x1b]52;c;cHduZWQ=\x07\x1b[2J\x1b[31mRED\r\n\t\x7f\u0085end\u202etxt.exe\u2067x\u2069\u200f"
SHOWN = ("Evil\\u{1b}]52;c;cHduZWQ=\\u{7}\\u{1b}[2J\\u{1b}[31mRED\\r\\n\\t\\u{7f}\\u{85}end"
         "\\u{202e}txt.exe\\u{2067}x\\u{2069}\\u{200f}")
BIDI_CONTROLS = [chr(c) for c in (0x61C, 0x200E, 0x200F, *range(0x202A, 0x202F), *range(0x2066, 0x206A))]


class EvilTitleTest(DesktopCommandTest):
    desktop_options = {"compositor": False}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.desktop.spawn("evil", ["xmessage", "-title", PLACEHOLDER, "-geometry", "300x100+50+50", "evil"])
            cls.window = cls.desktop.wait_for_window(PLACEHOLDER)
            for name, kind in (("WM_NAME", "8s"), ("_NET_WM_NAME", "8u")):
                cls.desktop.run(["xprop", "-id", str(cls.window), "-f", name, kind, "-set", name, EVIL],
                                check=True)
        except BaseException:
            cls.desktop.stop()
            raise

    def listed_title(self):
        windows = self.kiv_json("window.list")["result"]
        return [w["title"] for w in windows if w["reference"]["id"] == str(self.window)]

    def test_json_carries_the_title_exactly(self):
        self.assertEqual(self.listed_title(), [EVIL])

    def test_a_terminal_sees_no_control_character_of_the_title(self):
        self.assertEqual(self.listed_title(), [EVIL])
        command = f"{kivtest.kiv_bin()} invoke window.list --wide"
        for extra in ({}, {"CLICOLOR_FORCE": "1"}):
            with self.subTest(env=extra):
                env = dict(self.env, TERM="xterm", **extra)
                done = subprocess.run(["script", "-qec", command, "/dev/null"], cwd=self.work, env=env,
                                      capture_output=True, timeout=60, stdin=subprocess.DEVNULL)
                self.assertEqual(done.returncode, 0, done.stderr)
                text = done.stdout
                # The only escape sequences are kiv's own label styling.
                plain = text.replace(b"\x1b[90m", b"").replace(b"\x1b[0m", b"")
                self.assertNotIn(b"\x1b", plain)
                self.assertNotIn(b"\x07", plain)
                self.assertNotIn(b"\xc2\x85", plain)
                for control in BIDI_CONTROLS:
                    self.assertNotIn(control.encode(), plain)
                # The table may wrap the title anywhere.
                unwrapped = b"".join(plain.split())
                self.assertIn(b"end\\u{202e}txt.exe\\u{2067}x\\u{2069}\\u{200f}", unwrapped)
                self.assertIn("Evil\\u{1b}]52;c;cHduZWQ=\\u{7}".encode(), plain)

    def test_the_capture_report_escapes_the_title(self):
        self.assertEqual(self.listed_title(), [EVIL])
        lines = self.kiv_human("window.capture", "--title", "Evil", "--no-overlay")
        self.assertIn("  Window title: " + SHOWN, lines)


class ClosedDescriptorsOnTheDesktopTest(DesktopCommandTest):
    desktop_options = {"window_manager": False, "compositor": False}

    def test_doctor_writes_nothing_into_the_x_socket(self):
        programs.require("strace")
        script = (f'exec strace -f -y -e trace=write -o "$TRACE" {kivtest.kiv_bin()} doctor --json <&- >&-')
        trace = self.tmp / "trace"
        done = subprocess.run(["/bin/sh", "-c", script], cwd=self.work, env=dict(self.env, TRACE=str(trace)),
                              capture_output=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        writes = trace.read_text()
        self.assertIn("/dev/null", writes)
        socket_writes = [line for line in writes.splitlines()
                         if line.split("(", 1)[-1].startswith(("1<socket", "1<UNIX", "0<socket", "0<UNIX"))]
        self.assertEqual(socket_writes, [])


if __name__ == "__main__":
    unittest.main()
