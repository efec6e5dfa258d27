"""External kiv-<name> plug-ins: lookup on PATH, the process hand-over and `kiv plugin list`."""

import os
import re
import subprocess
import unittest
from pathlib import Path

from kivtest import TempDir, assert_fails, base_env, kiv_bin, run_kiv

CONTEXT_RE = (r'^\{"invocation_id":"invocation_[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-'
              r'[89ab][0-9a-f]{3}-[0-9a-f]{12}"\}$')
HELLO = ('#!/bin/sh\necho "args:$*"; echo "ctx:$KIV_CONTEXT"; echo "path:$KIV_PATH"; '
         'echo "store:$KIV_TRACING_STORE_ROOT"; echo "ppid:$PPID"; exit 3\n')


def write_script(path, body, mode=0o755):
    path = Path(path)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(body)
    os.chmod(path, mode)
    return path


def env_with(path=None, **extra):
    env = base_env()
    env.pop("KIV_CONTEXT", None)
    if path is None:
        env.pop("PATH", None)
    else:
        env["PATH"] = path
    env.update(extra)
    return env


def sh(script, cwd, env, *args):
    """Runs `script` in /bin/sh with $K set to the binary; returns the result."""
    env = dict(env, K=kiv_bin())
    return subprocess.run(["/bin/sh", "-c", script, "sh", *args], cwd=cwd, env=env,
                          capture_output=True, timeout=60)


class PluginHandOver(unittest.TestCase):
    def setUp(self):
        self.tmp = TempDir()
        self.root = Path(os.path.realpath(self.tmp.path))
        write_script(self.root / "kiv-hello", HELLO)

    def tearDown(self):
        self.tmp.cleanup()

    def test_plugin_replaces_kiv_with_its_context(self):
        result = sh('"$K" hello a "b c"; echo "rc=$? shell=$$"', self.root,
                    env_with(f"{self.root}:/usr/bin:/bin"))
        lines = dict(line.split(":", 1) for line in result.stdout.decode().splitlines()[:5])
        tail = result.stdout.decode().splitlines()[-1]
        self.assertEqual(lines["args"], "a b c")
        self.assertRegex(lines["ctx"], CONTEXT_RE)
        self.assertEqual(lines["path"], os.path.realpath(kiv_bin()))
        self.assertEqual(lines["store"], f"{self.root}/.kiv/store")
        shell_pid = re.fullmatch(r"rc=(\d+) shell=(\d+)", tail)
        self.assertIsNotNone(shell_pid, tail)
        self.assertEqual(shell_pid.group(1), "3")
        self.assertEqual(lines["ppid"], shell_pid.group(2))
        self.assertEqual(result.stderr, b"")

    def test_each_start_gets_a_new_invocation_id(self):
        env = env_with(f"{self.root}:/usr/bin:/bin", KIV_CONTEXT='{"run_id":"stale"}',
                       KIV_PATH="/stale", KIV_TRACING_STORE_ROOT="/stale")
        seen = set()
        for _ in range(2):
            out = run_kiv(["hello"], cwd=self.root, env=env).stdout.decode().splitlines()
            ctx = out[1].split(":", 1)[1]
            self.assertRegex(ctx, CONTEXT_RE)
            self.assertNotIn("/stale", out[2] + out[3])
            seen.add(ctx)
        self.assertEqual(len(seen), 2)

    def test_arguments_arrive_unchanged(self):
        write_script(self.root / "kiv-args", '#!/bin/sh\nprintf "%s\\0" "$@"\n')
        args = ["a b", "", b"\xff\xfe-raw", "-v", "--help", "--device", "x", "--", "\t", "é"]
        result = run_kiv(["args", *args], cwd=self.root, env=env_with(f"{self.root}:/usr/bin:/bin"))
        self.assertEqual(result.returncode, 0, result.stderr)
        expected = b"".join((a if isinstance(a, bytes) else a.encode()) + b"\0" for a in args)
        self.assertEqual(result.stdout, expected)

    def test_exit_codes_pass_through(self):
        for code in (0, 1, 2, 42, 255):
            with self.subTest(code=code):
                write_script(self.root / "kiv-code", f"#!/bin/sh\nexit {code}\n")
                result = run_kiv(["code"], cwd=self.root, env=env_with(f"{self.root}:/usr/bin:/bin"))
                self.assertEqual((result.returncode, result.stderr), (code, b""))

    def test_signal_ends_the_process(self):
        write_script(self.root / "kiv-killer", "#!/bin/sh\nkill -9 $$\n")
        result = sh('"$K" killer; echo "rc=$?"', self.root, env_with(f"{self.root}:/usr/bin:/bin"))
        self.assertEqual(result.stdout.decode().strip(), "rc=137")

    def test_verbose_flag_reaches_the_plugin_and_switches_diagnostics_on(self):
        result = run_kiv(["hello", "-v"], cwd=self.root,
                         env=env_with(f"{self.root}:/usr/bin:/bin", NO_COLOR="1"))
        self.assertEqual(result.returncode, 3)
        self.assertIn(b"args:-v\n", result.stdout)
        self.assertRegex(result.stderr.decode(), r"\d\dZ +INFO ")

    def test_plugin_inherits_no_descriptor_of_kiv(self):
        script = write_script(self.root / "kiv-fds", '#!/bin/sh\nls /proc/$$/fd\n')
        env = env_with(f"{self.root}:/usr/bin:/bin")
        direct = subprocess.run([str(script)], env=env, capture_output=True, stdin=subprocess.DEVNULL)
        through_kiv = run_kiv(["fds"], cwd=self.root, env=env)
        self.assertEqual(through_kiv.returncode, 0)
        self.assertEqual(through_kiv.stdout.split(), direct.stdout.split())

    def test_a_selection_no_daemon_serves_never_runs_the_plugin(self):
        env = env_with(f"{self.root}:/usr/bin:/bin", KIV_DISCOVERY_FILE=str(self.root / "none.json"),
                       KIV_CONFIG_PROFILES_FILE=str(self.root / "profiles.json"))
        env.pop("KIV_ENDPOINT", None)
        no_match = ("error: Device selection does not match the local daemon or a paired Device profile: no local "
                    f"daemon was found (no discovery descriptor {self.root / 'none.json'}; `kiv serve` starts one); "
                    f"no paired Device profile is saved in {self.root / 'profiles.json'}\n").encode()
        cases = [("--device", "x", no_match),
                 ("--device-id", "zz", b"error: Device selector must be a non-empty hexadecimal ID prefix\n"),
                 ("--run", "zz", b"error: Run selector must be a non-empty hexadecimal ID prefix\n")]
        for flag, value, text in cases:
            with self.subTest(flag=flag):
                result = run_kiv([flag, value, "hello"], cwd=self.root, env=env)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr, text)
                self.assertEqual(result.stdout, b"")


class PluginLookup(unittest.TestCase):
    def setUp(self):
        self.tmp = TempDir()
        self.root = Path(os.path.realpath(self.tmp.path))

    def tearDown(self):
        self.tmp.cleanup()

    def run_name(self, name, path, cwd=None):
        return run_kiv([name], cwd=cwd or self.root, env=env_with(path))

    def assert_unknown(self, result, name):
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.stderr.decode(),
                         f'error: unknown command "{name}"; no "kiv-{name}" executable was found on PATH\n')

    def test_unknown_command(self):
        self.assert_unknown(self.run_name("nosuch", "/usr/bin"), "nosuch")

    def test_unknown_command_quotes_odd_bytes(self):
        result = run_kiv([b'a"b\\c\xff'], cwd=self.root, env=env_with("/usr/bin"))
        self.assertEqual(result.stderr,
                         b'error: unknown command "a\\"b\\\\c\\xFF"; no "kiv-a\\"b\\\\c\\xFF" '
                         b'executable was found on PATH\n')

    def test_path_unset_finds_nothing(self):
        write_script(self.root / "kiv-hello", HELLO)
        self.assert_unknown(self.run_name("hello", None), "hello")

    def test_first_directory_wins_and_non_plugins_are_skipped(self):
        one, two, three = self.root / "one", self.root / "two", self.root / "three"
        write_script(one / "kiv-x", "#!/bin/sh\necho one-not-exec\n", mode=0o644)
        (two / "kiv-x").mkdir(parents=True)
        write_script(three / "kiv-x", "#!/bin/sh\necho three\n")
        write_script(three / "target", "#!/bin/sh\necho linked\n")
        os.symlink(three / "target", two / "kiv-link")
        write_script(two / "kiv-y", "#!/bin/sh\necho two\n")
        write_script(three / "kiv-y", "#!/bin/sh\necho three\n")
        path = f"{one}:{two}:{three}"
        for name, expected in (("x", b"three\n"), ("link", b"linked\n"), ("y", b"two\n")):
            with self.subTest(name=name):
                result = self.run_name(name, path)
                self.assertEqual((result.returncode, result.stdout), (0, expected))

    def test_empty_and_relative_entries_are_skipped(self):
        write_script(self.root / "kiv-here", "#!/bin/sh\necho here\n")
        for path in ("", ":", ".", "./", ":/usr/bin", "/usr/bin::", "/usr/bin:."):
            with self.subTest(path=path):
                self.assert_unknown(self.run_name("here", path), "here")

    def test_names_with_a_path_separator_are_refused(self):
        bin_dir = self.root / "bin"
        write_script(bin_dir / "kiv-sub" / "tool", "#!/bin/sh\necho escaped\n")
        write_script(self.root / "kiv-top", "#!/bin/sh\necho escaped\n")
        self.assert_unknown(self.run_name("sub/tool", str(bin_dir)), "sub/tool")
        self.assert_unknown(self.run_name("../kiv-top", str(bin_dir)), "../kiv-top")


class PluginList(unittest.TestCase):
    def setUp(self):
        self.tmp = TempDir()
        self.root = Path(os.path.realpath(self.tmp.path))

    def tearDown(self):
        self.tmp.cleanup()

    def list_with(self, path):
        return run_kiv(["plugin", "list"], cwd=self.root, env=env_with(path))

    def test_path_unset(self):
        result = self.list_with(None)
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (1, b"", b"error: PATH is not set; no KIV plugins can be discovered\n"))

    def test_no_plugins(self):
        empty = self.root / "empty"
        empty.mkdir()
        for path in (str(empty), "", f"{self.root}/missing:{empty}"):
            with self.subTest(path=path):
                result = self.list_with(path)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (0, b"No KIV plugins were found on PATH.\n", b""))

    def test_listing_without_warnings(self):
        one = self.root / "one"
        for name in ("kiv-zeta", "kiv-alpha", "kiv-", "kiv-runners", "kiv-help", "kiv-Beta"):
            write_script(one / name, "#!/bin/sh\n")
        write_script(one / "kivx", "#!/bin/sh\n")
        write_script(one / "kiv", "#!/bin/sh\n")
        result = self.list_with(str(one))
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, 0)
        names = ["kiv-", "kiv-Beta", "kiv-alpha", "kiv-help", "kiv-runners", "kiv-zeta"]
        expected = "The following KIV-compatible plugins are available:\n" + \
            "".join(f"{one}/{name}\n" for name in names)
        self.assertEqual(result.stdout.decode(), expected)

    def test_warnings_and_exit_code(self):
        one, two = self.root / "one", self.root / "two"
        write_script(one / "kiv-hello", "#!/bin/sh\n")
        write_script(one / "kiv-doctor", "#!/bin/sh\n")
        write_script(one / "kiv-mute", "#!/bin/sh\n", mode=0o644)
        os.symlink(self.root / "missing", one / "kiv-dangling")
        write_script(two / "kiv-hello", "#!/bin/sh\n")
        write_script(two / "kiv-mute", "#!/bin/sh\n")
        (two / "kiv-folder").mkdir()
        result = self.list_with(f"{one}::relative:{two}")
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout.decode(),
                         "The following KIV-compatible plugins are available:\n"
                         f"{one}/kiv-doctor\n{one}/kiv-hello\n{two}/kiv-mute\n")
        self.assertEqual(result.stderr.decode(),
                         f"warning: {one}/kiv-dangling is named like an KIV plugin but is not executable\n"
                         f"warning: {one}/kiv-doctor collides with built-in command `doctor`\n"
                         f"warning: {one}/kiv-mute is named like an KIV plugin but is not executable\n"
                         f"warning: {two}/kiv-folder is named like an KIV plugin but is not executable\n"
                         f"warning: {two}/kiv-hello is shadowed by {one}/kiv-hello earlier on PATH\n")

    def test_names_are_listed_with_their_control_characters_escaped(self):
        # A name may clear the terminal or forge a line of the listing.
        one = self.root / "one"
        # The right-to-left override shows "kiv-notes.sh" as "kiv-hs.seton".
        for name in ("kiv-\x1b[2J", "kiv-a\nforged", "kiv-\u202enotes.sh"):
            write_script(one / name, "#!/bin/sh\n")
        write_script(one / "kiv-\x1b]0;t\x07", "#!/bin/sh\n", mode=0o644)
        result = self.list_with(str(one))
        self.assertEqual(result.stdout.decode(), "The following KIV-compatible plugins are available:\n"
                         f"{one}/kiv-\\u{{1b}}[2J\n{one}/kiv-a\\nforged\n{one}/kiv-\\u{{202e}}notes.sh\n")
        self.assertEqual(result.stderr.decode(), f"warning: {one}/kiv-\\u{{1b}}]0;t\\u{{7}} is named like an KIV "
                         "plugin but is not executable\n")

    def test_listing_names_what_kiv_would_run(self):
        one, two = self.root / "one", self.root / "two"
        write_script(one / "kiv-which", "#!/bin/sh\necho \"$0\"\n", mode=0o600)
        write_script(two / "kiv-which", "#!/bin/sh\necho \"$0\"\n")
        path = f".:{one}:{two}"
        write_script(self.root / "kiv-which", "#!/bin/sh\necho relative\n")
        listed = self.list_with(path).stdout.decode().splitlines()[1:]
        ran = run_kiv(["which"], cwd=self.root, env=env_with(path)).stdout.decode().strip()
        self.assertEqual(listed, [ran])


if __name__ == "__main__":
    unittest.main()
