"""Pastes when others misbehave: a paste killed while its text is on the
clipboard (the holder puts the former contents back at once), and a
clipboard owner that exits while the paste asks it for its contents (the
paste goes on). Witnesses: xclip, python-xlib, a zenity entry."""

import signal
import subprocess
import sys
import time
from pathlib import Path

import kivtest
from desktop_witness import DesktopCommandTest
from private_kiv import setUpModule, tearDownModule  # noqa: F401 (a private copy of kiv)

WAIT = 30.0
CLIENT = str(Path(__file__).resolve().parent.parent / "support" / "xlib_client.py")
CLIPBOARD_OWNER = (
    "from Xlib import display\n"
    "d = display.Display()\n"
    "owner = d.get_selection_owner(d.intern_atom('CLIPBOARD'))\n"
    "print(getattr(owner, 'id', owner))\n")



class PasteHardeningTest(DesktopCommandTest):
    desktop_options = {"compositor": False}

    def setUp(self):
        super().setUp()
        self.store = self.tmp / "store"

    def kiv(self, *args, env=None):
        return super().kiv(*args, "--store-root", str(self.store), env=env)

    def owner(self):
        """The clipboard's owner window as X reports it (0: none), without
        asking the owner for anything."""
        out = self.desktop.run(["/usr/bin/python3", "-c", CLIPBOARD_OWNER], capture_output=True, text=True,
                               check=True, timeout=WAIT).stdout
        return int(out)

    def clipboard(self):
        return self.desktop.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, timeout=WAIT).stdout

    def seed_clipboard(self, text):
        subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=text.encode(), env=self.desktop.env(),
                       check=True, timeout=WAIT)
        kivtest.wait_until(lambda: self.clipboard() == text.encode(), "xclip serving the clipboard")

    def start_entry(self, title):
        entry = subprocess.Popen(["zenity", "--entry", "--title", title, "--text", title], env=self.desktop.env(),
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (entry.kill(), entry.wait()))
        window = str(self.desktop.wait_for_window(title))
        self.desktop.run(["xdotool", "windowactivate", "--sync", window], check=True, timeout=WAIT)
        time.sleep(0.3)  # GTK takes the focus into the entry after mapping
        return entry

    def test_a_killed_paste_puts_the_clipboard_back(self):
        self.seed_clipboard("ORIGINAL")
        seeded = self.owner()
        proc = subprocess.Popen([kivtest.kiv_bin(), "invoke", "input.pasteText", "SECRET", "--store-root",
                                 str(self.store)], cwd=self.work, env=self.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        # Killed while its holder owns the clipboard with the text, before
        # anybody asked for it (asking would let the paste go on).
        kivtest.wait_until(lambda: self.owner() not in (0, seeded), "the paste's holder owning the clipboard")
        proc.send_signal(signal.SIGKILL)
        proc.wait()
        kivtest.wait_until(lambda: self.clipboard() == b"ORIGINAL", "the former contents back")

    def test_an_owner_that_exits_while_asked_lets_the_paste_go_on(self):
        entry = self.start_entry("KIVGONE")
        owner = subprocess.Popen([sys.executable, CLIENT, "clipboard", "text/html", "exit"], env=self.desktop.env(),
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(owner.stdin.close)
        self.addCleanup(owner.stdout.close)
        self.addCleanup(lambda: owner.poll() is None and (owner.kill(), owner.wait()))
        self.assertEqual(owner.stdout.readline().strip(), "owning")
        lines = self.kiv_human("input.pasteText", "pasted after all")
        self.assertIn("  Path: clipboard_paste", lines)
        self.assertEqual(owner.wait(timeout=WAIT), 0)
        # Nothing was left to save: the clipboard is empty afterwards.
        self.assertEqual(self.owner(), 0)
        self.assertEqual(self.kiv("input.key", "return").returncode, 0)
        out, _ = entry.communicate(timeout=WAIT)
        self.assertEqual(out.decode().rstrip("\n"), "pasted after all")


if __name__ == "__main__":
    import unittest
    unittest.main()
