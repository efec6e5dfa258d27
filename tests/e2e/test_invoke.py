"""`kiv invoke`: help, parse errors, result documents and the trace store."""

import collections
import hashlib
import json
import os
import re
import unittest

import kivtest
from kivtest import TempDir, run_kiv

UUID_V7 = r"[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"
FOCUS_ABOUT = "Focus a target macOS text input through AX using its visible text."

REGISTRY_ORDER = [
    "display.capture", "display.list", "screen.captureRegion", "screen.findText", "screen.waitForText",
    "screen.clickText", "window.list", "window.capture", "window.findText", "window.waitForText",
    "window.clickText", "input.focusText", "input.axFocusText", "input.typeText", "input.pasteText",
    "input.key", "input.keys", "input.keyboard", "input.moveMouse", "input.clickPoint",
    "app.probePermissions", "app.activate", "overlay.outline", "overlay.cursor", "overlay.status",
    "overlay.captureFrame", "overlay.clickTarget", "mediaControl.nowPlaying", "mediaControl.play",
    "mediaControl.pause", "mediaControl.togglePlayPause", "mediaControl.next", "mediaControl.previous",
    "scan.frame", "scan.coverage",
]


def rerender(text):
    """The document as Python's JSON writer prints it with the same order."""
    data = json.loads(text, object_pairs_hook=collections.OrderedDict)
    return json.dumps(data, indent=2, ensure_ascii=False) + "\n"


class InvokeTest(unittest.TestCase):
    def setUp(self):
        self.tmp = TempDir()
        self.addCleanup(self.tmp.cleanup)
        (self.tmp / "home").mkdir()
        self.env = kivtest.base_env(home=self.tmp / "home")
        for name in ("NO_COLOR", "CLICOLOR_FORCE", "CLICOLOR", "CI", "KIV_ENDPOINT"):
            self.env.pop(name, None)
        self.work = self.tmp / "work"
        self.work.mkdir()

    def kiv(self, *args, env=None):
        return run_kiv(list(args), cwd=self.work, env=env or self.env)

    def records(self):
        path = self.work / ".kiv" / "store" / "records.jsonl"
        return path.read_text().splitlines()


class HelpTest(InvokeTest):
    def test_help_index_is_the_same_for_every_request(self):
        outputs = [self.kiv("invoke", *words) for words in ([], ["--help"], ["-h"], ["help"])]
        for result in outputs:
            self.assertEqual((result.returncode, result.stderr), (0, b""))
            self.assertEqual(result.stdout, outputs[0].stdout)
        text = outputs[0].stdout.decode()
        self.assertTrue(text.startswith(
            "Invoke typed computer-use operations through KIV's shared local and remote execution model.\n\n"))
        lines = text.split("Commands:\n", 1)[1].split("\n")
        ids = [line[2:32].rstrip() for line in lines[:35]]
        self.assertEqual(ids, REGISTRY_ORDER)
        for line in lines[:35]:
            self.assertNotEqual(line[32], " ", line)
            self.assertEqual(line[30:32], "  ", line)
        self.assertEqual(lines[35], "  help" + " " * 26 + "Print help for invoke or one command")
        self.assertIn("  input.focusText" + " " * 15 + FOCUS_ABOUT, lines)
        self.assertTrue(text.endswith(
            "  --wide               Include extra columns in human table output\n\n"
            "Use \"kiv invoke <COMMAND> --help\" for command-specific options.\n"))
        self.assertFalse((self.work / ".kiv").exists())

    def test_forbidden_command_help_hides_target(self):
        long = self.kiv("invoke", "display.list", "--help")
        short = self.kiv("invoke", "display.list", "-h")
        self.assertEqual((long.returncode, long.stderr), (0, b""))
        self.assertEqual(long.stdout, short.stdout)
        text = long.stdout.decode()
        self.assertIn("kiv invoke display.list", text)
        self.assertIn("Target forbidden; this command operates without target selection.", text)
        self.assertNotIn("--target", text)
        positions = [text.index(option) for option in
                     ("--dry-run", "--no-overlay", "--store-root", "--json", "--detail", "--wide", "--help")]
        self.assertEqual(positions, sorted(positions))

    def test_point_command_help_documents_target(self):
        result = self.kiv("invoke", "input.clickPoint", "--help")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        text = result.stdout.decode()
        self.assertIn("--target <TARGET>", text)
        self.assertIn("Optional app:<bundle-id>, window:<window-id>, or display:<display-id>; coordinate basis "
                      "defaults from target. Bare values select an application.", text)


class ParseErrorTest(InvokeTest):
    def test_unknown_commands(self):
        for word in ("Display.list", "display.lis", "--json"):
            args = ["invoke", word] + (["display.list"] if word == "--json" else [])
            result = self.kiv(*args)
            self.assertEqual(
                (result.returncode, result.stdout, result.stderr),
                (1, b"", f"error: unknown invoke command {word}; use `kiv invoke --help`\n".encode()))

    def test_usage_errors_name_the_command_once(self):
        cases = [
            (["invoke", "display.list", "help"], "display.list"),
            (["invoke", "display.list", "--title", "x"], "display.list"),
            (["invoke", "input.clickPoint", "10"], "input.clickPoint"),
            (["--device", "x", "invoke", "display.list", "--device", "y"], "display.list"),
        ]
        for args, command in cases:
            with self.subTest(args=args):
                stderr = kivtest.assert_fails(self, self.kiv(*args)).decode()
                self.assertIn(f"kiv invoke {command}", stderr)
                self.assertEqual(stderr.count("error:"), 1, stderr)
                self.assertFalse(stderr.startswith("error: error:"))

    def test_empty_target(self):
        result = self.kiv("invoke", "display.list", "--target", "")
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (1, b"", b"error: --target cannot be empty\n"))

    def test_parse_errors_create_no_store(self):
        for args in (["Display.list"], ["display.list", "--target", ""], ["display.list", "--title", "x"],
                     ["input.clickPoint", "10"]):
            self.kiv("invoke", *args)
        self.assertFalse((self.work / ".kiv").exists())

    def test_unopenable_store(self):
        blocker = self.tmp / "f"
        blocker.write_text("")
        result = self.kiv("invoke", "display.list", "--store-root", str(blocker))
        self.assertEqual(
            (result.returncode, result.stdout, result.stderr),
            (1, b"", f"error: failed to open tracing store {blocker}: tracing store failed: "
                     f"kiv.tracing.store.open_failed: failed to create folder {blocker}: "
                     f"a file that is not a folder is in the way\n".encode()))


class ResultDocumentTest(InvokeTest):
    def test_refused_target_prints_the_failed_document_and_records_one_event(self):
        result = self.kiv("invoke", "input.focusText", "hello", "--json")
        self.assertEqual((result.returncode, result.stderr), (1, b""))
        text = result.stdout.decode()
        match = re.match(r'\{\n  "run_id": "(' + UUID_V7 + r')",\n', text)
        self.assertIsNotNone(match, text)
        run_id = match.group(1)
        self.assertEqual(text, (
            "{\n"
            f'  "run_id": "{run_id}",\n'
            '  "status": "failed",\n'
            '  "command_id": "input.focusText",\n'
            '  "result": null,\n'
            '  "failure": "input.focusText requires --target app:",\n'
            '  "failure_details": {\n'
            '    "code": "invalid_target",\n'
            '    "message": "input.focusText requires --target app:"\n'
            "  }\n"
            "}\n"))
        self.assertEqual(rerender(text), text)

        lines = self.records()
        self.assertEqual(len(lines), 1)
        self.assertRegex(lines[0], (
            r'^\{"version":1,"record":\{"type":"event","run_id":"' + run_id +
            r'","span_id":null,"event_id":"[0-9a-f-]{36}","schema":\{"name":"kiv.frontend.lifecycle",'
            r'"version":1\},"occurred_at":\{"unix_seconds":[0-9]+,"nanoseconds":[0-9]+\},'
            r'"payload":\{"frontend":"cli"\}\}\}$'))
        artifacts = self.work / ".kiv" / "store" / "artifacts"
        self.assertTrue(artifacts.is_dir())
        self.assertEqual(os.listdir(artifacts), [])

        second = self.kiv("invoke", "input.focusText", "hello")
        self.assertEqual(second.returncode, 1)
        self.assertEqual(len(self.records()), 2)

    def test_human_form_to_a_pipe(self):
        result = self.kiv("invoke", "input.focusText", "hello")
        self.assertEqual((result.returncode, result.stderr), (1, b""))
        self.assertRegex(result.stdout.decode(), (
            r"^ERROR\. Run: " + UUID_V7 + r"\n\n● input\.focusText - " + re.escape(FOCUS_ABOUT) +
            r"\n  Failure: input\.focusText requires --target app:\n$"))

    def test_colours_follow_the_environment(self):
        cases = [
            ({"CLICOLOR_FORCE": "1"}, True),
            ({"NO_COLOR": "1", "CLICOLOR_FORCE": "1"}, False),
            ({"CLICOLOR": "0"}, False),
            ({}, False),
        ]
        for variables, styled in cases:
            with self.subTest(variables=variables):
                env = dict(self.env, **variables)
                out = self.kiv("invoke", "input.focusText", "hello", env=env).stdout.decode()
                if styled:
                    self.assertRegex(out, r"^ERROR\. \x1b\[90mRun\x1b\[0m: " + UUID_V7 + "\n")
                    self.assertIn("\n  \x1b[90mFailure\x1b[0m: input.focusText requires --target app:\n", out)
                else:
                    self.assertNotIn("\x1b", out)

    def test_target_policies_refuse_before_the_handler(self):
        cases = [
            (["display.list", "--target", "app:x"], "display.list forbids --target"),
            (["input.typeText", "hi", "--target", "display:1"],
             "input.typeText does not support display: targets; accepted target types: application, window"),
            (["window.capture", "--target", "window:5"],
             "window.capture does not support window: targets; accepted target types: application"),
            (["app.activate"], "app.activate requires --target app:"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = self.kiv("invoke", *args, "--json")
                self.assertEqual((result.returncode, result.stderr), (1, b""))
                document = json.loads(result.stdout)
                self.assertEqual(document["failure"], message)
                self.assertEqual(document["failure_details"], {"code": "invalid_target", "message": message})
                self.assertEqual(list(document), ["run_id", "status", "command_id", "result", "failure",
                                                  "failure_details"])

    def test_dry_run_of_a_non_keyboard_command_stays_local(self):
        env = dict(self.env, KIV_ENDPOINT="http://127.0.0.1:1")
        result = self.kiv("--device", "x", "invoke", "display.list", "--dry-run", "--json", env=env)
        self.assertEqual(result.stderr, b"")
        document = json.loads(result.stdout)
        self.assertEqual(document["command_id"], "display.list")
        self.assertEqual(len(self.records()), 1)

    def test_routed_invocation_opens_the_store_first(self):
        env = dict(self.env, KIV_DISCOVERY_FILE=str(self.tmp / "none"),
                   KIV_CONFIG_PROFILES_FILE=str(self.tmp / "none"))
        result = self.kiv("--device", "x", "invoke", "input.typeText", "hi", "--dry-run", env=env)
        kivtest.assert_fails(self, result)
        self.assertTrue((self.work / ".kiv" / "store" / "records.jsonl").exists())


class CaptureArtifactTest(InvokeTest):
    """Needs the display capture handler and a desktop."""

    def test_display_capture_records_a_png(self):
        import desktop
        try:
            d = desktop.Desktop(window_manager=False, compositor=False).start()
        except Exception as error:  # no Xvfb on this machine
            self.skipTest(f"no desktop: {error}")
        self.addCleanup(d.stop)
        result = run_kiv(["invoke", "display.capture", "--json"], cwd=self.work, env=d.env(self.env))
        document = json.loads(result.stdout)
        if document.get("failure_details", {}).get("code") == "unsupported":
            self.skipTest("display.capture is not built yet")
        self.assertEqual((result.returncode, document["status"]), (0, "completed"))
        artifact = document["artifacts"][0]
        self.assertEqual((artifact["purpose"], artifact["content_type"], artifact["file_extension"]),
                         ("kiv.driver.display_capture", "image/png", "png"))
        data = open(artifact["file_path"], "rb").read()
        self.assertEqual(hashlib.sha256(data).hexdigest(), artifact["sha256"])
        self.assertEqual(len(data), artifact["byte_length"])
        artifact_id = artifact["uri"].rsplit("/", 1)[1]
        self.assertEqual(os.path.realpath(artifact["file_path"]), os.path.realpath(
            self.work / ".kiv" / "store" / "artifacts" / document["run_id"] / f"{artifact_id}.png"))
        record = json.loads(self.records()[1])["record"]
        self.assertEqual(record["type"], "artifact")
        self.assertEqual(list(record["metadata"]), ["uri", "purpose", "content_type", "file_extension",
                                                    "byte_length", "sha256", "attributes"])


if __name__ == "__main__":
    unittest.main()
