"""`kiv invoke screen.findText ""` and `screen.clickText` read every window
whatever the desktop around it: two white windows on the bare root (the
server's black) and on a mid-grey root, with either window focused (their
titles too: the focused one white with a shadow on the window manager's
shaded bar between its icon and buttons, the other grey on light grey), and
GTK windows in a dark theme on the bare root. Witnesses: xwininfo's frames, the
GTK program's own label boxes, xdotool for the focus. A terminal in the X
bitmap font `fixed` on the bare root, its first column beside the window's
edge: its rows read without the edge, in the terminal's window (xwininfo)."""

import time
import unittest

import kivtest
from desktop_witness import DesktopCommandTest, gtk_label_window, window_geometry
from test_text_commands import box_of, inside, text_image

WAIT = 30.0
TITLE_BAR = 40  # pixels above a client area its frame's title bar lies within
SCENE = (("KIV Text", "Please LOGIN now", 300, 400), ("Late", "Import Ready now", 100, 600))
DARK = ("Dark labels", "#cccccc", "#2b2b2b", ["Network settings", "Connected to office", "Signal strength good",
                                             "Proxy disabled", "Last checked today"], "+150+120")
WHITE = ("White labels", "#ffffff", "#353535", ["Printer queue", "Two jobs waiting", "Paper tray full",
                                               "Toner level low", "Driver up to date"], "+700+220")


class TwoWindowsTest(DesktopCommandTest):
    desktop_options = {"compositor": False}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.images = kivtest.TempDir()
            cls.windows = []
            for title, line, x, y in SCENE:
                path = cls.images / f"{title}.png"
                text_image(path, line)
                cls.desktop.spawn(title, ["display", "-title", title, "-geometry", f"+{x}+{y}", str(path)])
                cls.windows.append(cls.desktop.wait_for_window(title))
        except BaseException:
            cls.desktop.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.images.cleanup()

    def read_scene(self, wanted):
        """screen.findText "" until every wanted text is read (a window may
        be drawn, and its title bar redrawn for the focus, a moment after
        the change); the matches."""
        deadline = time.monotonic() + WAIT
        while True:
            matches = self.kiv_json("screen.findText", "")["result"]["matches"]
            texts = [m["text"] for m in matches]
            if all(text in texts for text in wanted) or time.monotonic() > deadline:
                return matches
            time.sleep(0.2)

    def test_both_lines_are_read_inside_their_windows(self):
        roots = (("bare root", None), ("mid-grey root", "rgb:80/80/80"))
        for root, colour in roots:
            if colour:
                self.desktop.run(["xsetroot", "-solid", colour], check=True)
            for focused in range(len(SCENE)):
                with self.subTest(root=root, focused=SCENE[focused][0]):
                    self.desktop.run(["xdotool", "windowactivate", "--sync", str(self.windows[focused])],
                                     check=True)
                    matches = self.read_scene([text for title, line, _, _ in SCENE for text in (title, line)])
                    for (title, line, _, _), window in zip(SCENE, self.windows):
                        client = window_geometry(self.desktop, window)
                        x, y, width, _ = client
                        # the title bar: above the client area, as wide
                        bar = (x, y - TITLE_BAR, width, TITLE_BAR)
                        for text, within in ((line, client), (title, bar)):
                            found = [box_of(m["bounds"]) for m in matches if m["text"] == text]
                            self.assertTrue(found, (text, [m["text"] for m in matches]))
                            self.assertTrue(any(inside(box, within) for box in found), (text, found, within))


class DarkThemeTest(DesktopCommandTest):
    desktop_options = {"compositor": False}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.labels = {}
            cls.reports = kivtest.TempDir()
            for title, fg, bg, labels, geometry in (DARK, WHITE):
                for label in gtk_label_window(cls.desktop, title, cls.reports / f"{title}.json", labels, wait=WAIT,
                                              fg=fg, bg=bg, points=12, geometry=geometry):
                    cls.labels[label["text"]] = (label["x"], label["y"], label["width"], label["height"])
        except BaseException:
            cls.desktop.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.reports.cleanup()

    def test_screen_find_reads_every_label_in_its_place(self):
        deadline = time.monotonic() + WAIT
        while True:
            matches = self.kiv_json("screen.findText", "")["result"]["matches"]
            read = {m["text"]: box_of(m["bounds"]) for m in matches}
            missing = [text for text in self.labels if text not in read]
            if not missing or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        self.assertEqual(missing, [], list(read))
        for text, box in self.labels.items():
            with self.subTest(label=text):
                x, y, width, height = read[text]
                self.assertTrue(inside((x + width / 2, y + height / 2, 0, 0), box, slack=2), (read[text], box))

    def test_screen_click_finds_a_label_and_clicks_inside_it(self):
        for text in (DARK[3][1], WHITE[3][3]):
            with self.subTest(label=text):
                document = self.kiv_json("screen.clickText", text)
                self.assertEqual(document["status"], "completed", document)
                point = (document["result"]["point"]["x"], document["result"]["point"]["y"])
                self.assertTrue(inside((point[0], point[1], 0, 0), self.labels[text]), (point, self.labels[text]))


TERMINAL = ("$ ls -l /srv/data", "total 24", "-rw-r--r-- 1 alice staff 1834 Mar  3 10:15 notes.txt",
            "$ grep -c error build.log", "17", "$ echo deployment finished", "deployment finished")


class BitmapTerminalTest(DesktopCommandTest):
    desktop_options = {"compositor": False}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            shown = "printf '%s\\n' " + " ".join("'" + row + "'" for row in TERMINAL) + "; exec sleep 600"
            cls.desktop.spawn("Terminal", ["xterm", "-title", "Terminal", "-fn", "fixed", "-bg", "white", "-fg",
                                           "black", "-geometry", "60x9+80+80", "-e", "sh", "-c", shown])
            cls.window = cls.desktop.wait_for_window("Terminal")
        except BaseException:
            cls.desktop.stop()
            raise

    def test_rows_beside_the_windows_edge_are_read_without_it(self):
        # rows whose first glyph the edge took ("|total", "117", "\\$ grep")
        # and a bitmap font's periods ("notes,txt"); the rows below, whose
        # descenders touch the next row and the cursor block, are not asked for
        wanted = ["total 24", "17", "$ grep -c error build.log"]
        words = ["notes.txt"]
        deadline = time.monotonic() + WAIT
        while True:
            matches = self.kiv_json("screen.findText", "")["result"]["matches"]
            texts = [m["text"] for m in matches]
            missing = [t for t in wanted if t not in texts] + [w for w in words if not any(w in t for t in texts)]
            if not missing or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        self.assertEqual(missing, [], texts)
        client = window_geometry(self.desktop, self.window)
        for text in wanted:
            boxes = [box_of(m["bounds"]) for m in matches if m["text"] == text]
            self.assertTrue(any(inside(box, client) for box in boxes), (text, boxes, client))
        self.assertFalse([t for t in texts if t.startswith(("|", "\\"))], texts)


if __name__ == "__main__":
    unittest.main()
