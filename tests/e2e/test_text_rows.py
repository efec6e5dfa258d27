"""`kiv invoke screen.findText ""` reads rows whole whatever their ground:
a pager's prompt in reverse video at the foot of an xterm in an outline
font keeps its letters with descenders and the row above keeps its own; a
terminal grid's header row in reverse video is read; a bar of 8 pt white
text on crimson in a light window is read as one line, and so are bars of
10 pt white text one under another in several colours and families; a
narrow dialog's title-bar buttons (framed signs) give no text; a short
terminal's first row right under its title bar is read on its own; a
focused dialog's title is read; picture windows' titles on the black root
read without their buttons; a message dialog's icon beside its text gives
no letter. Witnesses: xwininfo's frames, the GTK program's own label
boxes."""

import re
import subprocess
import time
import unittest

import kivtest
from desktop_witness import DesktopCommandTest, box_of, gtk_label_window, inside, window_geometry

WAIT = 30.0
TITLE_BAR = 40  # pixels above a client area its frame's title bar lies within

PROMPT = "Manual page grep(1) line 1 (press h for help or q to quit)"
ABOVE_PROMPT = "Generic Program Information"
MANUAL = ["GREP(1)                     General Commands Manual                    GREP(1)", "", "NAME",
          "       grep, egrep, fgrep, rgrep - print lines that match patterns", "", "SYNOPSIS",
          "       grep [OPTION...] PATTERNS [FILE...]", "", "DESCRIPTION",
          "       grep  searches  for  PATTERNS  in  each  FILE.", "", ABOVE_PROMPT,
          "       --help Output a usage message and exit.", "       -V, --version"]
HEADER = "Region Jan Feb Mar Total"
GRID = f"printf '\\033[7m{HEADER}\\033[0m\\nNorth 12 15 9 36\\nSouth 8 11 14 33\\nWest 5 7 6 18\\n'; exec sleep 600"
WARNING = "Warning: you are using the root account. You may harm your system."
UNDER_BAR = ["First line under bar", "second line here"]
BAR_LINES = ["Caution: this file was changed on disk by another program.",
             "Note: 3 updates are ready to install, restart to apply them.",
             "Error: could not save the document to /home/ana/notes.txt", WARNING]


class ReadingTest(DesktopCommandTest):
    desktop_options = {"compositor": False}

    def read_until(self, wanted):
        """screen.findText "" until every wanted text is a line read (or
        the wait ends); the matches."""
        deadline = time.monotonic() + WAIT
        while True:
            matches = self.kiv_json("screen.findText", "")["result"]["matches"]
            texts = [m["text"] for m in matches]
            if all(text in texts for text in wanted) or time.monotonic() > deadline:
                return matches
            time.sleep(0.2)

    def assert_read_within(self, matches, text, frame, middle=False):
        """`text` is a line read inside `frame` (with `middle`, its box's
        middle is)."""
        boxes = [box_of(m["bounds"]) for m in matches if m["text"] == text]
        self.assertTrue(boxes, (text, [m["text"] for m in matches]))
        if middle:
            boxes = [(x + width / 2, y + height / 2, 0, 0) for x, y, width, height in boxes]
        self.assertTrue(any(inside(box, frame, slack=2) for box in boxes), (text, boxes, frame))


class ReverseVideoRowsTest(ReadingTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.files = kivtest.TempDir()
            manual = cls.files / "grep.txt"
            manual.write_text("\n".join(MANUAL) + "\n")
            cls.desktop.spawn("Manual", ["xterm", "-title", "Manual", "-fa", "Noto Mono", "-fs", "9", "-geometry",
                                         "80x13+40+40", "-e", "less", "-Ps" + PROMPT, str(manual)])
            cls.grids = []
            for title, font, colours, geometry in (("Grid", "DejaVu Sans Mono", ("black", "white"), "+420+360"),
                                                   ("Dark grid", "Noto Mono", ("white", "black"), "+40+360")):
                cls.desktop.spawn(title, ["xterm", "-title", title, "-fa", font, "-fs", "9", "-fg", colours[0],
                                          "-bg", colours[1], "-geometry", "36x6" + geometry, "-e", "sh", "-c", GRID])
                cls.grids.append(cls.desktop.wait_for_window(title))
            cls.manual = cls.desktop.wait_for_window("Manual")
        except BaseException:
            cls.desktop.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.files.cleanup()

    def test_a_pagers_prompt_keeps_its_descenders_and_the_row_above_its_own(self):
        # focused: its cursor a block in the prompt's reverse video (an
        # unfocused xterm's hollow cursor beside the prompt is another matter)
        self.desktop.run(["xdotool", "windowactivate", "--sync", str(self.manual)], check=True)
        matches = self.read_until([PROMPT, ABOVE_PROMPT])
        client = window_geometry(self.desktop, self.manual)
        for text in (PROMPT, ABOVE_PROMPT):
            self.assert_read_within(matches, text, client)
        found = self.kiv_json("screen.findText", "press h for help")["result"]["matches"]
        self.assertTrue(found, "press h for help")

    def test_a_grids_header_row_in_reverse_video_is_read(self):
        matches = self.read_until([HEADER])
        for window in self.grids:
            with self.subTest(window=window):
                self.assert_read_within(matches, HEADER, window_geometry(self.desktop, window))


class CrimsonBarTest(ReadingTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.reports = kivtest.TempDir()
            cls.labels = {}
            for title, family, geometry in (("Editor", "DejaVu Sans", "+10+20"),
                                            ("Other editor", "Liberation Sans", "+10+300")):
                labels = gtk_label_window(
                    cls.desktop, title, cls.reports / f"{title}.json",
                    ["File Edit View Search Tools Help", WARNING, "int main(void) { return 0; }"], wait=WAIT,
                    fg="white", bg="#ffffff", bar="#c01c28", family=family, points=8, width=1000, geometry=geometry)
                cls.labels[title] = [(label["x"], label["y"], label["width"], label["height"])
                                     for label in labels if label["text"] == WARNING][0]
        except BaseException:
            cls.desktop.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.reports.cleanup()

    def test_small_white_text_on_crimson_is_read_as_its_own_line(self):
        matches = self.read_until([WARNING])
        for title, box in self.labels.items():
            with self.subTest(window=title):
                self.assert_read_within(matches, WARNING, box, middle=True)


class ColouredBarsTest(ReadingTest):
    """Windows of white 10 pt text on coloured bars one under another, a
    bar's height of white page between two bars, in several families and
    colours filling the screen: every bar's line reads whole within its
    label (the page between two bars no ink beside their glyphs, which lost
    a whole line or its first letter)."""

    desktop_options = {"compositor": False, "screen": "1280x1200x24"}
    WINDOWS = [("DejaVu Sans", "#c01c28"), ("Liberation Sans", "#a51d2d"), ("Nimbus Sans", "#1c71d8"),
               ("DejaVu Serif", "#c64600"), ("Nimbus Roman", "#613583")]

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.reports = kivtest.TempDir()
            cls.labels = []
            for i, (family, bar) in enumerate(cls.WINDOWS):
                labels = gtk_label_window(
                    cls.desktop, f"Bars {i}", cls.reports / f"{i}.json", BAR_LINES, wait=WAIT, fg="white",
                    bg="#ffffff", bar=bar, family=family, points=10, width=900, geometry=f"+10+{i * 230}")
                cls.labels += [(family, label["text"], (label["x"], label["y"], label["width"], label["height"]))
                               for label in labels]
        except BaseException:
            cls.desktop.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.reports.cleanup()

    def test_every_bars_line_is_read_within_its_label(self):
        matches = self.read_until(BAR_LINES)
        for family, text, box in self.labels:
            with self.subTest(family=family, text=text):
                self.assert_read_within(matches, text, box, middle=True)


class LineUnderTitleBarTest(ReadingTest):
    """A short terminal on the black root whose first row starts 3 px under
    its title bar's lower edge (a one-pixel inner border)."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            rows = "printf '\\033[?25l%s\\n%s' '" + UNDER_BAR[0] + "' '" + UNDER_BAR[1] + "'; exec sleep 600"
            cls.desktop.spawn("Notes", ["xterm", "-title", "Notes", "-fn", "fixed", "-b", "1", "-fg", "black", "-bg",
                                        "white", "+sb", "-geometry", "30x2+200+150", "-e", "sh", "-c", rows])
            cls.window = cls.desktop.wait_for_window("Notes")
        except BaseException:
            cls.desktop.stop()
            raise

    def test_the_row_under_the_title_bar_is_read_on_its_own(self):
        matches = self.read_until(UNDER_BAR)
        client = window_geometry(self.desktop, self.window)
        for text in UNDER_BAR:
            self.assert_read_within(matches, text, client)


class ActiveTitleTest(ReadingTest):
    """The focused dialog's white title on its shaded blue bar, the black
    root right above it."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.desktop.spawn("New account", ["zenity", "--info", "--title", "New account", "--text", "Check this.",
                                              "--width", "420"])
            cls.window = cls.desktop.wait_for_window("New account")
            cls.desktop.run(["xdotool", "windowactivate", "--sync", str(cls.window)], check=True)
        except BaseException:
            cls.desktop.stop()
            raise

    def test_the_focused_windows_title_is_read(self):
        matches = self.read_until(["New account", "Check this."])
        x, y, width, _ = window_geometry(self.desktop, self.window)
        self.assert_read_within(matches, "New account", (x, y - TITLE_BAR, width, TITLE_BAR))


class TitleBarButtonsTest(ReadingTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            # narrow enough that the title is cut short beside the buttons
            cls.desktop.spawn("Low battery", ["zenity", "--warning", "--title", "Low battery", "--text",
                                              "Battery low."])
            cls.window = cls.desktop.wait_for_window("Low battery")
        except BaseException:
            cls.desktop.stop()
            raise

    def test_nothing_is_read_from_the_buttons_beside_a_title(self):
        matches = self.read_until(["Battery low."])
        x, y, width, _ = window_geometry(self.desktop, self.window)
        bar = (x, y - TITLE_BAR, width, TITLE_BAR)
        read = [m["text"] for m in matches if inside(box_of(m["bounds"]), bar, slack=2)]
        self.assertTrue(read, [m["text"] for m in matches])
        # the buttons' signs read as words of one glyph ("= 0 X")
        self.assertFalse([t for t in read if any(len(word) == 1 for word in t.split())], read)
        self.assertTrue(all(re.match("Low", t) for t in read), read)


class TitleBarButtonsOnBlackTest(ReadingTest):
    """Picture windows (white and dark) and a dark-theme dialog in rows on
    the black root, one of them focused: each title reads alone, nothing
    from the framed buttons beside it ("Notes editor [-] [5]")."""

    TITLES = ["Page 7", "Notes", "Notes editor", "Mail - Drafts", "Invoices 2026", "Log viewer", "Clock", "Maps"]

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.files = kivtest.TempDir()
            light, dark = cls.files / "light.png", cls.files / "dark.png"
            subprocess.run(["convert", "-size", "200x90", "xc:white", str(light)], check=True)
            subprocess.run(["convert", "-size", "260x90", "xc:#303030", str(dark)], check=True)
            cls.windows = {}
            for i, title in enumerate(cls.TITLES):
                picture = dark if i % 3 == 1 else light
                geometry = f"+{20 + i % 4 * 300}+{20 + i // 4 * 200}"
                cls.desktop.spawn(title, ["display", "-title", title, "-geometry", geometry, str(picture)])
                cls.windows[title] = cls.desktop.wait_for_window(title)
            env = cls.desktop.env()
            env["GTK_THEME"] = "Adwaita:dark"
            cls.desktop.spawn("Dark note", ["zenity", "--info", "--title", "Dark note", "--text", "Saved.",
                                            "--width", "200"], env=env)
            cls.desktop.wait_for_window("Dark note")
            cls.desktop.run(["xdotool", "windowactivate", "--sync", str(cls.windows["Page 7"])], check=True)
        except BaseException:
            cls.desktop.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.files.cleanup()

    def test_each_title_reads_alone(self):
        matches = self.read_until(self.TITLES)
        for title, window in self.windows.items():
            with self.subTest(title=title):
                x, y, width, _ = window_geometry(self.desktop, window)
                bar = (x, y - TITLE_BAR, width, TITLE_BAR)
                read = [m["text"] for m in matches if inside(box_of(m["bounds"]), bar, slack=2)]
                self.assertEqual(read, [title])


class DialogIconTest(ReadingTest):
    """Focused message dialogs whose icon (a warning's triangle, a dark
    theme's bulb) stands apart left of their text."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.windows = []
            for title, kind, theme, x in (("Power", "--warning", "Adwaita", 100),
                                          ("Power dark", "--info", "Adwaita:dark", 600)):
                env = cls.desktop.env()
                env["GTK_THEME"] = theme
                cls.desktop.spawn(title, ["zenity", kind, "--title", title, "--text", "Battery low."], env=env)
                window = cls.desktop.wait_for_window(title)
                cls.desktop.run(["xdotool", "windowmove", "--sync", str(window), str(x), "200"], check=True)
                cls.desktop.run(["xdotool", "windowactivate", "--sync", str(window)], check=True)
                cls.windows.append(window)
        except BaseException:
            cls.desktop.stop()
            raise

    def test_the_icon_is_read_as_no_letter_of_the_message(self):
        matches = self.read_until(["Battery low."])
        for window in self.windows:
            with self.subTest(window=window):
                client = window_geometry(self.desktop, window)
                read = [m["text"] for m in matches if inside(box_of(m["bounds"]), client, slack=2)]
                self.assertIn("Battery low.", read)
                self.assertFalse([t for t in read if t != "Battery low." and t.endswith("Battery low.")], read)


if __name__ == "__main__":
    unittest.main()
