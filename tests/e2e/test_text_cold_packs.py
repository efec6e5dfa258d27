"""A cold `kiv invoke screen.findText` (a fresh process, its engines loaded
for the call) loads only the engines the ink on the screen asks for: on a
page of clear English text with the default languages (Chinese and
English) it loads the one engine that reads every line, English's pack
opened once, no Chinese pack and not the Latin script's, and still finds
its words; a dense page, read on several engines side by side, opens no
pack but English; a line of accented words opens the Latin script's pack
and reads its accents; a line of Chinese characters opens a Chinese pack;
two terminals under a window manager, whose frames hold lone signs read
short of sure, open no pack but English; a dense page of English text opens
no Chinese pack in any of the programs that show one (GTK text views in fonts
whose letters touch, a terminal, a browser). Witness: strace's record of the files kiv opens."""

import collections
import json
import re
import subprocess
import time
import unittest
from pathlib import Path

import kivtest
from desktop_witness import DesktopCommandTest

WAIT = 30.0
TEXT_PAGE = Path(__file__).resolve().parent.parent / "support" / "gtk_text_page.py"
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


# A dense page of English text, as the programs below show it.
REVIEW = ("The harbour office opens at eight and closes at six on weekdays, later in the summer.",
          "Boats that arrive after dark moor at the outer pier and report in the morning.",
          "Fuel is sold at the north quay; the pump takes cards and tokens from the office.",
          "Each berth has water and power, metered and billed at the end of every week.",
          "Please keep the walkways clear of ropes, crates and bicycles at all times.",
          "The slipway may be booked for two tides at most, with a deposit for the winch.",
          "Divers must fly the flag and tell the harbour master before they go below.",
          "Waste oil goes to the tank behind the chandlery, never into the drains.",
          "Visitors find showers and a laundry room in the white building by the gate.",
          "Weather notices are posted on the board and sent by radio twice a day.",
          "In a storm warning every vessel doubles its lines and clears the fairway.",
          "Children on the pontoons wear life jackets and stay with an adult.",
          "Lost property is kept for a month, then given to the lifeboat charity.",
          "Anchoring inside the breakwater is allowed only with the consent of the office.",
          "The crane lifts boats of up to twelve tonnes on the first Monday of the month.",
          "Members vote on the fees each spring; visitors pay the rate shown at the gate.",
          "Fishing from the quay is welcome away from the berths and the fuel pump.",
          "Questions about these rules go to the harbour office or the duty officer.")


def gtk_text_view(tmp, title):
    """zenity's text view of the page, GTK's default theme and font."""
    text = tmp / "review.txt"
    text.write_text("\n".join(REVIEW) + "\n")
    return ["zenity", "--text-info", "--title", title, "--filename", str(text), "--width", "840",
            "--height", "560"], {"NO_AT_BRIDGE": "1"}


def gtk_text_page(font):
    """A GTK text view of the page in `font` ("FAMILY SIZE"): letters of
    proportional and serif fonts touch ("ed", "ffi", "by")."""
    def show(tmp, title):
        text = tmp / "review.txt"
        text.write_text("\n".join(REVIEW) + "\n")
        return ["/usr/bin/python3", str(TEXT_PAGE), title, font, str(text)], \
            {"NO_AT_BRIDGE": "1"}
    show.__name__ = "gtk " + font
    return show


def terminal(tmp, title):
    text = tmp / "review.txt"
    text.write_text("\n".join(REVIEW) + "\n")
    return ["xterm", "-T", title, "-geometry", "90x22+0+0", "-fa", "DejaVu Sans Mono", "-fs", "10", "+sb", "-e",
            "sh", "-c", f"printf '\\033[?25l'; cat {text}; exec sleep 600"], {}


def browser(tmp, title):
    """chromium showing the page as an application window (no tabs, no
    address bar)."""
    page = tmp / "review.html"
    page.write_text(f"<!doctype html><html><head><meta charset=utf-8><title>{title}</title></head>"
                    "<body style='font: 15px sans-serif; margin: 24px'>"
                    + "".join(f"<p style='margin: 0 0 6px'>{line}</p>" for line in REVIEW) + "</body></html>")
    return ["/usr/bin/chromium", "--no-sandbox", "--no-first-run", "--disable-gpu", "--no-default-browser-check",
            "--disable-features=Translate", f"--user-data-dir={tmp / 'chromium'}", "--window-position=0,0",
            "--window-size=980,640", f"--app={page.as_uri()}"], {}


class EnglishPagesColdPacksTest(DesktopCommandTest):
    desktop_options = {"compositor": False}

    def test_dense_english_pages_open_english_only(self):
        # (program, the line searched for, its word): each page is read twice
        # cold, the packs a run opens depending on which engine reads a line
        cases = [(gtk_text_view, REVIEW[2], "quay"), (gtk_text_page("DejaVu Serif 11"), REVIEW[2], "quay"),
                 (gtk_text_page("Nimbus Sans 11"), REVIEW[2], "quay"), (gtk_text_page("Nimbus Sans 10"), REVIEW[2], "quay"),
                 (terminal, REVIEW[16], "welcome"), (browser, REVIEW[2], "quay")]
        for show, line, word in cases:
            with self.subTest(program=show.__name__):
                title = f"Review {show.__name__}"
                args, extra = show(self.tmp, title)
                env = dict(self.desktop.env(), **extra)
                window = self.desktop.spawn(show.__name__, args, env=env)
                try:
                    self.desktop.wait_for_window(title, timeout=WAIT * 2)
                    for _ in range(2):
                        opened, texts = cold_run(self, word, line)
                        self.assertIn(line, texts)
                        self.assertIn("eng", opened)
                        self.assertFalse(set(opened) & {"chi_sim", "chi_tra"}, (opened, texts))
                finally:
                    window.terminate()
                    window.wait()


if __name__ == "__main__":
    unittest.main()
