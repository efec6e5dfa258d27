"""scripts/check-programs.py: the programs that the tests, the benches and
the main job run are named in scripts/programs.txt, installed by the package
lists (the main job's by its own) and present on the machine."""

import shutil
import subprocess
import sys
import unittest
from pathlib import Path

from kivtest import TempDir

REPO = Path(__file__).resolve().parents[2]
CHECK = REPO / "scripts" / "check-programs.py"


def check(root):
    done = subprocess.run([sys.executable, str(CHECK), str(root)], capture_output=True, text=True, timeout=120)
    return done.returncode, done.stderr


class ProgramCheckTest(unittest.TestCase):
    def copy_of_the_repository(self, tmp):
        """The repository's lists in `tmp`, its tests and benches linked in."""
        root = tmp.path / "repo"
        shutil.copytree(REPO / "scripts", root / "scripts")
        for place in ("tests", "bench", "components"):
            (root / place).symlink_to(REPO / place)
        return root

    def test_the_repository_passes(self):
        self.assertEqual(check(REPO), (0, ""))

    def edited_lists(self, tmp, drop, add):
        """A copy of the repository without the package lines `drop`, with the
        lines of `add` ({list file name: packages}) appended."""
        root = self.copy_of_the_repository(tmp)
        for name in ("packages.txt", "test-packages.txt"):
            path = root / "scripts" / name
            kept = [line for line in path.read_text().splitlines(keepends=True) if line.strip() not in drop]
            path.write_text("".join(kept) + "".join(package + "\n" for package in add.get(name, ())))
        return root

    def test_package_lists_that_miss_a_program_name_it(self):
        cases = [
            ({"xinput"}, {},
             "check-programs: xinput (package xinput) is run by the tests, but xinput is not in "
             "scripts/packages.txt or scripts/test-packages.txt\n"),
            # The main job installs only packages.txt: its private desktop's
            # programs must come from there.
            ({"x11-utils"}, {"test-packages.txt": ["x11-utils"]},
             "check-programs: xmessage (package x11-utils) is run by tests/support/desktop.py, but x11-utils is "
             "not in scripts/packages.txt, which the main job installs\n"),
            ({"python3"}, {"test-packages.txt": ["python3"]},
             "check-programs: python3 (package python3) is run by scripts/kiv.sh, but python3 is not in "
             "scripts/packages.txt, which the main job installs\n"),
            (set(), {"packages.txt": ["xdotool"]},
             "check-programs: xdotool is in both scripts/packages.txt and scripts/test-packages.txt\n"),
        ]
        for drop, add, message in cases:
            with self.subTest(drop=drop, add=add), TempDir() as tmp:
                code, err = check(self.edited_lists(tmp, drop, add))
                self.assertEqual(code, 1)
                self.assertIn(message, err)

    def test_a_program_the_list_does_not_name_fails_with_its_package(self):
        with TempDir() as tmp:
            root = tmp.path
            (root / "scripts").mkdir()
            (root / "scripts" / "packages.txt").write_text("xdotool\n")
            (root / "scripts" / "setup.sh").write_text("")
            (root / "scripts" / "programs.txt").write_text("# nothing yet\n")
            (root / "tests").mkdir()
            (root / "tests" / "test_x.py").write_text(
                "import subprocess\n"
                "subprocess.run(['stdbuf', '-oL', 'xdotool', 'getmouselocation'])\n"
                "subprocess.run(['kiv-no-such-program', '--version'])\n"
                "subprocess.run(['ls', '/'])\n")
            code, err = check(root)
            self.assertEqual(code, 1)
            self.assertEqual(sorted(err.splitlines()), [
                "check-programs: kiv-no-such-program (package unknown) is run by tests/test_x.py, but it is not on "
                "this machine and scripts/programs.txt does not name its package",
                "check-programs: xdotool (package xdotool) is run by tests/test_x.py, but scripts/programs.txt "
                "does not name it",
            ])

            (root / "scripts" / "programs.txt").write_text("xdotool xdotool\nkiv-no-such-program kiv-nothing\n")
            code, err = check(root)
            self.assertEqual(code, 1)
            self.assertEqual(err.splitlines(), [
                "check-programs: kiv-no-such-program (package kiv-nothing) is run by the tests, but kiv-nothing "
                "is not in scripts/packages.txt or scripts/test-packages.txt",
            ])


if __name__ == "__main__":
    unittest.main()
