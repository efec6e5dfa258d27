"""`kiv invoke screen.findText ""` reads a diff in a terminal as drawn:
each removed or added row starts with its "-" or "+", four cells or more
before the row's text, coloured as git colours them or in the terminal's
own ink, in two outline monospaced fonts, so that removed and added rows
read apart; a `diff --stat` row's count keeps its run of signs. Witness:
`import` for when a window has drawn itself."""

import subprocess
import tempfile
import unittest
from pathlib import Path

from desktop import Desktop
from desktop_witness import window_drawn
from screen_texts import screen_texts

WAIT = 60.0
RED, GREEN, CYAN, PLAIN = "\x1b[31m", "\x1b[32m", "\x1b[36m", "\x1b[0m"
# (row as printed, what it reads as)
DIFF = [("@@ -20,5 +20,6 @@", None),
        (" static long price(long cents)", None),
        ("-    cents = cents / 2;", "- cents = cents / 2;"),
        ("+    if (cents < 0)", "+ if (cents < 0)"),
        ("+        cents = 0;", "+ cents = 0;"),
        ("     return cents;", None),
        ("-    log = 1;", "- log = 1;")]
STAT = [" lib/price.c    | 8 +++++---", " lib/price.h    | 3 ++-"]
STAT_COUNTS = ["8 +++++---", "3 ++-"]
# the counts each font's stat rows are read with at least; the others may
# be missed, never read with other signs
STAT_READ = {"Liberation Mono": ["3 ++-"], "DejaVu Sans Mono": ["3 ++-"]}
FONTS = [("Liberation Mono", 11), ("DejaVu Sans Mono", 11)]


def coloured(row):
    colour = {"-": RED, "+": GREEN, "@": CYAN}.get(row[:1])
    return colour + row + PLAIN if colour else row


def xterm(title, font, rows, geometry):
    shown = " ".join("'" + row.replace("'", "'\\''") + "'" for row in rows)
    script = "printf '\\033[?25l'; printf '%s\\n' " + shown + "; exec sleep 600"
    return ["xterm", "-title", title, "-fa", font[0], "-fs", str(font[1]), "-bg", "white", "-fg", "black",
            "-geometry", geometry, "+sb", "-e", "sh", "-c", script]


class DiffRowsTest(unittest.TestCase):
    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="kiv-diff-rows-"))
        self.addCleanup(subprocess.run, ["rm", "-rf", str(self.tmp)])
        self.desktop = Desktop(screen="1400x800x24", compositor=False, window_manager=False, timeout=WAIT).start()
        self.addCleanup(self.desktop.stop)

    def read_terminals(self, font):
        """The screen's lines with the diff shown in `font` coloured and
        plain, and the stat rows under them; the xterms end after."""
        processes = []
        terminals = [("coloured", [coloured(row) for row, _ in DIFF] + [""] + STAT, "+20+20"),
                     ("plain", [row for row, _ in DIFF] + [""] + STAT, "+700+20")]
        try:
            for name, rows, at in terminals:
                title = f"{font[0]} {name}"
                processes.append(self.desktop.spawn(title, xterm(title, font, rows, f"44x{len(rows) + 1}{at}")))
                window = self.desktop.wait_for_window(title)
                self.assertTrue(window_drawn(self.desktop, window, WAIT), f"{title} never drew itself")
            return screen_texts(self, self.tmp, self.desktop)
        finally:
            for process in processes:
                process.terminate()
                process.wait()

    def test_removed_and_added_rows_read_with_their_signs(self):
        for font in FONTS:
            with self.subTest(font=font[0]):
                texts = self.read_terminals(font)
                for _, read in DIFF:
                    if read:
                        self.assertEqual(texts.count(read), 2, (read, texts))
                for counts in STAT_READ[font[0]]:
                    self.assertEqual(sum(t == counts or t.endswith(" " + counts) for t in texts), 2, (counts, texts))
                # a count is read with the signs drawn, or not at all
                for text in texts:
                    tail = text.split(" ")[-2:]
                    if len(tail) == 2 and tail[0].isdigit() and tail[1] and set(tail[1]) <= set("+-"):
                        self.assertIn(" ".join(tail), STAT_COUNTS, texts)

    def test_grey_signs_on_a_dark_terminal_are_read(self):
        # the signs in the grey of the rest on a dark ground, where a lone
        # "-" reads as another character, unsure, and its ink tells it
        rows = [("@@ -7,4 +7,4 @@ void stack(int n)", None), ("-    depth = n / 3;", "- depth = n / 3;"),
                ("+    depth = n / 2;", "+ depth = n / 2;"), ("     push(depth);", None)]
        shown = " ".join("'" + row.replace("'", "'\\''") + "'" for row, _ in rows)
        script = "printf '\\033[?25l'; printf '%s\\n' " + shown + "; exec sleep 600"
        process = self.desktop.spawn("dark", ["xterm", "-title", "dark diff", "-fa", "Liberation Mono", "-fs", "10",
                                              "-bg", "#1d1f21", "-fg", "#c5c8c6", "-geometry", "44x6+20+420", "+sb",
                                              "-e", "sh", "-c", script])
        try:
            window = self.desktop.wait_for_window("dark diff")
            self.assertTrue(window_drawn(self.desktop, window, WAIT), "the terminal never drew itself")
            texts = screen_texts(self, self.tmp, self.desktop)
        finally:
            process.terminate()
            process.wait()
        self.assertEqual([read for _, read in rows if read and read not in texts], [], texts)


if __name__ == "__main__":
    unittest.main()
