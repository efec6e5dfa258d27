"""`kiv invoke screen.findText` on xmessage's buttons (a bitmap font, each
word in a thin outline with rounded ends, in a row under the message) on a
private desktop with openbox, no compositor and a black root: each word is
found once, inside the window's frame as xwininfo reports it, below the
message and in its button's order along the row. Then `screen.clickText`
on buttons of every width (one as wide as a window's border is long) in
two places of the default desktop: xmessage's exit status says which
button was pressed, and `window.findText` on the same window finds what
the screen search finds."""

import time
import unittest

from desktop_witness import DesktopCommandTest, box_of, inside, window_drawn, window_geometry

TITLE = "KIV Buttons"
MESSAGE = "Keep the changes before closing?"
BUTTONS = ("Save", "Discard", "Cancel")
WAIT = 30.0


class TextOutlinedButtonsTest(DesktopCommandTest):
    desktop_options = {"compositor": False}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.app = cls.desktop.spawn("xmessage", [
                "xmessage", "-title", TITLE, "-geometry", "+200+200", "-buttons", ",".join(BUTTONS), MESSAGE])
            cls.window_id = cls.desktop.wait_for_window(TITLE)
        except BaseException:
            cls.desktop.stop()
            raise

    def find(self, word):
        """The matches of `word`, once the message is read (the window draws
        itself after it is mapped)."""
        deadline = time.monotonic() + WAIT
        while True:
            document = self.kiv_json("screen.findText", word)
            self.assertEqual(document["status"], "completed", document)
            matches = document["result"]["matches"]
            if matches or time.monotonic() > deadline:
                return matches
            time.sleep(0.2)

    def test_each_buttons_word_is_found_in_its_place(self):
        frame = window_geometry(self.desktop, self.window_id)
        message = self.find("changes")
        self.assertEqual(len(message), 1, message)
        message_box = box_of(message[0]["bounds"])
        lefts = []
        for word in BUTTONS:
            with self.subTest(word=word):
                matches = self.find(word)
                # The word alone, not read with its outline ("Gave)") nor
                # with the next button.
                self.assertEqual([m["text"] for m in matches], [word], matches)
                box = box_of(matches[0]["bounds"])
                self.assertTrue(inside(box, frame, slack=2), (box, frame))
                self.assertGreaterEqual(box[1], message_box[1] + message_box[3] - 2, (box, message_box))
                lefts.append(box[0])
        self.assertEqual(lefts, sorted(lefts))


class ScreenClicksOutlinedButtonsTest(DesktopCommandTest):
    desktop_options = {}

    def test_screen_click_presses_each_button_that_window_search_finds(self):
        cases = [
            ("Do you want to delete the files?", (("Cancel", 11), ("Delete everything", 22))),
            ("Replace the older copy?", (("Skip", 31), ("Replace them all now", 32), ("Stop", 33))),
        ]
        for message, buttons in cases:
            for place in ("+200+200", "-40-60"):
                for label, code in buttons:
                    with self.subTest(message=message, place=place, label=label):
                        title = f"KIV {code} {place}"
                        dialog = self.desktop.spawn("xmessage", [
                            "xmessage", "-title", title, "-geometry", place,
                            "-buttons", ",".join(f"{name}:{value}" for name, value in buttons), message])
                        try:
                            window = self.desktop.wait_for_window(title)
                            self.assertTrue(window_drawn(self.desktop, window, WAIT))
                            found = self.kiv_json("window.findText", label, "--title", title, "--no-overlay")
                            self.assertEqual([m["text"] for m in found["result"]["matches"]["matches"]], [label])
                            document = self.kiv_json("screen.clickText", label)
                            self.assertEqual(document["status"], "completed", document)
                            self.assertEqual(dialog.wait(timeout=WAIT), code)
                        finally:
                            if dialog.poll() is None:
                                dialog.kill()
                                dialog.wait()


if __name__ == "__main__":
    unittest.main()
