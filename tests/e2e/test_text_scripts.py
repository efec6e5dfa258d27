"""`kiv invoke screen.findText` with the default languages (simplified and
traditional Chinese, English) on real programs on a private desktop with
openbox: Chinese words on a mostly Latin zenity line and traditional
characters are found by their own code points, traditional and simplified
words on one dialog each in its own form, accented Latin keeps its
accents, and a GTK menu's accelerators read as Latin ("Ctrl+X", "Ctrl+A"),
with no Chinese read on a screen that shows none. Witnesses: xwininfo for where the windows are,
ImageMagick's `import` for their being painted."""

import subprocess
import time
import unittest
from pathlib import Path

from desktop_witness import DesktopCommandTest, box_of, inside, window_geometry, window_painted

WAIT = 60.0
GTK_MENU = Path(__file__).resolve().parent.parent / "support" / "gtk_menu.py"


class ScriptsTestBase(DesktopCommandTest):
    desktop_options = {"screen": "1280x800x24", "compositor": False}

    def start(self, title, args, at):
        program = subprocess.Popen(args, env=dict(self.desktop.env(), NO_AT_BRIDGE="1"),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: program.poll() is None and (program.kill(), program.wait()))
        window = self.desktop.wait_for_window(title)
        self.desktop.run(["xdotool", "windowmove", "--sync", str(window), str(at[0]), str(at[1])], check=True)
        self.wait_until(lambda: window_painted(self.desktop, window), f"{title} was never painted")
        return window

    def wait_until(self, condition, what):
        deadline = time.monotonic() + WAIT
        while not condition():
            self.assertLess(time.monotonic(), deadline, what)
            time.sleep(0.1)

    def matches(self, query):
        document = self.kiv_json("screen.findText", query)
        self.assertEqual(document["status"], "completed", document)
        return document["result"]["matches"]

    def found_in(self, window, query, line):
        """Waits (a dialog may still be settling) until `query` is found in
        one line inside `window` reading `line`; returns the matches."""
        frame = window_geometry(self.desktop, window)
        deadline = time.monotonic() + WAIT
        while True:
            found = self.matches(query)
            if any(line in m["text"] and inside(box_of(m["bounds"]), frame, slack=2) for m in found):
                return found
            self.assertLess(time.monotonic(), deadline, (query, found))


class MixedScriptsTest(ScriptsTestBase):
    def test_chinese_traditional_and_accented_words_are_found_by_their_own_code_points(self):
        mixed = self.start("Status", ["zenity", "--info", "--title", "Status", "--text",
                                      "用户 Anna 登录成功 login ok"], (80, 80))
        traditional = self.start("Saved", ["zenity", "--info", "--title", "Saved", "--text", "檔案已儲存"],
                                 (700, 80))
        accents = self.start("Aviso", ["zenity", "--info", "--title", "Aviso", "--text",
                                       "Señor Muñoz está aquí mañana"], (80, 450))
        for window, query, line in ((mixed, "用户", "用户 Anna 登录成功 login ok"),
                                    (mixed, "登录成功", "用户 Anna 登录成功"),
                                    (traditional, "檔案", "檔案已儲存"),
                                    (accents, "Muñoz", "Señor Muñoz está aquí mañana")):
            with self.subTest(query=query):
                self.found_in(window, query, line)
        # The simplified forms of the traditional characters are read nowhere.
        self.assertEqual(self.matches("档案"), [])


class MixedFormsTest(ScriptsTestBase):
    def test_traditional_and_simplified_words_beside_latin_ones_keep_their_own_forms(self):
        # a light desktop, as the dialog's title bar reads whole on it
        self.desktop.run(["xsetroot", "-solid", "#d0d0d0"], check=True)
        title = "Order status 订单状态"
        window = self.start(title, ["zenity", "--info", "--title", title, "--text",
                                    "會議 Meeting 下午 3 點 in Room B\n价格 Price 25 元 per item"], (200, 150))
        first, second = "會議 Meeting 下午 3 點 in Room B", "价格 Price 25 元 per item"
        for query, line in (("會議", first), ("點", first), ("Room B", first), ("价格", second), ("元", second)):
            with self.subTest(query=query):
                self.found_in(window, query, line)
        # the title bar above the window's client area
        self.assertIn(title, [m["text"] for m in self.matches("订单状态")])
        # Neither word in the other form.
        self.assertEqual(self.matches("会议"), [])
        self.assertEqual(self.matches("價格"), [])


class TraditionalBesideLatinTest(ScriptsTestBase):
    def test_traditional_words_beside_latin_ones_are_read_in_their_own_form(self):
        # the default grey desktop
        title = "Account"
        window = self.start(title, ["zenity", "--info", "--title", title, "--text",
                                    "帳號 Account 設定 settings\n價錢 NT$ 350 元 含稅\n網路連線中斷"], (400, 300))
        # a dollar sign is no S
        for query, line in (("帳號", "帳號 Account"), ("設定", "設定 settings"), ("價錢", "價錢 NT$ 350"),
                            ("NT$", "NT$ 350"), ("網路連線中斷", "網路連線中斷")):
            with self.subTest(query=query):
                self.found_in(window, query, line)
        # Their simplified forms are read nowhere.
        for simplified in ("设定", "价钱"):
            self.assertEqual(self.matches(simplified), [], simplified)


class MenuAcceleratorsTest(ScriptsTestBase):
    def test_a_menus_accelerators_read_without_chinese(self):
        window = self.start("Editor", ["/usr/bin/python3", str(GTK_MENU), "--title", "Editor", "Edit",
                                       "Cut=<Control>x", "Copy=<Control>c", "Paste=<Control>v",
                                       "Select All=<Control>a"], (100, 100))
        # A user's click opens the menu; its items show below the bar.
        self.desktop.run(["xdotool", "mousemove", "--window", str(window), "20", "12", "click", "1"], check=True)
        self.desktop.run(["xdotool", "mousemove", "1279", "799"], check=True)
        deadline = time.monotonic() + WAIT
        while not self.matches("Paste"):
            self.assertLess(time.monotonic(), deadline, "the menu never opened")
        everything = self.matches("")
        self.assertEqual([m["text"] for m in everything if any("\u3000" <= c <= "\u9fff" for c in m["text"])], [],
                         everything)
        # Each accelerator whole, its plus sign no Chinese character for ten.
        texts = [m["text"] for m in everything]
        self.assertEqual([a for a in ("Ctrl+X", "Ctrl+C", "Ctrl+V", "Ctrl+A") if a not in texts], [], texts)


if __name__ == "__main__":
    unittest.main()
