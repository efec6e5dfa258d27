"""`kiv invoke screen.findText ""` reads the text of a GTK 3 entry selected
whole (select-all: white on the selection's blue in a box exactly as high
as the text) as drawn, on the light theme and on the dark one, in the
entry's place. Witness: the GTK program's own box of the entry's text."""

import time
import unittest

import kivtest
from desktop_witness import DesktopCommandTest, box_of, gtk_entry_window, inside

WAIT = 30.0
# each window stays, unfocused (its entry then shows no selection), where
# the next does not cover it
TEXTS = {False: ("Weekend hiking 2023", "Typography notes", "Project budget"),
         True: ("Quiet gardens 1998", "Polyglot journey", "Hydrangea planting")}


class SelectedEntryTest(DesktopCommandTest):
    desktop_options = {"compositor": False}

    def setUp(self):
        super().setUp()
        self.reports = kivtest.TempDir()
        self.addCleanup(self.reports.cleanup)

    def read_until(self, wanted):
        """screen.findText "" until `wanted` is a line read (or the wait
        ends); the matches."""
        deadline = time.monotonic() + WAIT
        while True:
            matches = self.kiv_json("screen.findText", "")["result"]["matches"]
            if wanted in [m["text"] for m in matches] or time.monotonic() > deadline:
                return matches
            time.sleep(0.2)

    def test_selected_text_reads_whole_in_its_entry(self):
        for dark in (False, True):
            for number, text in enumerate(TEXTS[dark]):
                with self.subTest(theme="dark" if dark else "light", text=text):
                    title = f"Entry {int(dark)}{number}"
                    geometry = f"+{60 + 600 * int(dark)}+{60 + 220 * number}"
                    entry = gtk_entry_window(self.desktop, title, self.reports / f"{title}.json", text, dark=dark,
                                             wait=WAIT, geometry=geometry)
                    matches = self.read_until(text)
                    boxes = [box_of(m["bounds"]) for m in matches if m["text"] == text]
                    self.assertTrue(boxes, [m["text"] for m in matches])
                    x, y, width, height = boxes[0]
                    frame = (entry["x"], entry["y"], entry["width"], entry["height"])
                    self.assertTrue(inside((x + width / 2, y + height / 2, 0, 0), frame, slack=2), (boxes[0], frame))


if __name__ == "__main__":
    unittest.main()
