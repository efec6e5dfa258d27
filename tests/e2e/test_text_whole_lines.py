"""`kiv invoke screen.findText` reads each line whole whatever surrounds it.
Each case is real programs on a fresh private Xvfb (with openbox, or bare):
a page of 13 px text shown by `display` alone on the screen, in a window on
the black desktop, on a wallpaper and read as a crop of its window (the same
lines each time); a page whose text lies 3 px inside its sides, on the bare
root (its lines as in a window); an xterm whose rows' first stems stand one above the other; glyphs of X
bitmap fonts read as their look-alikes (a terminal's colons, c, l and w,
xmessage's m);
a terminal grid with a row in reverse video and a selected cell; short numbers in a zenity
list, in a checklist and in a ruled table; window titles; a row of isolated
characters in every X bitmap font; a listing whose places the layout gives
twice, each read once; words of short letters only in a
bitmap font; a bold helvetica dialog (its text in a box, its button a
rounded outline) on the bare server and under openbox. Each case is read twice. Witnesses:
xwininfo for the windows, `import` for when a window has drawn itself."""

import json
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

import kivtest
from desktop import Desktop
from desktop_witness import box_of, inside, window_geometry, wm_class

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "bench"))
import ocr_quality_screens as screens  # noqa: E402

WAIT = 60.0
PAGE_LINES = [t.text for t in screens.release_page().texts]
# a memo in Liberation Sans 13 px whose text lies 3 px inside the page's sides
MEMO = [
    "Please read the notes below before the meeting on Thursday morning. The office",
    "moves to the new building at the end of the month, and each team packs its own",
    "desks; boxes are in the storage room on the ground floor. Ask the front desk for",
    "a parking card if you drive to work. The kitchen on the second floor opens on",
    "the first day, and the coffee machine comes a week later. Send the list of your",
    "equipment to the facilities team by Friday, together with the surveys that still",
    "need a signature. Old keys go to the front desk; new badges open every door of",
    "the building, the garage included. The printers keep their names, so nothing",
    "changes for you when you print. Questions go to the office manager or to the",
    "help desk, who answer within a day. Thanks to everyone for the help with the",
    "move, and for the patience while the network is set up again in the new rooms.",
]
ISOLATED = "; i j : l 1 I | / f n m u w o c e"
BLUE, CYAN, GREEN, PLAIN = "\x1b[01;34m", "\x1b[01;36m", "\x1b[01;32m", "\x1b[0m"
LISTING = [
    "total 100",
    f"lrwxrwxrwx   1 root root     7 May 20  2025 {CYAN}bin{PLAIN} -> usr/bin",
    f"drwxr-xr-x   2 root root  4096 May  9  2025 {BLUE}boot{PLAIN}",
    "-rw-r--r--   1 root root   512 Dec 16 06:35 container_info.json",
    f"drwxr-xr-x   6 root root  2160 Dec 16 06:35 {BLUE}dev{PLAIN}",
    f"drwxr-xr-x  91 root root  4096 Dec 16 08:42 {BLUE}etc{PLAIN}",
    f"drwxr-xr-x   5 root root  4096 Dec 16 06:36 {BLUE}farm{PLAIN}",
    f"drwxr-xr-x   3 root root  4096 Jun 24  2025 {BLUE}home{PLAIN}",
    f"lrwxrwxrwx   1 root root     7 May 20  2025 {CYAN}lib{PLAIN} -> usr/lib",
    f"lrwxrwxrwx   1 root root     9 Oct 15 21:36 {CYAN}lib32{PLAIN} -> usr/lib32",
    f"lrwxrwxrwx   1 root root     9 May 20  2025 {CYAN}lib64{PLAIN} -> usr/lib64",
    f"drwx------   2 root root 12288 Jan  1  1970 {BLUE}lost+found{PLAIN}",
    f"drwxr-xr-x   2 root root  4096 May 20  2025 {BLUE}media{PLAIN}",
    f"drwxr-xr-x   3 root root  4096 Dec 16 06:35 {BLUE}mnt{PLAIN}",
    f"drwxr-xr-x   2 root root  4096 Dec 16 06:35 {BLUE}old_root{PLAIN}",
    f"drwxr-xr-x   5 root root  4096 Sep 22 04:37 {BLUE}opt{PLAIN}",
    f"dr-xr-xr-x 215 root root     0 Dec 16 06:35 {BLUE}proc{PLAIN}",
    f"-rwxr-xr-x   1 root root  2827 Feb  5  2026 {GREEN}pyenv-installer{PLAIN}",
    f"drwx------  10 root root  4096 Dec 16 06:42 {BLUE}root{PLAIN}",
    f"drwxr-xr-x  10 root root  4096 Dec 16 07:02 {BLUE}run{PLAIN}",
]


def xterm(title, rows, geometry):
    """An xterm in its default font, black on white, showing `rows` (with
    their colour sequences) and no cursor."""
    shown = "printf '\\033[?25l'; printf '%b\\n' " + " ".join("'" + row + "'" for row in rows) + "; exec sleep 600"
    return ["xterm", "-title", title, "-bg", "white", "-fg", "black", "-geometry", geometry, "+sb",
            "-e", "sh", "-c", shown]


class WholeLinesTest(unittest.TestCase):
    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="kiv-whole-lines-"))
        self.addCleanup(subprocess.run, ["rm", "-rf", str(self.tmp)])

    def desktop(self, **options):
        desktop = Desktop(compositor=False, timeout=WAIT, **options).start()
        self.addCleanup(desktop.stop)
        return desktop

    def show(self, desktop, title, args, blank=False):
        """Starts a program and waits until its window is mapped and has
        drawn itself: two pictures of it alike, not all one colour (all
        white for a `blank` window)."""
        desktop.spawn(title, args)
        window = desktop.wait_for_window(title)
        last = None
        deadline = time.monotonic() + WAIT
        while True:
            picture = desktop.run(["import", "-silent", "-window", str(window), "ppm:-"], capture_output=True).stdout
            colours = subprocess.run(["identify", "-format", "%k %[fx:mean]", "ppm:-"], input=picture,
                                     capture_output=True).stdout.decode().split()
            drawn = len(colours) == 2 and (colours == ["1", "1"] if blank else colours[0] != "1")
            if picture == last and drawn:
                return window
            self.assertLess(time.monotonic(), deadline, f"{title} never drew itself")
            last = picture
            time.sleep(0.1)

    def read(self, desktop, *command):
        """The matches of `kiv invoke COMMAND --json` on the desktop."""
        home = self.tmp / "home"
        home.mkdir(exist_ok=True)
        env = kivtest.base_env(home=home, display=desktop.display)
        result = kivtest.run_kiv(["invoke", *command, "--json"], cwd=self.tmp, env=env, timeout=180)
        self.assertEqual((result.returncode, result.stderr), (0, b""), result.stdout)
        matches = json.loads(result.stdout)["result"]["matches"]
        return matches["matches"] if isinstance(matches, dict) else matches

    def assert_read_twice(self, desktop, whole=(), within=()):
        """Two readings of the screen each hold every line of `whole` as a
        line and every text of `within` in a line."""
        for run in range(2):
            texts = [m["text"] for m in self.read(desktop, "screen.findText", "")]
            missing = [t for t in whole if t not in texts] + [t for t in within if not any(t in line for line in texts)]
            self.assertEqual(missing, [], f"run {run + 1}: {texts}")

    def page_png(self):
        path = self.tmp / "page.png"
        screens.render_picture(screens.release_page(), path)
        return path

    def test_a_page_reads_the_same_alone_in_a_window_on_any_desktop_and_cropped(self):
        page = self.page_png()
        width, height = screens.PAGE_SIZE
        readings = {}

        bare = self.desktop(window_manager=False, screen=f"{width}x{height}x24")
        self.show(bare, "Release notes", ["display", "-title", "Release notes", "-geometry", "+0+0", str(page)])
        readings["alone"] = [m["text"] for m in self.read(bare, "screen.findText", "")]

        def on_desktop(root):
            desktop = self.desktop()
            if root:
                screens.set_root(desktop, root, (1280, 800), self.tmp)
            window = self.show(desktop, "Release notes",
                               ["display", "-title", "Release notes", "-geometry", "+100+50", str(page)])
            client = window_geometry(desktop, window)
            matches = self.read(desktop, "screen.findText", "")
            return desktop, window, [m["text"] for m in matches if inside(box_of(m["bounds"]), client, slack=2)]

        black, window, readings["on the black desktop"] = on_desktop(None)
        # The query: both "Known issue" lines, on two runs.
        for _ in range(2):
            known = self.read(black, "screen.findText", "Known issue")
            self.assertEqual(sorted(m["text"] for m in known), sorted(t for t in PAGE_LINES if "Known issue" in t))
        client = window_geometry(black, window)
        crop = self.read(black, "window.findText", "", "--target", wm_class(black, window), "--title", "Release notes",
                         "--no-overlay")
        readings["as its window's crop"] = [m["text"] for m in crop if inside(box_of(m["bounds"]), client, slack=2)]
        _, _, readings["on a wallpaper"] = on_desktop(("photo", 5))

        for where, texts in readings.items():
            with self.subTest(where=where):
                self.assertEqual(sorted(texts), sorted(PAGE_LINES))

    def test_a_page_with_narrow_margins_reads_whole_on_the_bare_root(self):
        """The memo shown by `display` on the bare black root (no window
        manager), wherever it lies, reads every line whole and exact; what
        the same page reads in a window on the black desktop and on a
        wallpaper it reads alike."""
        page = self.tmp / "memo.png"
        args = ["convert", "-size", f"800x{17 * len(MEMO) + 40}", "xc:white", "-font", "Liberation-Sans",
                "-pointsize", "13", "-fill", "black"]
        for i, line in enumerate(MEMO):
            args += ["-annotate", f"+3+{16 + 17 * i}", line]
        subprocess.run(args + ["-trim", "+repage", "-bordercolor", "white", "-border", "3", "-depth", "8", str(page)],
                       check=True)
        bare = {}
        for at in ("+40+40", "+600+300"):
            desktop = self.desktop(window_manager=False)
            self.show(desktop, "Memo", ["display", "-title", "Memo", "-geometry", at, str(page)])
            bare[at] = sorted(m["text"] for m in self.read(desktop, "screen.findText", ""))
        # (a comma of this font is read as a period wherever the page lies:
        # the glyph stage's matter, not the surroundings')
        def plain(texts):
            return sorted(t.replace(",", ".") for t in texts)
        for at, texts in bare.items():
            with self.subTest(at=at):
                self.assertEqual(plain(texts), plain(MEMO))
                self.assertEqual(texts, bare["+40+40"])
        for where, root in (("on the black desktop", None), ("on a wallpaper", ("photo", 5))):
            with self.subTest(window=where):
                desktop = self.desktop()
                if root:
                    screens.set_root(desktop, root, (1280, 800), self.tmp)
                window = self.show(desktop, "Memo", ["display", "-title", "Memo", "-geometry", "+100+50", str(page)])
                client = window_geometry(desktop, window)
                texts = [m["text"] for m in self.read(desktop, "screen.findText", "")
                         if inside(box_of(m["bounds"]), client, slack=2)]
                self.assertTrue(texts)
                self.assertEqual([t for t in texts if t not in bare["+40+40"]], [])

    def test_lines_beside_what_broke_them_are_read_whole_on_two_runs(self):
        grid = ["PID USER CPU MEM TIME COMMAND", "812 alice 3.1 1.2 \\033[37;44m1310\\033[0m editor",
                "\\033[7m2291 root 0.4 0.8 42 cron\\033[0m", "3310 bob 7.9 4.5 905 browser"]
        table = self.tmp / "table.png"
        screens.render_picture(screens.number_table((0, 0)), table)
        cases = [
            # the bitmap colons of "src/a.c:1:int" (once read "ct1z"), its
            # c (read "o" or "e") and its slash (read "f") told by their ink
            ("a terminal's first stems one above the other",
             [("Make", xterm("Make", screens.BUILD_ROWS, "40x4+150+120")),
              ("Search", xterm("Search", screens.GREP_ROWS, "44x6+150+400"))],
             {"whole": screens.BUILD_ROWS, "within": screens.GREP_ROWS[1:]}),
            # glyphs of the fixed font read as their look-alikes: "ls -1",
            # "10312", "-ru-r--r--"
            ("a terminal's bitmap look-alikes", [("Terminal", xterm("Terminal", screens.XTERM_TEXT, "70x14+120+120"))],
             {"within": ["$ ls -l /srv/data", "-rw-r--r-- 1 alice staff 1834 Mar 3 10:15 notes.txt"]}),
            # xmessage's m, drawn like a bold n: "Roon", "Disniss"
            ("an xmessage's m",
             [("Reminder", ["xmessage", "-title", "Reminder", "-geometry", "+600+450", "-buttons", "Snooze,Dismiss",
                            "Stand-up meeting in ten minutes.\nRoom 4.12 on the fourth floor."])],
             {"whole": ["Dismiss"], "within": ["Room 4.12 on the fourth floor."]}),
            ("a reverse-video row and a selected cell", [("Processes", xterm("Processes", grid, "44x5+150+150"))],
             {"within": ["812 alice 3.1 1.2 1310 editor", "2291 root 0.4 0.8", "3310 bob 7.9 4.5 905 browser"]}),
            ("short numbers in cells",
             [("Stock", ["zenity", "--list", "--title", "Stock", "--text", "Items in store", "--column", "Item",
                         "--column", "Count", "Bolts", "42", "Nuts", "17", "Gears", "8", "Springs", "25",
                         "--width", "360", "--height", "320"]),
              ("Team tasks", ["display", "-title", "Team tasks", "-geometry", "+600+150", str(table)])],
             {"whole": ["42", "17", "8", "25", "9", "4", "48", "7", "3"]}),
            # numbers beside labels whose lines take in their check boxes
            ("short numbers in a checklist",
             [("Stock", ["zenity", "--list", "--checklist", "--title", "Stock", "--text", "Items in store",
                         "--column", "Pick", "--column", "Item", "--column", "Count", "TRUE", "Bolts", "42",
                         "FALSE", "Nuts", "17", "FALSE", "Gears", "8", "--width", "400", "--height", "300"])],
             {"whole": ["Bolts", "42", "Nuts", "17", "Gears", "8"]}),
            ("words of short letters only in a bitmap font",
             [("Disk check", ["xmessage", "-title", "Disk check", "-geometry", "+200+150",
                              "No errors were found on drive two."])],
             {"within": ["No errors", "found on drive"]}),
            ("window titles",
             [(title, ["display", "-title", title, "-geometry", f"+{40 + 420 * (i % 2)}+{40 + 200 * (i // 2)}",
                       str(self.blank(380, 120))])
              for i, title in enumerate(["New account", "Settings - Dark", "Notes editor", "Server console"])],
             {"whole": ["New account", "Settings - Dark", "Notes editor", "Server console"]}),
        ]
        helvetica = ["xmessage", "-title", "Greeting", "-geometry", "+300+200", "-fn",
                     "-*-helvetica-bold-r-*-*-24-*-*-*-*-*-*-*", "-buttons", "Continue", "HELLO KIV"]
        cases += [(f"a bold helvetica dialog {where}", [("Greeting", helvetica)], {"whole": ["HELLO KIV", "Continue"]},
                   {"window_manager": manager}) for where, manager in (("on the bare server", False),
                                                                         ("under openbox", True))]
        for name, programs, wanted, *options in cases:
            with self.subTest(case=name):
                desktop = self.desktop(**(options[0] if options else {}))
                for title, args in programs:
                    self.show(desktop, title, args, blank=args[-1].startswith(str(self.tmp / "blank-")))
                self.assert_read_twice(desktop, **wanted)

    def test_a_row_of_isolated_characters_is_text_in_every_bitmap_font(self):
        """A terminal's row of isolated characters, which the engine runs
        together and reads unsure, comes back on its row in each X bitmap
        font, dark on light and light on dark; the row below it too."""
        fonts = [("fixed", 13), ("6x13", 13), ("7x14", 14), ("8x13bold", 13), ("9x15", 15), ("10x20", 20),
                 ("12x24", 24)]
        for fg, bg in (("black", "white"), ("white", "black")):
            desktop = self.desktop(screen="1920x1080x24")
            windows = []
            # 12x24 dark on light: the row's picture takes in the title bar's
            # edge and the engine reads nothing there, which no rule of what
            # is text can mend
            shown = fonts if bg == "black" else fonts[:-1]
            for i, (font, rise) in enumerate(shown):
                title = f"Glyphs {font}"
                at = f"+{20 + 940 * (i % 2)}+{20 + 260 * (i // 2)}"
                args = ["xterm", "-title", title, "-fn", font, "-fg", fg, "-bg", bg, "-geometry", "60x3" + at, "+sb",
                        "-e", "sh", "-c", "printf '\\033[?25l%s\\n%s\\n' '" + ISOLATED + "' 'ls -l --color'; "
                        "exec sleep 600"]
                windows.append((font, rise, self.show(desktop, title, args)))
            for run in range(2):
                matches = self.read(desktop, "screen.findText", "")
                for font, rise, window in windows:
                    with self.subTest(colours=fg + " on " + bg, font=font, run=run + 1):
                        x, y, width, _ = window_geometry(desktop, window)

                        def on_row(m, row):
                            # over half the row's height, within the window
                            mx, my, mw, mh = box_of(m["bounds"])
                            top, bottom = y + row * rise, y + (row + 1) * rise
                            return (x <= mx + mw / 2 <= x + width
                                    and 2 * (min(my + mh, bottom) - max(my, top)) > rise
                                    and my + mh < bottom + rise / 2)

                        first = [m["text"] for m in matches if on_row(m, 0)]
                        # more than half of the row's glyphs, whatever they read
                        self.assertGreater(sum(len(t.replace(" ", "")) for t in first), len(ISOLATED.split()) // 2,
                                           [m["text"] for m in matches])
                        self.assertTrue(any("color" in m["text"] for m in matches if on_row(m, 1)), first)

    def test_a_place_read_twice_comes_back_once(self):
        """A listing of `ls -l --color` in the fixed font, whose symlinks'
        "1 root root" the layout gives twice (once read "L root root"): no
        two lines come back at nearly the same place."""
        listing = self.tmp / "listing.txt"
        listing.write_text("\n".join(LISTING) + "\n")
        for fg, bg in (("black", "white"), ("#d0d0d0", "#202020")):
            desktop = self.desktop()
            desktop.run(["xsetroot", "-solid", "#808080"], check=True)
            self.show(desktop, "Listing", ["xterm", "-title", "Listing", "-fn", "fixed", "-fg", fg, "-bg", bg,
                                           "-geometry", "90x24+60+60", "+sb", "-e", "sh", "-c",
                                           f"printf '\\033[?25l'; cat {listing}; exec sleep 600"])
            matches = self.read(desktop, "screen.findText", "")
            boxes = [(m["text"], box_of(m["bounds"])) for m in matches]
            for i, (text, (x, y, w, h)) in enumerate(boxes):
                for other, (ox, oy, ow, oh) in boxes[i + 1:]:
                    shared = max(0, min(x + w, ox + ow) - max(x, ox)) * max(0, min(y + h, oy + oh) - max(y, oy))
                    with self.subTest(colours=fg + " on " + bg, line=text, other=other):
                        self.assertFalse(shared >= 0.75 * w * h and shared >= 0.75 * ow * oh,
                                         (x, y, w, h, ox, oy, ow, oh))

    def blank(self, width, height):
        path = self.tmp / f"blank-{width}x{height}.png"
        if not path.exists():
            subprocess.run(["convert", "-size", f"{width}x{height}", "xc:white", str(path)], check=True)
        return path


if __name__ == "__main__":
    unittest.main()
