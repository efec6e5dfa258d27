"""Where kiv loads its modules from: a copy of kiv whose lib/kiv/ beside it
holds a module another user could have put there never runs that module's
code; the modules kiv falls back to (the build tree's) serve the command."""

import os
import shutil
import subprocess
import unittest
from pathlib import Path

from desktop import Desktop
from kivtest import TempDir, base_env, kiv_bin
from second_user import SecondUser

PLANTED = os.environ.get("KIV_PLANTED_MODULE")

# Each module with a command that loads it.
MODULES = [
    ("libkiv-network.so", ["run", "list"]),
    ("libkiv-media-services.so", ["invoke", "mediaControl.nowPlaying"]),
    ("libkiv-text-recognition.so", ["invoke", "screen.findText", "kiv"]),
    ("libkiv-desktop-services.so", ["invoke", "input.focusText", "kiv", "--target", "org.kiv.none"]),
    ("libkiv-overlay-native.so", ["invoke", "overlay.status", "kiv", "--x", "10", "--y", "10", "--hold-duration-ms", "0"]),
]


def plant_other_users(layout, other):
    """Another user owns lib/kiv/ and the module in it (mode 0755 both)."""
    for path in (layout / "lib" / "kiv", *(layout / "lib" / "kiv").iterdir()):
        os.chown(path, other.uid, other.gid)


def open_folder(layout, _other):
    """lib/kiv/ is writable by everybody."""
    os.chmod(layout / "lib" / "kiv", 0o777)


class PlantedModulesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not PLANTED:
            raise unittest.SkipTest("the planted test module is not part of this build")
        cls.desktop = Desktop(window_manager=False, compositor=False, screen="320x200x24").start()

    @classmethod
    def tearDownClass(cls):
        cls.desktop.stop()

    def run_copy(self, module, args, spoil, other=None):
        """Runs a copy of kiv with the planted module as lib/kiv/`module`
        beside it, after `spoil(layout, other)`; whether the planted module's
        code ran, and the command's result."""
        with TempDir() as tmp:
            layout = tmp / "kiv"
            (layout / "bin").mkdir(parents=True)
            (layout / "lib" / "kiv").mkdir(parents=True)
            for folder in (tmp.path, layout, layout / "bin", layout / "lib", layout / "lib" / "kiv"):
                os.chmod(folder, 0o755)
            shutil.copy2(kiv_bin(), layout / "bin" / "kiv")
            shutil.copy(PLANTED, layout / "lib" / "kiv" / module)
            os.chmod(layout / "lib" / "kiv" / module, 0o755)
            if spoil:
                spoil(layout, other)
            marker = tmp / "ran"
            (tmp / "home").mkdir()
            env = dict(base_env(home=tmp / "home", display=self.desktop.display),
                       KIV_PLANTED_MODULE_MARKER=str(marker), KIV_DISCOVERY_FILE=str(tmp / "none.json"))
            result = subprocess.run([str(layout / "bin" / "kiv"), *args], cwd=tmp.path, env=env,
                                    stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
            return marker.exists(), result

    def test_a_module_beside_the_program_runs_when_only_its_owner_can_change_it(self):
        # The planted module has no kiv entry: kiv goes on to the build tree's.
        for module, args in MODULES:
            with self.subTest(module=module):
                ran, result = self.run_copy(module, args, None)
                self.assertTrue(ran, result.stderr[-2000:])

    def test_a_module_in_a_folder_anybody_may_write_never_runs(self):
        for module, args in MODULES:
            with self.subTest(module=module):
                ran, result = self.run_copy(module, args, open_folder)
                self.assertFalse(ran, result.stderr[-2000:])

    def test_a_module_another_user_put_there_never_runs(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to create the other user who plants the module")
        with SecondUser() as other:
            for module, args in MODULES:
                with self.subTest(module=module):
                    ran, result = self.run_copy(module, args, plant_other_users, other)
                    self.assertFalse(ran, result.stderr[-2000:])


if __name__ == "__main__":
    unittest.main()
