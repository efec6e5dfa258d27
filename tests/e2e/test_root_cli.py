"""The kiv shell: version, help, usage errors, dispatch and the Runner marker."""

import os
import re
import shutil
import subprocess
import unittest
from pathlib import Path

from kivtest import TempDir, assert_fails, assert_ok, base_env, kiv_bin, run_kiv

ROOT_LONG_ABOUT = (b"KIV turns computer-use operations into command-like, inspectable, "
                   b"and recorded runs.")
EXAMPLES = [
    b"Examples:",
    b"  # Inspect available core invoke commands",
    b"  kiv invoke --help",
    b"",
    b"  # Diagnose local automation readiness",
    b"  kiv doctor",
    b"",
    b"  # Run an installed application plugin (kiv-<NAME> on PATH)",
    b"  kiv <NAME> --help",
    b"",
    b"Use `kiv plugin list` to inspect external commands visible on PATH.",
]
COMMAND_HELP = [
    (b"doctor", b"Inspect local automation permissions and environment readiness"),
    (b"invoke", b"Invoke one core computer-use capability and record its run"),
    (b"serve", b"Run the KIV daemon in the foreground"),
    (b"devices", b"Inspect Devices visible through an KIV daemon"),
    (b"runner", b"Create and inspect daemon-owned Runners"),
    (b"run", b"Create and inspect Run correlation scopes"),
    (b"mcp", b"Expose core KIV capabilities through MCP"),
    (b"plugin", b"Inspect external kiv-* command plugins visible on PATH"),
]
OPTION_HELP = [
    b"Increase connection and RPC diagnostics. Repeat for more detail",
    b"Select a Device by its human-facing name for this invocation",
    b"Select a Device by its stable ID for this invocation",
    b"Append this invocation to an existing Run",
]


def plain_env(**extra):
    env = base_env()
    env.update(extra)
    return env


class VersionAndHelp(unittest.TestCase):
    def test_version_flags(self):
        for flag in ("--version", "-V"):
            with self.subTest(flag=flag):
                self.assertEqual(assert_ok(self, run_kiv([flag])), b"kiv 0.0.16\n")

    def test_no_arguments_prints_the_long_help(self):
        out = assert_ok(self, run_kiv([]))
        self.assertEqual(out, assert_ok(self, run_kiv(["--help"])))
        self.assertIn(ROOT_LONG_ABOUT, out)
        lines = out.split(b"\n")
        start = lines.index(b"Examples:")
        self.assertEqual(lines[start:start + len(EXAMPLES)], EXAMPLES)

    def test_short_help_has_no_examples(self):
        out = assert_ok(self, run_kiv(["-h"]))
        self.assertIn(b"Invoke and inspect core computer-use capabilities", out)
        self.assertNotIn(b"Examples:", out)
        self.assertNotIn(ROOT_LONG_ABOUT, out)

    def test_long_help_lists_commands_in_order_with_their_texts(self):
        out = assert_ok(self, run_kiv(["--help"]))
        commands = out.split(b"Commands:\n", 1)[1].split(b"\n\n", 1)[0].split(b"\n")
        listed = [line.split()[0] for line in commands if line.strip()]
        self.assertEqual(listed[:8], [name for name, _ in COMMAND_HELP])
        for (name, text), line in zip(COMMAND_HELP, commands):
            with self.subTest(command=name):
                self.assertIn(text, line)
        self.assertIn(b"runners", commands[4])
        for text in OPTION_HELP:
            self.assertIn(text, out)
        self.assertEqual(out.count(b"api-server"), 0)
        self.assertEqual(out.count(b"xtask"), 0)

    def test_devices_long_help(self):
        out = assert_ok(self, run_kiv(["devices", "--help"]))
        self.assertIn(
            b"Devices are KIV execution targets exposed by a daemon. A local daemon publishes this "
            b"machine as a Device; pairing adds another daemon as a remotely selectable Device.\n\n"
            b"`kiv devices list` combines the local daemon with saved paired profiles and reports "
            b"whether each target is online.", out)
        self.assertIn(b"  kiv --device <NAME> invoke display.list", out)

    def test_family_help_pages(self):
        cases = [
            (["doctor", "--help"], [b"--json", b"Render the permission report as JSON",
                                    b"  kiv doctor --json"]),
            (["runners", "stop", "-h"], [b"<RUNNER_ID>", b"--timeout <SECONDS>", b"--force"]),
            (["run", "--help"], [b"create", b"list", b"[aliases: ls]", b"get", b"stop"]),
            (["devices", "pair", "--help"], [b"Pairing is a two-machine enrollment flow.",
                                             b"--endpoint <URI>", b"create-token", b"connect"]),
            (["devices", "pair", "connect", "-h"], [b"--token <TOKEN>", b"--label <LABEL>",
                                                    b"Human-readable label; never used as identity"]),
            (["devices", "profiles", "create", "-h"], [b"--device-credential <DEVICE_CREDENTIAL>",
                                                       b"Opaque credential saved by `kiv devices pair connect`"]),
            (["api-server", "serve", "--help"], [b"[default: 9847]", b"  kiv api-server serve --unix-socket .kiv/kiv.sock"]),
            (["serve", "--help"], [b"--listen <URI>", b"--runner-provider <PATH>"]),
            (["mcp", "serve", "--help"], [b"Serve MCP over standard input and output"]),
            (["plugin", "--help"], [b"List external kiv-* executables visible on PATH"]),
            (["help", "devices"], [b"Devices are KIV execution targets"]),
        ]
        for args, needles in cases:
            with self.subTest(args=args):
                out = assert_ok(self, run_kiv(args))
                for needle in needles:
                    self.assertIn(needle, out)

    def test_devices_list_alias_is_hidden(self):
        out = assert_ok(self, run_kiv(["devices", "--help"]))
        self.assertNotIn(b"ls", out.split(b"Commands:", 1)[1].split(b"Options:", 1)[0])


class UsageErrors(unittest.TestCase):
    def test_families_without_a_subcommand_show_their_short_help(self):
        for family in ("devices", "run", "runner", "runners", "mcp", "plugin", "api-server"):
            with self.subTest(family=family):
                err = assert_fails(self, run_kiv([family]))
                name = "runner" if family == "runners" else family
                short_help = assert_ok(self, run_kiv([name, "-h"]))
                self.assertEqual(err, b"error: " + short_help)

    def test_usage_errors_print_error_once(self):
        cases = [
            ["--bogus"],
            ["devices", "list", "--device", "x"],
            ["--xtask", "nope"],
            ["run", "stop", "abc", "--outcome", "Canceled"],
            ["runner", "stop", "abc", "--timeout", "5", "--force"],
            ["api-server", "serve", "--unix-socket", "s", "--port", "9847"],
            ["api-server", "serve", "--pairing-store", "p"],
            ["serve", "--daemon-idle-timeout", "0"],
            ["devices", "get"],
        ]
        for args in cases:
            with self.subTest(args=args):
                err = assert_fails(self, run_kiv(args))
                self.assertEqual(err.count(b"error:"), 1)
                self.assertIn(b"\nUsage: kiv", err)
                self.assertIn(b"--help", err)
                self.assertTrue(err.endswith(b"\n"))

    def test_root_selection_before_the_command_parses(self):
        # No daemon and no profiles: the selection filters an empty listing.
        with TempDir() as tmp:
            env = base_env(home=tmp.path)
            env.update(KIV_DISCOVERY_FILE=str(tmp.path / "none.json"),
                       KIV_CONFIG_PROFILES_FILE=str(tmp.path / "profiles.json"))
            env.pop("KIV_ENDPOINT", None)
            result = run_kiv(["--device", "x", "devices", "list"], env=env)
            assert_ok(self, result)
            self.assertEqual(result.stdout, b"DEVICE ID  NAME  PLATFORM  LOCAL  STATUS  PROFILE\n(no devices)\n")
            listed = run_kiv(["devices", "ls", "--json"], env=env)
            assert_ok(self, listed)
            self.assertEqual(listed.stdout, b"[]\n")


class Dispatch(unittest.TestCase):
    def test_xtask_runs_instead_of_the_command(self):
        # Outside the repository: the output folders appear, then the first
        # target's missing declarations end the task; `doctor` never runs.
        with TempDir() as tmp:
            err = assert_fails(self, run_kiv(["--xtask", "generate-native-bridge", "doctor"], cwd=tmp.path))
            decl = tmp.path / "components/kiv-driver-macos/src/native/binding.bridge"
            self.assertTrue(err.startswith(b"error: failed to read bridge declarations " + bytes(decl)), err)
            self.assertTrue((tmp.path / "components/kiv-driver-macos/native/KivMacosNative/Generated").is_dir())

    def test_xtask_regenerates_both_bridges_like_the_tree_holds_them(self):
        # In a copy of the two declarations files the task writes what the
        # tree holds, the overlay bridge's header last; a second run
        # rewrites the same content.
        repo = Path(__file__).resolve().parents[2]
        bridges = [("components/kiv-driver-macos/src/native/binding.bridge",
                    "components/kiv-driver-macos/native/KivMacosNative/Generated"),
                   ("components/kiv-driver-overlay-macos/src/native/binding.bridge",
                    "components/kiv-driver-overlay-macos/native/KivMacosOverlayNative/Generated")]

        def files_under(root):
            return {str(p.relative_to(root)): p.read_bytes() for p in sorted(root.rglob("*")) if p.is_file()}

        with TempDir() as tmp:
            for decl, _ in bridges:
                (tmp.path / decl).parent.mkdir(parents=True)
                shutil.copy(repo / decl, tmp.path / decl)
            for _ in range(2):
                out = assert_ok(self, run_kiv(["--xtask", "generate-native-bridge"], cwd=tmp.path))
                headers = [tmp.path / generated / "native-bridging-header.h" for _, generated in bridges]
                self.assertEqual(out, b"generated native bridge files for IDE indexing\n"
                                 + b"".join(b"output: " + bytes(h) + b"\n" for h in headers))
                for _, generated in bridges:
                    written = files_under(tmp.path / generated)
                    self.assertEqual(len(written), 5, sorted(written))
                    self.assertEqual(written, files_under(repo / generated), generated)

    def test_root_flags_without_a_command_print_the_help(self):
        help_text = assert_ok(self, run_kiv([]))
        for args in (["-v"], ["--device", "lab"], ["--run", "r", "-vv"]):
            with self.subTest(args=args):
                result = run_kiv(args, env=plain_env(NO_COLOR="1"))
                self.assertEqual((result.returncode, result.stdout), (0, help_text))


class RunnerMarker(unittest.TestCase):
    def test_invalid_marker_uses(self):
        for args in (["__kiv-internal-runner"],
                     ["__kiv-internal-runner", "local-driver", "-v"],
                     ["__kiv-internal-runner", "other"],
                     ["__kiv-internal-runner", "--help"]):
            with self.subTest(args=args):
                result = run_kiv(args)
                self.assertEqual((result.returncode, result.stdout, result.stderr),
                                 (2, b"", b"invalid internal KIV Runner invocation\n"))

    def test_the_local_driver_role_wants_its_inherited_descriptor(self):
        # The role itself is tested in test_runner_child*.py.
        env = base_env()
        env.pop("KIV_RUNNER_IPC_FD", None)
        result = run_kiv(["__kiv-internal-runner", "local-driver"], env=env)
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (1, b"", b"KIV local driver Runner failed: KIV_RUNNER_IPC_FD is required\n"))

    def test_marker_after_another_argument_is_ordinary_input(self):
        result = run_kiv(["-v", "__kiv-internal-runner", "local-driver"], env=plain_env(PATH="/usr/bin"))
        self.assertEqual(result.returncode, 1)
        self.assertTrue(result.stderr.endswith(
            b'error: unknown command "__kiv-internal-runner"; no "kiv-__kiv-internal-runner" '
            b'executable was found on PATH\n'), result.stderr)

    def test_non_utf8_first_argument_never_matches(self):
        result = run_kiv([b"__kiv-internal-runner\xff"], env=plain_env(PATH="/usr/bin"))
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"unknown command", result.stderr)


class Diagnostics(unittest.TestCase):
    def test_nothing_on_stderr_without_verbose(self):
        with TempDir() as tmp:
            for args in (["--version"], ["--help"], [], ["plugin", "list"]):
                with self.subTest(args=args):
                    result = run_kiv(args, env=plain_env(PATH=str(tmp.path)))
                    self.assertEqual((result.returncode, result.stderr), (0, b""))

    def test_verbose_writes_timestamped_lines(self):
        with TempDir() as tmp:
            result = run_kiv(["plugin", "list", "-vv"], env=plain_env(PATH=str(tmp.path), NO_COLOR="1"))
            self.assertEqual(result.returncode, 0)
            lines = result.stderr.decode().splitlines()
            self.assertTrue(lines)
            for line in lines:
                self.assertRegex(line, r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d+Z +(INFO|DEBUG) ")
            self.assertNotIn("\x1b[", result.stderr.decode())
            # Colour only on a terminal: not into a file or a pipe.
            plain = run_kiv(["plugin", "list", "-vv"], env=plain_env(PATH=str(tmp.path), NO_COLOR=""))
            self.assertNotIn(b"\x1b[", plain.stderr)
            self.assertIn(b"DEBUG", plain.stderr)
            self.assertIn(b"\x1b[", stderr_on_terminal(["plugin", "list", "-vv"], plain_env(PATH=str(tmp.path))))
            info_only = run_kiv(["plugin", "list", "-v"], env=plain_env(PATH=str(tmp.path), NO_COLOR="1"))
            self.assertNotIn(b"DEBUG", info_only.stderr)


def stderr_on_terminal(args, env):
    """What kiv writes to standard error when that is a terminal."""
    leader, follower = os.openpty()
    try:
        proc = subprocess.Popen([kiv_bin(), *args], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=follower, env=env)
        os.close(follower)
        follower = -1
        written = b""
        while True:
            try:
                chunk = os.read(leader, 65536)
            except OSError:  # the terminal's other side closed
                break
            if not chunk:
                break
            written += chunk
        proc.wait(timeout=60)
        return written
    finally:
        os.close(leader)
        if follower >= 0:
            os.close(follower)


class MissingWorkingDirectory(unittest.TestCase):
    def run_in_deleted_directory(self, args):
        with TempDir() as tmp:
            gone = tmp / "g"
            gone.mkdir()
            script = 'cd "$1" && rmdir "$1" && shift && exec "$@"'
            return subprocess.run(["/bin/sh", "-c", script, "sh", str(gone), kiv_bin(), *args],
                                  capture_output=True, env=plain_env(NO_COLOR="1"), timeout=60)

    def test_help_still_works(self):
        result = self.run_in_deleted_directory([])
        self.assertEqual(result.returncode, 0)
        self.assertIn(ROOT_LONG_ABOUT, result.stdout)
        result = self.run_in_deleted_directory(["--version"])
        self.assertEqual((result.returncode, result.stdout), (0, b"kiv 0.0.16\n"))

    def test_parsed_lines_need_the_directory(self):
        for args in (["-v"], ["doctor"], ["plugin", "list"], ["nosuch"]):
            with self.subTest(args=args):
                result = self.run_in_deleted_directory(args)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, b"")
                last = result.stderr.splitlines()[-1]
                self.assertTrue(last.startswith(b"error: failed to resolve current directory: "), last)


class BadInput(unittest.TestCase):
    def test_odd_arguments_never_crash(self):
        long_word = "x" * 100_000  # one argument may hold at most 128 KiB
        cases = [
            [b"\xff\xfe"],
            [""],
            ["", ""],
            ["--device", b"\xff"],
            ["devices", "get", b"\xc3\x28"],
            ["devices", b"\xff"],
            ["--" + long_word],
            [long_word],
            ["devices", "get", long_word],
            ["run", "stop", "a", "--outcome", long_word],
            ["-" + "v" * 100_000, "--version"],
            ["invoke", b"\xff", ""],
            ["--device", ""],
        ]
        for args in cases:
            with self.subTest(args=[a[:20] for a in args]):
                result = run_kiv(args, env=plain_env(PATH="/nonexistent"))
                self.assertIn(result.returncode, (0, 1), result.stderr[-300:])
                if result.returncode == 1:
                    self.assertTrue(result.stderr.startswith(b"error: ") or b"\nerror: " in result.stderr,
                                    result.stderr[:300])
                    self.assertEqual(result.stdout, b"")


if __name__ == "__main__":
    unittest.main()
