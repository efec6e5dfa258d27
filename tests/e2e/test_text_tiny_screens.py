"""`kiv invoke screen.findText` on screens of one pixel, one row and a few
pixels narrower or wider than the pixels the grey and the grounds are worked
on together: each completes with no match, on a screen xdpyinfo reports at
that size."""

import re
import unittest

from desktop_witness import DesktopCommandTest


class TinyScreenTest(DesktopCommandTest):
    size = "1x1"
    desktop_options = None

    def test_finds_no_text_without_failing(self):
        info = self.desktop.run(["xdpyinfo"], capture_output=True, text=True).stdout
        self.assertRegex(info, r"dimensions:\s+" + re.escape(self.size) + r" pixels")
        for word in ("hello", "a"):
            with self.subTest(word=word):
                document = self.kiv_json("screen.findText", word)
                self.assertEqual(document["status"], "completed", document)
                self.assertEqual(document["result"]["matches"], [])


def tiny(size):
    options = {"window_manager": False, "compositor": False, "screen": size + "x24"}
    return type("TinyScreen" + size.replace("x", "By") + "Test", (TinyScreenTest,),
                {"size": size, "desktop_options": options})


OnePixel = tiny("1x1")
OneRow = tiny("17x1")
OneColumn = tiny("1x9")
Narrow = tiny("7x7")
PastAVector = tiny("33x17")
del TinyScreenTest

if __name__ == "__main__":
    unittest.main()
