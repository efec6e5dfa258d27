"""What `kiv invoke screen.findText ""` reads on a test desktop."""

import json

import kivtest
from desktop import Desktop
from desktop_witness import window_drawn


def screen_texts(test, tmp, desktop, timeout=180):
    """The texts of the lines kiv reads on `desktop`, run in `tmp` with a
    home of its own there; `test` asserts the command ended cleanly."""
    home = tmp / "home"
    home.mkdir(exist_ok=True)
    env = kivtest.base_env(home=home, display=desktop.display)
    result = kivtest.run_kiv(["invoke", "screen.findText", "", "--json"], cwd=tmp, env=env, timeout=timeout)
    test.assertEqual((result.returncode, result.stderr), (0, b""), result.stdout)
    return [m["text"] for m in json.loads(result.stdout)["result"]["matches"]]


def window_texts(test, tmp, screen, title, args, wait=60.0):
    """The texts kiv reads on a desktop of its own (`screen` as Xvfb takes
    it, no compositor) showing the one window `args` starts, titled
    `title`, once it has drawn itself (witness: `import`)."""
    desktop = Desktop(screen=screen, compositor=False, timeout=wait).start()
    try:
        desktop.spawn("window", args)
        window = desktop.wait_for_window(title)
        test.assertTrue(window_drawn(desktop, window, wait), f"{title} never drew itself")
        return screen_texts(test, tmp, desktop)
    finally:
        desktop.stop()
