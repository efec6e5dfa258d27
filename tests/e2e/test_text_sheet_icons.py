"""A file list's row beside a spreadsheet's icon, coloured bars on a pale
page, is read: the engine reads the bars as a letter ("h", "i") glued to
the file's name, which made the whole row too doubtful to keep; `kiv invoke
screen.findText ""` returns each file's name alone, in two fonts. Witness:
`import` for when the window has drawn itself."""

import json
import subprocess
import tempfile
import unittest
from pathlib import Path

from screen_texts import window_texts

WIDGETS = Path(__file__).resolve().parent.parent / "support" / "gtk_widgets.py"
ROWS = [("x-office-spreadsheet", "walnut-ledger.ods"), ("x-office-document", "pebble minutes.odt"),
        ("x-office-spreadsheet", "harbour-rates.ods"), ("text-x-generic", "saddle.txt"),
        ("x-office-spreadsheet", "orchard yields.ods")]
FONTS = [("DejaVu Sans", 10), ("Nimbus Sans", 11)]


class SheetIconsTest(unittest.TestCase):
    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="kiv-sheet-icons-"))
        self.addCleanup(subprocess.run, ["rm", "-rf", str(self.tmp)])

    def test_a_row_beside_a_spreadsheets_icon_is_read(self):
        for family, points in FONTS:
            with self.subTest(font=family):
                layout = {"title": f"Files {family}", "theme": "light", "family": family, "points": points,
                          "geometry": "+30+30",
                          "widgets": [{"kind": "list", "selected": None,
                                       "rows": [{"text": name, "icon": icon} for icon, name in ROWS]}]}
                path = self.tmp / "layout.json"
                path.write_text(json.dumps(layout))
                texts = window_texts(self, self.tmp, "600x400x24", layout["title"],
                                     ["/usr/bin/python3", str(WIDGETS), str(path)])
                self.assertEqual([name for _, name in ROWS if name not in texts], [], texts)


if __name__ == "__main__":
    unittest.main()
