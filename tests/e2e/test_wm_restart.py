"""Window listing while the window manager restarts: `openbox --replace`
hands every window back to the root and the new manager adopts them one by
one, each for a moment inside a frame it has not mapped yet. Every listing
that succeeds meanwhile names every window."""

import json
import os
import re
import subprocess
import sys
import threading
import time
import unittest
from pathlib import Path

import kivtest
from desktop import Desktop

CLIENT = str(Path(__file__).resolve().parent.parent / "support" / "xlib_client.py")
WINDOWS = 50
RESTARTS = 4
LISTERS = 2
LIMIT = 60  # the harness's limit for one listing or one restart


class WindowManagerRestartTest(unittest.TestCase):

    def setUp(self):
        self.tmp = kivtest.TempDir()
        self.addCleanup(self.tmp.cleanup)
        self.desktop = Desktop(compositor=False).start()
        self.addCleanup(self.desktop.stop)
        self.client = subprocess.Popen([sys.executable, CLIENT, "windows", str(WINDOWS)], env=self.desktop.env(),
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(self.stop_client)
        line = self.client.stdout.readline()
        self.assertTrue(line.startswith("ready"), line)
        self.windows = {int(w) for w in line.split()[1:]}
        self.assertEqual(len(self.windows), WINDOWS)
        self.wait_until_managed(None)

    def stop_client(self):
        try:
            self.client.stdin.close()
        except OSError:
            pass
        try:
            self.client.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.client.kill()
            self.client.wait()
        self.client.stdout.close()

    def root_property(self, name):
        return self.desktop.run(["xprop", "-root", name], capture_output=True, text=True).stdout

    def check_window(self):
        match = re.search(r"window id # (0x[0-9a-f]+)", self.root_property("_NET_SUPPORTING_WM_CHECK"))
        return int(match.group(1), 16) if match else None

    def visible_windows(self):
        """The witness: xdotool's viewable windows with a name."""
        out = self.desktop.run(["xdotool", "search", "--onlyvisible", "--name", "."],
                               capture_output=True, text=True).stdout
        return {int(w) for w in out.split()}

    def wait_until_managed(self, previous_check):
        """Until a manager other than `previous_check`'s has taken over and
        manages every window, each of them viewable."""
        deadline = time.monotonic() + LIMIT
        while True:
            check = self.check_window()
            managed = {int(w, 16) for w in re.findall(r"0x[0-9a-f]+", self.root_property("_NET_CLIENT_LIST"))}
            if (check is not None and check != previous_check and self.windows <= managed
                    and self.windows <= self.visible_windows()):
                return check
            if time.monotonic() > deadline:
                self.fail("the window manager did not take every window over")
            time.sleep(0.05)

    def openbox_env(self):
        env = self.desktop.env()
        for name in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"):
            path = self.tmp / "openbox" / name.lower()
            path.mkdir(parents=True, exist_ok=True)
            env[name] = str(path)
        return env

    def list_until(self, stop, index, results):
        env = kivtest.base_env(home=None, display=self.desktop.display)
        store = str(self.tmp / f"store-{index}")
        while not stop.is_set():
            result = kivtest.run_kiv(["invoke", "window.list", "--json", "--store-root", store],
                                     cwd=self.tmp.path, env=env, timeout=LIMIT)
            results.append(result)

    def test_every_successful_listing_names_every_window(self):
        stop = threading.Event()
        results = []
        listers = [threading.Thread(target=self.list_until, args=(stop, i, results)) for i in range(LISTERS)]
        for lister in listers:
            lister.start()
        try:
            check = self.check_window()
            for restart in range(RESTARTS):
                # Let the listers run against the settled desktop too.
                time.sleep(0.2)
                self.desktop.spawn(f"openbox-{restart}", ["openbox", "--sm-disable", "--replace"],
                                   env=self.openbox_env())
                check = self.wait_until_managed(check)
        finally:
            stop.set()
            for lister in listers:
                lister.join()

        self.assertGreater(len(results), 0)
        succeeded = 0
        for result in results:
            if result.returncode != 0:
                # A listing may fail, but only saying why; never a short list.
                self.assertEqual(result.returncode, 1, result.stderr)
                continue
            document = json.loads(result.stdout)
            self.assertEqual(document["status"], "completed", document)
            listed = {int(w["reference"]["id"]) for w in document["result"]}
            self.assertEqual(self.windows - listed, set(), f"{len(listed)} windows listed")
            succeeded += 1
        self.assertGreater(succeeded, 0)


if __name__ == "__main__":
    unittest.main()
