"""`kiv invoke screen.findText` and `screen.clickText` on two zenity dialogs
side by side on a private 1280x800 desktop with openbox: the whole screen is
read as a doubled crop, and the dialogs' buttons must still be found (a page
layout of the doubled screen lost them). Witnesses: zenity's exit status and
output, xwininfo's geometry, ImageMagick's `import` for the painted
dialogs."""

import subprocess
import time
import unittest

from desktop_witness import DesktopCommandTest, window_geometry, window_painted

WAIT = 30.0
ENTRY = "ZEV"
QUESTION = "QQ"
BUTTONS = {"OK", "Cancel", "No", "Yes"}


class DialogTextTest(DesktopCommandTest):
    desktop_options = {"screen": "1280x800x24"}

    def xdotool(self, *args):
        return self.desktop.run(["xdotool", *args], capture_output=True, text=True, check=True).stdout.strip()

    def start(self, title, *args):
        dialog = subprocess.Popen(["zenity", *args, "--title", title], env=self.desktop.env(),
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: dialog.poll() is None and (dialog.kill(), dialog.wait()))
        return dialog, self.desktop.wait_for_window(title)

    def wait_until(self, condition, what):
        deadline = time.monotonic() + WAIT
        while not condition():
            self.assertLess(time.monotonic(), deadline, what)
            time.sleep(0.1)

    def start_dialogs(self):
        entry, entry_window = self.start(ENTRY, "--entry", "--text", "Your name")
        question, question_window = self.start(QUESTION, "--question", "--text", "Delete the file?")
        # The question beside the entry, clear of it.
        self.xdotool("windowmove", str(question_window), "700", "100")
        self.wait_until(lambda: abs(window_geometry(self.desktop, question_window)[0] - 700) < 40
                        and abs(window_geometry(self.desktop, question_window)[1] - 100) < 60,
                        "the question dialog was never moved")
        for window in (entry_window, question_window):
            self.wait_until(lambda: window_painted(self.desktop, window), "a dialog was never painted")
        return entry, question

    def found_texts(self):
        document = self.kiv_json("screen.findText", "")
        return {match["text"].strip() for match in document["result"]["matches"]}

    def test_the_buttons_of_both_dialogs_are_found_and_ok_clicked(self):
        entry, question = self.start_dialogs()
        # A dialog may still be settling (focus, a last repaint): read again
        # until every button is seen.
        seen = set()
        deadline = time.monotonic() + WAIT
        while not BUTTONS <= seen:
            self.assertLess(time.monotonic(), deadline, f"buttons not found; read {sorted(seen)}")
            seen = self.found_texts()
        self.assertIn("Delete the file?", seen)

        document = self.kiv_json("screen.clickText", "OK")
        self.assertEqual(document["status"], "completed", document)
        out, _ = entry.communicate(timeout=WAIT)
        self.assertEqual((entry.returncode, out), (0, b"\n"))  # OK with an empty entry; Cancel exits 1
        self.assertIsNone(question.poll())


if __name__ == "__main__":
    unittest.main()
