"""A dialog's lines of Traditional Chinese words between Latin ones are read
whole: where the Latin reading saw nothing over a word's characters and the
line came back in two pieces either side of them, the characters the
Chinese reading places there join the line instead of falling between its
pieces ("Pin 地圖 to" and "bar"). `kiv invoke screen.findText ""` on a
zenity dialog. Witness: `import` for when the window has drawn itself."""

import subprocess
import tempfile
import unittest
from pathlib import Path

from screen_texts import window_texts

LINES = ["Pin 地圖 to 導航 bar", "Go 首頁 or 上頁 back", "Call 醫院 or 警察 now", "Meet 朋友 at 餐廳 later"]
# words whose second character the Chinese reading is unsure of, its first
# sure ("相" before "簿")
SECOND_CHARACTERS = ["Save 圖片 to 相簿 today", "Read 新聞 on 手機 daily", "Find 書包 near 椅子 now"]
# words the Chinese reading is unsure of throughout, where the Latin reading
# of their ink spells no word ("##F" over 襪子)
UNSURE_WORDS = ["Wash 衣服 and 襪子 today", "Water 花園 near 窗戶 here", "Save 設定 in 記憶 today"]


class TraditionalWordsTest(unittest.TestCase):
    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="kiv-traditional-words-"))
        self.addCleanup(subprocess.run, ["rm", "-rf", str(self.tmp)])

    def read_dialog(self, title, lines):
        return window_texts(self, self.tmp, "800x500x24", title,
                            ["zenity", "--info", "--title", title, "--text", "\n".join(lines)])

    def test_words_between_latin_ones_read_whole(self):
        texts = self.read_dialog("Places", LINES)
        self.assertEqual([line for line in LINES if line not in texts], [], texts)

    def test_a_words_unsure_second_character_is_read(self):
        texts = self.read_dialog("Words", SECOND_CHARACTERS)
        self.assertEqual([line for line in SECOND_CHARACTERS if line not in texts], [], texts)

    def test_words_the_chinese_reading_is_unsure_of_throughout_are_read(self):
        texts = self.read_dialog("Chores", UNSURE_WORDS)
        self.assertEqual([line for line in UNSURE_WORDS if line not in texts], [], texts)


if __name__ == "__main__":
    unittest.main()
