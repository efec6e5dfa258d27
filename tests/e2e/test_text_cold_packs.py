"""A cold `kiv invoke screen.findText` (a fresh process, its engines loaded
for the call) loads only the engines the ink on the screen asks for: on a
page of clear English text with the default languages (Chinese and
English) it loads the one engine that reads every line, English's pack
opened once, no Chinese pack and not the Latin script's, and still finds
its words; a dense page, read on several engines side by side, opens no
pack but English; a line of accented words opens the Latin script's pack
and reads its accents; a line of Chinese characters opens a Chinese pack;
two terminals under a window manager, whose frames hold lone signs read
short of sure, open no pack but English. Witness: strace's record of the
files kiv opens."""

import collections
import json
import re
import subprocess
import time
import unittest

import kivtest
from desktop_witness import DesktopCommandTest

WAIT = 30.0
PAGE = ("Quarterly report of the northern region", "Revenue grew by twelve percent this quarter",
        "Operating costs stayed flat while the team handled more requests", "Printed on the second of March")


# A dense page: several engines read its lines side by side.
DENSE = tuple(f"Line {n} of the weekly notes lists {w} tasks for the support desk"
              for n, w in zip(range(1, 29), ("two", "three", "four", "five", "six", "seven", "eight") * 4))


def page_image(path, lines, font="DejaVu-Sans", pointsize=16, step=48, height=260, top=44):
    args = ["convert", "-size", f"900x{height}", "xc:white", "-font", font, "-pointsize", str(pointsize),
            "-fill", "black"]
    for number, line in enumerate(lines):
        args += ["-annotate", f"+24+{top + step * number}", line]
    subprocess.run(args + [str(path)], check=True)


def cold_run(test, query, wanted):
    """The packs (names without .traineddata) a cold screen.findText
    `query` opens, and its matches' texts: of the first run that reads
    `wanted` (a window is drawn a moment after it is mapped), or of the
    last."""
    trace = test.tmp / "findText.strace"
    deadline = time.monotonic() + WAIT
    while True:
        run = subprocess.run(["strace", "-f", "-qq", "-e", "trace=openat", "-o", str(trace),
                              kivtest.kiv_bin(), "invoke", "screen.findText", query, "--json"],
                             cwd=test.work, env=test.env, capture_output=True, timeout=120)
        test.assertIn(run.returncode, (0, 1), run.stderr.decode())
        texts = [m["text"] for m in json.loads(run.stdout)["result"]["matches"]]
        if wanted in texts or time.monotonic() > deadline:
            break
        time.sleep(0.2)
    return collections.Counter(re.findall(r'openat\([^"]*"[^"]*/([^/"]+)\.traineddata"',
                                          trace.read_text())), texts


class ColdPacksTest(DesktopCommandTest):
    # no window manager: the page alone, no title bar beside it
    desktop_options = {"compositor": False, "window_manager": False}

    def packs_opened(self, query, wanted, image):
        """cold_run with `image` shown."""
        window = self.desktop.spawn(image.stem, ["display", "-title", image.stem, "-geometry", "+0+0", str(image)])
        self.desktop.wait_for_window(image.stem)
        try:
            return cold_run(self, query, wanted)
        finally:
            window.terminate()
            window.wait()

    def test_an_english_page_loads_one_engine(self):
        image = self.tmp / "english.png"
        page_image(image, PAGE)
        opened, texts = self.packs_opened("northern", PAGE[0], image)
        self.assertIn(PAGE[0], texts)
        self.assertEqual(opened, {"eng": 1})

    def test_a_dense_english_page_opens_no_other_pack(self):
        image = self.tmp / "dense.png"
        page_image(image, DENSE, pointsize=14, step=24, height=720, top=30)
        opened, texts = self.packs_opened("weekly", DENSE[0], image)
        self.assertIn(DENSE[0], texts)
        self.assertEqual(set(opened), {"eng"}, opened)

    def test_accented_words_open_the_latin_script_pack(self):
        image = self.tmp / "accented.png"
        lines = ("Cr\u00e8me br\u00fbl\u00e9e et caf\u00e9 au lait", "Printed on the second of March")
        page_image(image, lines, pointsize=26, step=60, height=180, top=60)
        opened, texts = self.packs_opened("caf\u00e9", lines[0], image)
        self.assertIn(lines[0], texts)
        self.assertIn("Latin", opened)
        self.assertFalse(set(opened) & {"chi_sim", "chi_tra"}, opened)

    def test_chinese_characters_open_a_chinese_pack(self):
        image = self.tmp / "chinese.png"
        lines = ("Report 报告 北方地区", "Revenue grew this quarter")
        page_image(image, lines, font="/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf")
        opened, _ = self.packs_opened("Revenue", lines[1], image)
        self.assertIn("eng", opened)
        self.assertTrue(set(opened) & {"chi_sim", "chi_tra"}, opened)


class TerminalsColdPacksTest(DesktopCommandTest):
    desktop_options = {"compositor": False}

    def test_terminals_under_a_window_manager_open_no_other_pack(self):
        shown = {"Build log": ["$ make -C firmware", "compiling main.c", "linking image.bin", "done in 41 s"],
                 "Queue": ["[ok] mailer restarted", "[ok] queue drained", "[note] 12 jobs left"]}
        for (title, lines), place in zip(shown.items(), ("+60+60", "+560+380")):
            text = self.tmp / f"{len(title)}.txt"
            text.write_text("\n".join(lines) + "\n")
            self.desktop.spawn(title, ["xterm", "-T", title, "-geometry", "60x8" + place, "-fa", "DejaVu Sans Mono",
                                       "-fs", "10", "+sb", "-e", "sh", "-c",
                                       f"printf '\\033[?25l'; cat {text}; exec sleep 600"])
            self.desktop.wait_for_window(title)
        opened, texts = cold_run(self, "", "linking image.bin")
        self.assertIn("linking image.bin", texts)
        self.assertEqual(set(opened), {"eng"}, (opened, texts))


if __name__ == "__main__":
    unittest.main()
