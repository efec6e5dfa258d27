"""scripts/check-programs.py: the programs that the tests and benches run
are named in scripts/programs.txt, installed by scripts/packages.txt and
present on the machine."""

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

    def test_a_package_missing_from_the_package_list_is_named_with_its_program(self):
        with TempDir() as tmp:
            root = self.copy_of_the_repository(tmp)
            packages = root / "scripts" / "packages.txt"
            packages.write_text("".join(line for line in packages.read_text().splitlines(keepends=True)
                                        if line.strip() != "xinput"))
            code, err = check(root)
            self.assertEqual(code, 1)
            self.assertIn("check-programs: xinput (package xinput) is run by the tests, but xinput is not in "
                          "scripts/packages.txt\n", err)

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
                "is not in scripts/packages.txt",
            ])


if __name__ == "__main__":
    unittest.main()
