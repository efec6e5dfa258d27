"""What `kiv invoke screen.findText ""` reads on a test desktop."""

import json

import kivtest


def screen_texts(test, tmp, desktop, timeout=180):
    """The texts of the lines kiv reads on `desktop`, run in `tmp` with a
    home of its own there; `test` asserts the command ended cleanly."""
    home = tmp / "home"
    home.mkdir(exist_ok=True)
    env = kivtest.base_env(home=home, display=desktop.display)
    result = kivtest.run_kiv(["invoke", "screen.findText", "", "--json"], cwd=tmp, env=env, timeout=timeout)
    test.assertEqual((result.returncode, result.stderr), (0, b""), result.stdout)
    return [m["text"] for m in json.loads(result.stdout)["result"]["matches"]]
