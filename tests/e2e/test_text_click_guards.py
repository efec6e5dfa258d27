"""`screen.clickText` and `window.clickText` guarded, on a private 1600x900
desktop with openbox and a white root: a blank query is refused before
anything is captured or clicked (the find commands still match every line),
and a foreground click follows a window that moved while its text was read,
or fails when the window went away. Witnesses: xmessage's exit status and
printed button, xdotool, xwininfo, and /proc (the text engine mapped)."""

import json
import os
import signal
import subprocess
import time
import unittest

import kivtest
from desktop_witness import DesktopCommandTest, window_geometry

WAIT = 30.0
DIALOG = "KIV Guard"


class TextClickGuardTest(DesktopCommandTest):
    desktop_options = {"screen": "1600x900x24"}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.desktop.run(["xsetroot", "-solid", "white"], check=True)
        except BaseException:
            cls.desktop.stop()
            raise

    def setUp(self):
        super().setUp()
        self.store = self.tmp / "store"

    def kiv(self, *args, env=None):
        return super().kiv(*args, "--store-root", str(self.store), env=env)

    def start_dialog(self, buttons, message, geometry="500x200+1000+100"):
        """An xmessage that prints the button pressed; its output file."""
        printed = self.tmp / "dialog.out"
        env = dict(self.desktop.env(), LC_ALL="C")
        with open(printed, "wb") as out:
            dialog = self.desktop.spawn("dialog", [
                "xmessage", "-print", "-fn", "12x24", "-xrm", "*Command.borderWidth: 0", "-title", DIALOG,
                "-geometry", geometry, "-buttons", buttons, message], env=env, stdout=out)
        self.addCleanup(lambda: dialog.poll() is None and (dialog.kill(), dialog.wait()))
        window = self.desktop.wait_for_window(DIALOG)
        self.wait_painted(window)
        return dialog, window, printed

    def wait_painted(self, window):
        """The screen shows the dialog's dark text where the dialog is."""
        x, y, width, height = window_geometry(self.desktop, window)
        deadline = time.monotonic() + WAIT
        while True:
            shot = self.desktop.run(["import", "-silent", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}",
                                     "-format", "%[fx:minima]", "info:"], capture_output=True, text=True)
            if shot.returncode == 0 and shot.stdout.strip() and float(shot.stdout.strip()) < 0.3:
                return
            self.assertLess(time.monotonic(), deadline, "the dialog was never painted")
            time.sleep(0.1)

    def artifact_files(self):
        root = self.store / "artifacts"
        return sorted(root.glob("*/*")) if root.exists() else []

    def test_a_blank_query_clicks_nothing(self):
        dialog, _, printed = self.start_dialog("Delete everything,Keep", "")
        for command, extra in (("screen.clickText", ()), ("window.clickText", ("--target", "Xmessage"))):
            for query in ("", " ", "\t\n"):
                for dry in ((), ("--dry-run",)):
                    with self.subTest(command=command, query=query, dry=dry):
                        document = self.kiv_json(command, query, *extra, *dry, returncode=1)
                        self.assert_failure(document, command, f"{command} requires a non-empty query")
        self.assertEqual(self.artifact_files(), [])
        # The find commands still match every line, the buttons' among them.
        document = self.kiv_json("screen.findText", "")
        texts = [match["text"] for match in document["result"]["matches"]]
        self.assertTrue(any("Delete" in text for text in texts), texts)
        self.assertIsNone(dialog.poll())
        self.assertEqual(printed.read_bytes(), b"")

    def start_foreground_click(self):
        """window.clickText under the foreground policy, stopped once its
        text recognition has begun (the text engine is mapped)."""
        command = [kivtest.kiv_bin(), "invoke", "window.clickText", "Continue", "--target", "Xmessage",
                   "--input-policy", "foreground-preferred", "--no-overlay", "--json", "--store-root",
                   str(self.store)]
        proc = subprocess.Popen(command, cwd=self.work, env=self.env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        deadline = time.monotonic() + WAIT
        while True:
            try:
                with open(f"/proc/{proc.pid}/maps") as maps:
                    if "libtesseract" in maps.read():
                        break
            except OSError:
                pass
            self.assertIsNone(proc.poll(), "kiv ended before it read any text")
            self.assertLess(time.monotonic(), deadline, "kiv never loaded its text engine")
            time.sleep(0.005)
        os.kill(proc.pid, signal.SIGSTOP)
        return proc

    def finish(self, proc):
        os.kill(proc.pid, signal.SIGCONT)
        out, err = proc.communicate(timeout=60)
        return proc.returncode, json.loads(out), err

    def test_a_foreground_click_follows_a_window_moved_while_its_text_is_read(self):
        dialog, window, printed = self.start_dialog("Continue:7", "Hello from kiv", "500x200+100+100")
        before = window_geometry(self.desktop, window)
        proc = self.start_foreground_click()
        self.desktop.run(["xdotool", "windowmove", "--sync", str(window), "900", "500"], check=True)
        self.assertNotEqual(window_geometry(self.desktop, window)[:2], before[:2])
        returncode, document, err = self.finish(proc)
        self.assertEqual((returncode, err), (0, b""), document)
        self.assertEqual(dialog.wait(timeout=WAIT), 7)
        self.assertEqual(printed.read_text().strip(), "Continue")

    def test_a_foreground_click_on_a_window_closed_while_its_text_is_read_fails(self):
        dialog, window, _ = self.start_dialog("Continue:7", "Hello from kiv", "500x200+100+100")
        proc = self.start_foreground_click()
        dialog.kill()
        dialog.wait()
        deadline = time.monotonic() + WAIT
        while self.desktop.run(["xwininfo", "-id", str(window)], capture_output=True).returncode == 0:
            self.assertLess(time.monotonic(), deadline, "the dialog's window stayed")
            time.sleep(0.05)
        returncode, document, _ = self.finish(proc)
        # The window's program is gone with it: the failure names the target.
        self.assertEqual(returncode, 1)
        self.assertEqual(document["status"], "failed")
        self.assertIn("resolve the target again", document["failure"])


if __name__ == "__main__":
    unittest.main()
