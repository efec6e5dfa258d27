"""`kiv invoke screen.findText ""` reads a block device tree in a dark
terminal without the tree's box drawing: a device drawn after a tee ("├─")
whose stroke runs on through the rows above and below reads as its name,
never glued to a dash the tee's arm reads as. Witness: `import` for when
the window has drawn itself."""

import subprocess
import tempfile
import unittest
from pathlib import Path

from screen_texts import window_texts

RED, GREEN, YELLOW, CYAN, PLAIN = "\x1b[31m", "\x1b[32m", "\x1b[33m", "\x1b[36m", "\x1b[0m"
ROWS = [RED + "┌─[" + CYAN + "olek" + YELLOW + "@" + CYAN + "fjord" + RED + "]─[" + GREEN + "~/notes" + RED + "]" + PLAIN,
        RED + "└──╼ " + YELLOW + "$ " + PLAIN + "lsblk",
        "NAME   MAJ:MIN RM   SIZE RO TYPE MOUNTPOINTS",
        "sdb      8:16   0 238.5G  0 disk",
        "├─sdb1   8:17   0   300M  0 part /boot/efi",
        "├─sdb2   8:18   0   120G  0 part /",
        "└─sdb3   8:19   0 118.2G  0 part /home"]


class BoxDrawingTest(unittest.TestCase):
    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="kiv-box-drawing-"))
        self.addCleanup(subprocess.run, ["rm", "-rf", str(self.tmp)])

    def test_a_device_after_a_tee_reads_as_its_name(self):
        text = self.tmp / "rows.txt"
        text.write_text("\n".join(ROWS) + "\n")
        texts = window_texts(self, self.tmp, "1280x800x24", "shell",
                             ["xterm", "-T", "shell", "-geometry", "70x9+80+120", "-fg", "#e0e0e0", "-bg", "#1c1c1c",
                              "+sb", "-bc", "-fa", "DejaVu Sans Mono", "-fs", "11", "-e", "sh", "-c",
                              f"printf '\\033[?25l'; cat '{text}'; exec sleep 600"])
        self.assertIn("sdb2", texts)
        # no dash read before a device's name
        self.assertEqual([t for t in texts if "—sdb" in t or "-sdb" in t], [], texts)


if __name__ == "__main__":
    unittest.main()
