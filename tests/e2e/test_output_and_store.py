"""The command line under hostile conditions: closed standard descriptors,
output that cannot be written, torn record lines, an empty store root, and
small parser faults."""

import json
import os
import subprocess
import unittest
from pathlib import Path

import kivtest
from kivtest import TempDir, kiv_bin
from tmpfs import fill, small_tmpfs


def record_lines(store):
    """The lines of the store's records.jsonl, each with its parsed object or
    None when the line does not parse (a reader skips those)."""
    text = (Path(store) / "records.jsonl").read_bytes().decode("utf-8", "replace")
    parsed = []
    for line in text.split("\n")[:-1] if text.endswith("\n") else text.split("\n"):
        try:
            parsed.append((line, json.loads(line)))
        except ValueError:
            parsed.append((line, None))
    return parsed


def lifecycle_runs(store):
    """The run ids of the lifecycle events in the store, in order."""
    runs = []
    for _, value in record_lines(store):
        if value is None:
            continue
        record = value.get("record", {})
        if record.get("type") == "event" and record["schema"]["name"] == "kiv.frontend.lifecycle":
            runs.append(record["run_id"])
    return runs


class HardeningTest(unittest.TestCase):
    def setUp(self):
        self.tmp = TempDir()
        self.addCleanup(self.tmp.cleanup)
        (self.tmp / "home").mkdir()
        self.env = kivtest.base_env(home=self.tmp / "home")
        for name in ("NO_COLOR", "CLICOLOR_FORCE", "CLICOLOR", "CI", "KIV_ENDPOINT"):
            self.env.pop(name, None)
        self.work = self.tmp / "work"
        self.work.mkdir()

    def run_shell(self, script, **kwargs):
        """Runs a POSIX shell script with $KIV set; returns the CompletedProcess."""
        env = dict(self.env, KIV=kiv_bin())
        env.update(kwargs.pop("env", {}))
        return subprocess.run(["/bin/sh", "-c", script], cwd=self.work, env=env, capture_output=True,
                              timeout=60, **kwargs)


class StandardDescriptorsTest(HardeningTest):
    def test_closed_descriptors_keep_the_result_out_of_the_store(self):
        store = self.tmp / "s"
        cases = [("stdin and stdout", "<&- >&-"), ("stdout only", ">&-"), ("all three", "<&- >&- 2>&-")]
        for name, redirections in cases:
            with self.subTest(name):
                done = self.run_shell(
                    f'"$KIV" invoke display.list --dry-run --json --store-root "$STORE" {redirections}; echo $?',
                    env={"STORE": str(store)})
                self.assertEqual(done.stdout, b"0\n", done.stderr)
                lines = record_lines(store)
                self.assertTrue(lines)
                for line, value in lines:
                    self.assertIsNotNone(value, line)
                    self.assertEqual(list(value), ["version", "record"], line)
        self.assertEqual(len(lifecycle_runs(store)), len(cases))

    def test_closed_descriptors_under_doctor_and_plugin_list(self):
        for command in ("doctor --json", "doctor", "plugin list"):
            with self.subTest(command):
                done = self.run_shell(f'"$KIV" {command} <&- >&-; echo $?')
                self.assertIn(done.stdout, (b"0\n", b"1\n"), done.stderr)
                self.assertEqual(list(self.work.iterdir()), [])


class OutputErrorsTest(HardeningTest):
    def test_output_to_a_full_device_fails(self):
        cases = [
            (["doctor"], b"error: failed to write doctor output: "),
            (["doctor", "--json"], b"error: failed to write doctor output: "),
            (["plugin", "list"], b"error: failed to write plugin list: "),
            (["invoke", "display.list", "--dry-run", "--json"], b"error: failed to write invoke output: "),
            (["invoke", "display.list", "--dry-run"], b"error: failed to write invoke output: "),
            ([], b"error: failed to write help: "),
            (["--help"], b"error: failed to write help: "),
            (["-h"], b"error: failed to write help: "),
            (["--version"], b"error: failed to write version: "),
            (["help", "help"], b"error: failed to write help: "),
            (["doctor", "--help"], b"error: failed to write help: "),
            (["invoke", "--help"], b"error: failed to write help: "),
            (["invoke", "display.list", "--help"], b"error: failed to write help: "),
        ]
        for args, prefix in cases:
            with self.subTest(args=args), open("/dev/full", "wb") as full:
                done = subprocess.run([kiv_bin(), *args], cwd=self.work, env=self.env, stdout=full,
                                      stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=60)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertTrue(done.stderr.startswith(prefix), done.stderr)
                self.assertIn(b"No space left on device", done.stderr)

    def test_a_closed_pipe_is_an_error_not_a_signal(self):
        for args in (["invoke", "display.list", "--dry-run"], ["invoke", "display.list", "--dry-run", "--json"],
                     ["doctor", "--json"], ["--help"], ["--version"], ["help", "help"], ["invoke", "--help"],
                     ["invoke", "display.list", "--help"]):
            with self.subTest(args=args):
                read_end, write_end = os.pipe()
                os.close(read_end)
                try:
                    done = subprocess.run([kiv_bin(), *args], cwd=self.work, env=self.env, stdout=write_end,
                                          stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=60)
                finally:
                    os.close(write_end)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertTrue(done.stderr.startswith(b"error: failed to write "), done.stderr)
                self.assertIn(b"Broken pipe", done.stderr)

    def test_a_pipeline_with_pipefail_reports_the_broken_pipe(self):
        # `true` may or may not have gone when kiv writes: either the write
        # fits the pipe (exit 0) or it fails cleanly (exit 1), never signal 13.
        done = subprocess.run(["/bin/bash", "-o", "pipefail", "-c", '"$KIV" invoke display.list --dry-run | true'],
                              cwd=self.work, env=dict(self.env, KIV=kiv_bin()), capture_output=True, timeout=60)
        self.assertIn(done.returncode, (0, 1), done.stderr)
        if done.returncode == 1:
            self.assertIn(b"failed to write invoke output: Broken pipe", done.stderr)

    def test_a_plugin_gets_the_default_broken_pipe_signal(self):
        bin_dir = self.tmp / "bin"
        bin_dir.mkdir()
        plugin = bin_dir / "kiv-x"
        plugin.write_text("#!/bin/sh\nyes | head -1\n")
        plugin.chmod(0o755)
        env = dict(self.env, PATH=f"{bin_dir}:{self.env['PATH']}")
        done = kivtest.run_kiv(["x"], cwd=self.work, env=env)
        # Under an inherited ignored SIGPIPE `yes` would report a write error.
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"y\n", b""))


class TornRecordsTest(HardeningTest):
    def kiv_dry_run(self, store):
        done = kivtest.run_kiv(["invoke", "display.list", "--dry-run", "--json", "--store-root", str(store)],
                               cwd=self.work, env=self.env)
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        return json.loads(done.stdout)["run_id"]

    def assert_torn_line_kept_alone(self, store, torn_count=1):
        lines = record_lines(store)
        bad = [line for line, value in lines if value is None]
        self.assertEqual(len(bad), torn_count, bad)

    def test_a_planted_line_without_its_line_feed(self):
        store = self.tmp / "s"
        first = self.kiv_dry_run(store)
        with open(store / "records.jsonl", "ab") as records:
            records.write(b'{"version":1,"record":{"type":"ev')
        second = self.kiv_dry_run(store)
        third = self.kiv_dry_run(store)
        self.assert_torn_line_kept_alone(store)
        self.assertEqual(lifecycle_runs(store), [first, second, third])
        self.assertTrue((store / "records.jsonl").read_bytes().endswith(b"\n"))

    def test_a_line_cut_by_a_full_disk(self):
        mount_point = small_tmpfs(self)
        store = mount_point / "s"
        self.kiv_dry_run(store)
        # A padding line leaves 20 bytes free in the records file's last page.
        records = store / "records.jsonl"
        used = records.stat().st_size
        pad = 4096 - 20 - used % 4096
        if pad < 12:
            pad += 4096
        with open(records, "ab") as out:
            out.write(b'{"pad":"' + b"x" * (pad - 11) + b'"}\n')
        self.assertEqual(records.stat().st_size % 4096, 4096 - 20)
        # Fill every free page: the next record fills what is left of the
        # records file's last page and is cut there.
        filler = mount_point / "filler"
        fill(filler)
        cut = kivtest.run_kiv(["invoke", "display.list", "--dry-run", "--json", "--store-root", str(store)],
                              cwd=self.work, env=self.env)
        self.assertIn(b"invoke recording failure", cut.stderr)
        filler.unlink()
        last = self.kiv_dry_run(store)
        lines = record_lines(store)
        bad = [line for line, value in lines if value is None]
        self.assertEqual(len(bad), 1, bad)
        self.assertEqual(len(bad[0]), 20)
        self.assertIsNotNone(lines[-1][1])
        self.assertEqual(lifecycle_runs(store)[-1], last)


class StoreRootTest(HardeningTest):
    def test_an_empty_store_root_is_refused(self):
        for args in (["--store-root", ""], ["--store-root="]):
            with self.subTest(args=args):
                done = kivtest.run_kiv(["invoke", "display.list", "--dry-run", *args], cwd=self.work, env=self.env)
                self.assertEqual((done.returncode, done.stdout, done.stderr),
                                 (1, b"", b"error: --store-root cannot be empty\n"))
                self.assertEqual(list(self.work.iterdir()), [])


class ParserTest(HardeningTest):
    def test_help_help(self):
        done = kivtest.run_kiv(["help", "help"], cwd=self.work, env=self.env)
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        self.assertTrue(done.stdout.startswith(b"Print this message or the help of the given subcommand(s)\n"),
                        done.stdout)
        self.assertIn(b"Usage: kiv help [COMMAND]...", done.stdout)

    def test_non_finite_numbers_after_an_option(self):
        for x in ("-inf", "-nan", "-Infinity", "inf"):
            with self.subTest(x=x):
                done = kivtest.run_kiv(["invoke", "screen.captureRegion", "--x", x, "--y", "0", "--width", "10",
                                        "--height", "10", "--dry-run", "--json", "--store-root",
                                        str(self.tmp / "s")], cwd=self.work, env=self.env)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertEqual(json.loads(done.stdout)["failure"],
                                 "screen.captureRegion requires finite --x and --y")
        done = kivtest.run_kiv(["invoke", "screen.captureRegion", "--x", "0", "--y", "0", "--width", "-nan",
                                "--height", "10", "--dry-run", "--json", "--store-root", str(self.tmp / "s")],
                               cwd=self.work, env=self.env)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertEqual(json.loads(done.stdout)["failure"],
                         "screen.captureRegion requires --width and --height greater than zero")


if __name__ == "__main__":
    unittest.main()
