"""A grey icon beside a label is no glyph: a GTK window's symbolic icons (a
clock, a house, a folder, a bin), drawn in the label's own grey with no
colour to tell them, are read neither as signs nor as letters glued to the
label ("@ Personal"), on the light and the dark theme; `kiv invoke
screen.findText ""` returns each label alone. Witness: `import` for when
the window has drawn itself."""

import json
import subprocess
import tempfile
import unittest
from pathlib import Path

from screen_texts import window_texts

WIDGETS = Path(__file__).resolve().parent.parent / "support" / "gtk_widgets.py"
PLACES = [("document-open-recent-symbolic", "Latest"), ("user-home-symbolic", "Personal"),
          ("folder-symbolic", "Drafts"), ("user-trash-symbolic", "Rubbish"), ("folder-symbolic", "Pictures")]


class GreyIconsTest(unittest.TestCase):
    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="kiv-grey-icons-"))
        self.addCleanup(subprocess.run, ["rm", "-rf", str(self.tmp)])

    def test_a_grey_icon_beside_a_label_is_no_glyph(self):
        for theme in ("light", "dark"):
            with self.subTest(theme=theme):
                layout = {"title": f"Places {theme}", "theme": theme, "family": "DejaVu Sans", "points": 9,
                        "geometry": "+20+20",
                        "widgets": [{"kind": "icon", "icon": icon, "label": label} for icon, label in PLACES]}
                path = self.tmp / f"{theme}.json"
                path.write_text(json.dumps(layout))
                texts = window_texts(self, self.tmp, "600x400x24", layout["title"],
                                     ["/usr/bin/python3", str(WIDGETS), str(path)])
                labels = [label for _, label in PLACES]
                self.assertEqual([t for t in texts if any(label in t for label in labels) and t not in labels], [],
                                 texts)
                self.assertEqual([label for label in labels if label not in texts], [], texts)


if __name__ == "__main__":
    unittest.main()
