"""`kiv invoke screen.findText` and `window.findText` on a zenity entry
dialog (a label, an entry, Cancel and OK) on a private desktop with openbox,
no compositor and a black root, where the page layout takes the whole
dialog for a picture; checked against xwininfo's frame of the dialog and the
words the `tesseract` command reads on ImageMagick's picture of it."""

import subprocess
import time
import unittest

from desktop_witness import DesktopCommandTest, box_of, inside, window_geometry

TITLE = "KIV Rename"
WAIT = 30.0


def centre(box):
    x, y, width, height = box
    return (x + width / 2, y + height / 2, 0, 0)


class TextDialogTest(DesktopCommandTest):
    desktop_options = {"compositor": False}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            env = dict(cls.desktop.env(), LC_ALL="C", NO_AT_BRIDGE="1")
            cls.dialog = cls.desktop.spawn("zenity", [
                "zenity", "--entry", "--title", TITLE, "--text", "New name for the file:",
                "--entry-text", "report-final"], env=env)
            cls.window_id = cls.desktop.wait_for_window(TITLE)
        except BaseException:
            cls.desktop.stop()
            raise

    def witness(self):
        """The dialog's frame and the screen boxes of the buttons' words as the
        tesseract command reads them on a picture of the dialog, once it reads
        both (the dialog draws itself after it is mapped)."""
        deadline = time.monotonic() + WAIT
        while True:
            frame = window_geometry(self.desktop, self.window_id)
            picture = self.import_picture("dialog.png", "-window", str(self.window_id))
            tsv = subprocess.run(["tesseract", str(picture), "stdout", "-l", "eng", "tsv"], capture_output=True,
                                 text=True, check=True).stdout
            words = {}
            for row in (line.split("\t") for line in tsv.splitlines()[1:]):
                if len(row) == 12 and row[11].strip():
                    x, y, width, height = (int(v) for v in row[6:10])
                    words[row[11].strip().lower()] = (frame[0] + x, frame[1] + y, width, height)
            if "ok" in words and "cancel" in words:
                return frame, words
            self.assertLess(time.monotonic(), deadline, tsv)
            time.sleep(0.2)

    def test_finds_the_buttons_on_the_screen_and_in_the_window(self):
        frame, words = self.witness()
        for command, extra in (("screen.findText", ()), ("window.findText", ("--title", TITLE))):
            for word in ("OK", "Cancel"):
                with self.subTest(command=command, word=word):
                    document = self.kiv_json(command, word, *extra)
                    self.assertEqual(document["status"], "completed", document)
                    matches = document["result"]["matches"]
                    if command == "window.findText":
                        self.assertEqual(document["result"]["window"]["reference"], {"id": str(self.window_id)})
                        matches = matches["matches"]
                    self.assertEqual(len(matches), 1, matches)
                    self.assertEqual(matches[0]["text"], word)
                    box = box_of(matches[0]["bounds"])
                    self.assertTrue(inside(box, frame, slack=2), (box, frame))
                    # The same word as the witness's: each box's centre lies in the other.
                    seen = words[word.lower()]
                    self.assertTrue(inside(centre(seen), box, slack=2) and inside(centre(box), seen, slack=2),
                                    (seen, box))


if __name__ == "__main__":
    unittest.main()
