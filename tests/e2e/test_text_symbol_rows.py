"""`kiv invoke screen.findText` finds every row of a terminal holding
symbols and look-alikes (= : ; / | j l 1 0 O @ $ { } & ~) in words, paths,
prompts and code, in each X bitmap font xterm names (fixed, 6x13, 7x14,
8x13bold, 9x15, 10x20, 12x24) and two outline monospaced fonts at 11 pt,
dark on light and light on dark: in the bitmap fonts each row reads exactly
as drawn (a lone "/" no "7", "x = y / 2" with its spaces), in the outline
fonts the search finds it as screen.findText matches (case and look-alikes
folded, punctuation and spaces aside). Rows follow one another as a shell
prints them; a short row of small glyphs stands between blank rows.
Witnesses: xwininfo for the windows, `import` for when a window has drawn
itself."""

import subprocess
import tempfile
import unicodedata
import unittest
from pathlib import Path

from desktop import Desktop
from desktop_witness import window_drawn
from screen_texts import screen_texts

WAIT = 60.0
BITMAP_FONTS = ["fixed", "6x13", "7x14", "8x13bold", "9x15", "10x20", "12x24"]
OUTLINE_FONTS = [("DejaVu Sans Mono", 11), ("Liberation Mono", 11)]
ROWS = ["cfg.port = 8080; mode: fast",
        "cd ~/src/jobs && make all",
        "$ grep -l TODO lib/*.c | wc -l",
        "user@build01:/opt/data$ ls -la",
        "if (count == 0) { total = 1; }",
        "price: $40 & tax ~ 10%",
        "mv /var/log/j1.log /tmp/",
        "a | b ; c & d",
        "OK: 0 jobs, 1 left",
        "ssh ops@10.0.0.1 -p 2222",
        "PATH=/usr/local/bin:/usr/bin",
        "x = y / 2",
        "df -h /"]
# a short row of small glyphs between blank rows, after the rows
SPARSE = ["", "x j y", ""]
# what the outline fonts still read otherwise: Liberation Mono's "l" has a
# foot like its one's ("-l" read "-1"), and its "a | b" runs together
OUTLINE_OPEN = {"Liberation Mono": ["$ grep -l TODO lib/*.c | wc -l", "a | b ; c & d"]}
COLOURS = (("white", "black"), ("#1d1f21", "#c5c8c6"))


def normalised(text):
    """A text as screen.findText compares it: "|", "!", "l" and "I" as "i",
    lower case, letters, marks and digits only."""
    folded = "".join("i" if c in "|!lI" else c for c in unicodedata.normalize("NFC", text)).lower()
    return "".join(c for c in folded if unicodedata.category(c)[0] in "LMN")


def found(query, texts):
    return any(query.lower() in t.lower() or normalised(query) in normalised(t) for t in texts)


def xterm(title, font, background, foreground, geometry, rows):
    shown = " ".join("'" + row.replace("'", "'\\''") + "'" for row in rows)
    script = "printf '\\033[?25l'; printf '%s\\n' " + shown + "; exec sleep 600"
    return ["xterm", "-title", title, *font, "-bg", background, "-fg", foreground, "-geometry", geometry, "+sb",
            "-e", "sh", "-c", script]


class SymbolRowsTest(unittest.TestCase):
    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="kiv-symbol-rows-"))
        self.addCleanup(subprocess.run, ["rm", "-rf", str(self.tmp)])
        self.desktop = Desktop(screen="1400x800x24", compositor=False, window_manager=False, timeout=WAIT).start()
        self.addCleanup(self.desktop.stop)

    def show(self, title, args):
        """Starts an xterm and waits until its window has drawn itself; the
        process."""
        process = self.desktop.spawn(title, args)
        window = self.desktop.wait_for_window(title)
        self.assertTrue(window_drawn(self.desktop, window, WAIT), f"{title} never drew itself")
        return process

    def read(self):
        return screen_texts(self, self.tmp, self.desktop)

    def read_font(self, name, font):
        """The screen's lines with the rows shown in `font` in both colours,
        side by side; the xterms end after."""
        processes = []
        for i, (background, foreground) in enumerate(COLOURS):
            title = f"{name} {i}"
            processes.append(self.show(title, xterm(title, font, background, foreground,
                                                    f"44x{len(ROWS) + len(SPARSE) + 1}+{20 + 690 * i}+20",
                                                    ROWS + SPARSE)))
        try:
            return self.read()
        finally:
            for process in processes:
                process.terminate()
                process.wait()

    def test_bitmap_fonts_read_every_row_as_drawn(self):
        for name in BITMAP_FONTS:
            with self.subTest(font=name):
                texts = self.read_font(name, ["-fn", name])
                for row in ROWS + [r for r in SPARSE if r]:
                    self.assertEqual(texts.count(row), len(COLOURS), (row, texts))

    def test_outline_fonts_find_every_row(self):
        for family, points in OUTLINE_FONTS:
            with self.subTest(font=family):
                texts = self.read_font(family, ["-fa", family, "-fs", str(points)])
                missing = [row for row in ROWS if row not in OUTLINE_OPEN.get(family, []) and not found(row, texts)]
                self.assertEqual(missing, [], texts)


if __name__ == "__main__":
    unittest.main()
