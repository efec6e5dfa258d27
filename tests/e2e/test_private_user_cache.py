"""A test run never reads or writes the user's own cache: `kiv invoke
screen.findText` over an xterm in an X bitmap font, started with the
environment every test gets by default, keeps the fonts it learns in the
test process's own folder under the temporary folder, and the user's cache
file is left as it was. Witnesses: xwininfo for the window, `import` for
when it has drawn itself."""

import json
import os
import pwd
import shutil
import tempfile
import unittest
from pathlib import Path

import kivtest
from desktop import Desktop
from desktop_witness import window_drawn

WAIT = 60.0


def state_of(path):
    try:
        info = os.stat(path)
    except FileNotFoundError:
        return None
    return (info.st_ino, info.st_size, info.st_mtime_ns)


class PrivateUserCacheTest(unittest.TestCase):
    def test_what_recognition_learns_goes_to_the_tests_own_folder(self):
        folder = Path(os.environ.get("XDG_CACHE_HOME", ""))
        users = Path(pwd.getpwuid(os.getuid()).pw_dir) / ".cache"
        self.assertTrue(folder.name.startswith("kiv-test-cache-"), folder)
        self.assertTrue(folder.parent.samefile(tempfile.gettempdir()), folder)
        self.assertNotEqual(folder, users)
        users_file = users / "kiv" / "cell-fonts"
        before = state_of(users_file)
        desktop = Desktop(compositor=False, window_manager=False, timeout=WAIT).start()
        self.addCleanup(desktop.stop)
        title = "private cache"
        desktop.spawn(title, ["xterm", "-title", title, "-fn", "9x15", "-geometry", "40x6+20+20", "+sb", "-e", "sh",
                              "-c", "printf '%s\\n' 'width = 80'; exec sleep 600"])
        window = desktop.wait_for_window(title)
        self.assertTrue(window_drawn(desktop, window, WAIT), "the xterm never drew itself")
        env = kivtest.base_env(display=desktop.display)
        self.assertEqual(env.get("XDG_CACHE_HOME"), str(folder))
        work = Path(tempfile.mkdtemp(prefix="kiv-private-cache-"))
        self.addCleanup(shutil.rmtree, work, True)
        result = kivtest.run_kiv(["invoke", "screen.findText", "width", "--json"], cwd=work, env=env, timeout=180)
        self.assertEqual((result.returncode, result.stderr), (0, b""), result.stdout)
        self.assertIn("width = 80", [m["text"] for m in json.loads(result.stdout)["result"]["matches"]])
        self.assertTrue((folder / "kiv" / "cell-fonts").is_file(), sorted(str(p) for p in folder.rglob("*")))
        self.assertEqual(state_of(users_file), before)


if __name__ == "__main__":
    unittest.main()
