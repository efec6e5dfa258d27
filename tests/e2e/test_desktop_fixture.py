"""The private desktop fixture, checked with independent X clients."""

import json
import os
import re
import subprocess
import sys
import time
import unittest
from unittest import mock

import desktop
from desktop import Desktop, DesktopError, SAMPLE_WINDOW_TITLE

DESKTOP_SCRIPT = desktop.__file__
CLIENT = os.path.join(os.path.dirname(os.path.abspath(desktop.__file__)), "xlib_client.py")


def x_output(d, *args):
    return d.run(list(args), capture_output=True, text=True).stdout


def children_of(parent):
    found = set()
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    if int(stat.read().rsplit(")", 1)[1].split()[1]) == parent:
                        found.add(int(entry))
            except OSError:
                pass
    return found


def is_running(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def command_of(pid):
    try:
        with open(f"/proc/{pid}/comm") as comm:
            return comm.read().strip()
    except OSError:
        return None


def clock_ticks_now():
    """The time since boot in the clock ticks of /proc/PID/stat's start times."""
    with open("/proc/uptime") as uptime:
        return int(float(uptime.read().split()[0]) * os.sysconf("SC_CLK_TCK"))


def started_at(pid):
    with open(f"/proc/{pid}/stat") as stat:
        return int(stat.read().rsplit(")", 1)[1].split()[19])


def pids_on_display(display, since_ticks=0):
    """Processes whose environment names this display, started at or after
    `since_ticks` (a display number can be reused: processes left behind by
    an earlier desktop of that number are not this one's)."""
    found = set()
    needle = f"\0DISPLAY={display}\0".encode()
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/environ", "rb") as environ:
                    if needle in b"\0" + environ.read() and started_at(entry) >= since_ticks:
                        found.add(int(entry))
            except OSError:
                pass
    return found


class DesktopTest(unittest.TestCase):
    def test_sample_window_is_viewable_and_managed(self):
        with Desktop(sample_window=True) as d:
            tree = x_output(d, "xwininfo", "-root", "-tree")
            self.assertIn(f'"{SAMPLE_WINDOW_TITLE}"', tree)
            self.assertIn(f"{d.sample_window_id:#x}", tree)
            found = x_output(d, "xdotool", "search", "--name", SAMPLE_WINDOW_TITLE).split()
            self.assertEqual([int(w) for w in found], [d.sample_window_id])
            clients = x_output(d, "xprop", "-root", "_NET_CLIENT_LIST")
            self.assertIn(f"{d.sample_window_id:#x}", clients)

    def test_options_shape_the_desktop(self):
        cases = [
            ({}, True, True, "1280x800", True),
            ({"window_manager": False, "compositor": False}, False, False, "1280x800", True),
            ({"compositor": False}, True, False, "1280x800", True),
            ({"window_manager": False, "screen": "800x600x24"}, False, True, "800x600", True),
            ({"extra_args": ["-extension", "XTEST"]}, True, True, "1280x800", False),
        ]
        for kwargs, wm, compositor, size, xtest in cases:
            with self.subTest(**kwargs), Desktop(**kwargs) as d:
                check = x_output(d, "xprop", "-root", "_NET_SUPPORTING_WM_CHECK")
                self.assertEqual("window id #" in check, wm, check)
                has_compositor = d.run(["xwininfo", "-name", "xcompmgr"],
                                       capture_output=True).returncode == 0
                self.assertEqual(has_compositor, compositor)
                info = x_output(d, "xdpyinfo", "-queryExtensions")
                self.assertRegex(info, rf"dimensions:\s+{size} pixels")
                self.assertEqual(bool(re.search(r"^\s+XTEST\b", info, re.M)), xtest)

    def test_env_points_at_the_desktop_only(self):
        outer = {"DISPLAY": ":4242", "WAYLAND_DISPLAY": "wayland-7", "KIV_MARK": "kept"}
        with mock.patch.dict(os.environ, outer), \
                Desktop(window_manager=False, compositor=False) as d:
            env = d.env()
            self.assertRegex(d.display, r"^:\d+$")
            self.assertEqual(env["DISPLAY"], d.display)
            self.assertNotIn("WAYLAND_DISPLAY", env)
            self.assertEqual(env["KIV_MARK"], "kept")
            self.assertEqual(os.environ["DISPLAY"], ":4242")

    def test_two_desktops_at_once_are_separate(self):
        with Desktop(sample_window=True) as first, Desktop(compositor=False) as second:
            self.assertNotEqual(first.display, second.display)
            self.assertIn(SAMPLE_WINDOW_TITLE, x_output(first, "xwininfo", "-root", "-tree"))
            self.assertNotIn(SAMPLE_WINDOW_TITLE, x_output(second, "xwininfo", "-root", "-tree"))

    def test_stop_ends_every_process_it_started(self):
        since = clock_ticks_now() - 1
        d = Desktop(sample_window=True).start()
        try:
            # A client that leaves a grandchild behind.
            d.spawn("sleeper", ["sh", "-c", "sleep 300 & wait"])
            # The shell forks its sleep when it gets to it: wait for it.
            deadline = time.monotonic() + 30
            while True:
                started = children_of(os.getpid()) | pids_on_display(d.display, since)
                if any(command_of(p) == "sleep" for p in started) or time.monotonic() > deadline:
                    break
                time.sleep(0.05)
            state_dir = d._state_dir
        finally:
            d.stop()
        # Xvfb, openbox, xcompmgr, xmessage, sh and sleep.
        self.assertGreaterEqual(len(started), 6)
        self.assertEqual([p for p in started if is_running(p)], [])
        self.assertFalse(os.path.exists(state_dir))
        d.stop()

    def test_window_tree_walks_again_only_past_windows_gone_during_the_walk(self):
        with Desktop(window_manager=False, compositor=False) as d:
            churn = subprocess.Popen([sys.executable, CLIENT, "churn"], env=d.env(), stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
            try:
                self.assertEqual(churn.stdout.readline(), "churning\n")
                for _ in range(20):
                    self.assertIn("Root window id:", d.window_tree())
            finally:
                churn.stdin.close()
                churn.wait(timeout=60)
                churn.stdout.close()
        # Any other failure: raised at once, saying what xwininfo said.
        with self.assertRaisesRegex(DesktopError, r"exited with 1 \(attempt 1\): .*unable to open display"):
            d.window_tree()

    def test_failed_start_reports_and_cleans_up(self):
        d = Desktop(screen="not-a-screen", timeout=10)
        with self.assertRaisesRegex(DesktopError, "Xvfb"):
            d.start()
        self.assertIsNone(d._state_dir)
        self.assertEqual(d._children, [])


# Run as the command of the run mode: reports what it sees as JSON.
WITNESS = """
import json, os, subprocess, sys
siblings = []
for entry in os.listdir("/proc"):
    try:
        with open(f"/proc/{entry}/stat") as stat:
            if int(stat.read().rsplit(")", 1)[1].split()[1]) == os.getppid():
                siblings.append(int(entry))
    except (OSError, ValueError):
        pass
siblings.remove(os.getpid())
run = lambda *args: subprocess.run(args, capture_output=True, text=True)
json.dump({
    "display": os.environ.get("DISPLAY"),
    "wayland": os.environ.get("WAYLAND_DISPLAY"),
    "siblings": siblings,
    "window": run("xwininfo", "-name", "KIV sample window").returncode == 0,
    "wm": run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK").stdout,
    "stdin": sys.stdin.read(),
}, sys.stdout)
"""


class RunModeTest(unittest.TestCase):
    def run_mode(self, *args, input=None):
        return subprocess.run([sys.executable, DESKTOP_SCRIPT, "run", *args],
                              capture_output=True, text=True, input=input, timeout=60)

    def test_exit_status_passes_through(self):
        cases = [
            (["true"], 0),
            (["sh", "-c", "exit 3"], 3),
            (["sh", "-c", "kill -TERM $$"], 128 + 15),
            (["sh", "-c", "kill -KILL $$"], 128 + 9),
            (["/nonexistent/kiv-no-such-command"], 127),
        ]
        for command, status in cases:
            with self.subTest(command=command):
                self.assertEqual(self.run_mode("--no-compositor", "--", *command).returncode,
                                 status)

    def test_command_runs_on_a_private_desktop_that_is_stopped_after(self):
        env = dict(os.environ, WAYLAND_DISPLAY="wayland-7", DISPLAY=":4242")
        result = subprocess.run(
            [sys.executable, DESKTOP_SCRIPT, "run", "--sample-window", "--no-wm", "--",
             sys.executable, "-c", WITNESS], env=env, capture_output=True, text=True,
            input="from stdin\n", timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        report = json.loads(result.stdout)
        self.assertRegex(report["display"], r"^:\d+$")
        self.assertNotEqual(report["display"], ":4242")
        self.assertIsNone(report["wayland"])
        self.assertTrue(report["window"])
        self.assertNotIn("window id #", report["wm"])
        self.assertEqual(report["stdin"], "from stdin\n")
        # Xvfb and xmessage, started by the same parent as the command.
        self.assertGreaterEqual(len(report["siblings"]), 2)
        self.assertEqual([p for p in report["siblings"] if is_running(p)], [])

    def test_missing_command_is_a_usage_error(self):
        result = self.run_mode("--")
        self.assertEqual(result.returncode, 2)
        self.assertIn("needs a command", result.stderr)


if __name__ == "__main__":
    unittest.main()
