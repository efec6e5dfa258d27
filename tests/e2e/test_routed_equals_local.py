"""A routed command prints and records what the same command prints and
records in-process: each command runs `kiv --run RID invoke ... --json` and
`kiv invoke ... --json` (then both without --json) in fresh folders on the
same desktop state, against a real daemon on a private 1280x800 desktop
with openbox, xcompmgr and a white root, sharing a private session bus.
Only the differences the routed road states are allowed. The display,
screen, window and scan commands are checked here; the input side in
test_routed_input_equals_local.py."""

import json
import re
import subprocess
import unittest

from kivtest import kiv_bin, wait_until
from test_routed_screen import dialog_args, start_daemon, stop_daemon
from test_scan_commands import FRAME_MANIFEST, frame_entry, make_png, observations, write_json

# Run and artifact IDs inside JSON artifacts.
UUID = re.compile(rb"[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")
COMPARED = ("status", "command_id", "result", "failure", "failure_details")
ACTION = "kiv.driver.input_action_result"


def unmarked(result, renewed):
    """The result without the process and the X window ID of a dialog
    started afresh for each road: the server hands a new client the ID range
    of a gone one only when no other client took it in between."""
    if renewed and isinstance(result, dict) and isinstance(result.get("window"), dict):
        result = dict(result, window={k: v for k, v in result["window"].items() if k not in ("process_id", "reference")})
    return result


class Ran:
    def __init__(self, document, human, artifacts, folder, witnessed):
        self.document = document
        self.witnessed = witnessed
        self.human = human
        self.artifacts = artifacts
        self.folder = folder


class RoutedComparison(unittest.TestCase):
    """The daemon, its Run and the comparison of the two roads; the checks
    are in the subclasses."""

    @classmethod
    def setUpClass(cls):
        start_daemon(cls, bus=True)
        cls.env = cls.desktop.env(cls.env)

    @classmethod
    def tearDownClass(cls):
        stop_daemon(cls)

    def folder(self):
        type(self).folders += 1
        path = self.root / f"w{self.folders}"
        path.mkdir()
        return path

    def invoke(self, routed, words, json_form=True, watch=None):
        """One road in a fresh folder; with `watch`, whether that probe held
        at some point while the command ran."""
        folder = self.folder()
        prefix = ["--run", self.run_id] if routed else []
        proc = subprocess.Popen([kiv_bin(), *prefix, "invoke", *words, *(["--json"] if json_form else [])],
                                cwd=folder, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                stdin=subprocess.DEVNULL)
        seen = False
        try:
            while watch and not seen and proc.poll() is None:
                seen = bool(watch())
            out, err = proc.communicate(timeout=120)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertIn(proc.returncode, (0, 1), err)
        self.assertEqual(err, b"")
        if watch:
            self.assertTrue(seen, (routed, words))
        return out.decode(), self.artifacts(folder), folder

    def artifacts(self, folder):
        path = folder / ".kiv/store/records.jsonl"
        if not path.exists():
            return []
        records = [json.loads(line)["record"] for line in path.read_text().splitlines()]
        found = []
        for record in records:
            if record.get("type") != "artifact":
                continue
            metadata = record["metadata"]
            artifact_id = metadata["uri"].rsplit("/", 1)[1]
            (file,) = (folder / ".kiv/store/artifacts").glob(f"*/{artifact_id}.{metadata['file_extension']}")
            found.append((metadata["purpose"], metadata["content_type"], metadata["file_extension"], file))
        return found

    def run_both(self, words, before=None, after=None, watch=None):
        """Both roads, the JSON form then the human one, each after `before`
        (which puts the desktop back in its state); `after` reads the
        effect of each from a witness."""
        ran = {}
        for routed in (True, False):
            witnessed = []
            if before:
                before()
            text, artifacts, folder = self.invoke(routed, words, watch=watch)
            if after:
                witnessed.append(after())
            if before:
                before()
            human, _, _ = self.invoke(routed, words, json_form=False, watch=watch)
            if after:
                witnessed.append(after())
            ran[routed] = Ran(json.loads(text), human, artifacts, folder, witnessed)
        return ran[True], ran[False]

    def human_lines(self, text, renewed=False):
        """The report after the first line, without the in-process Overlay
        row, artifact locations replaced by their purpose alone (and the
        window ID of a renewed dialog left out)."""
        lines = text.splitlines()[1:]
        kept = []
        in_artifacts = False
        for line in lines:
            if line.strip() == "Artifacts":
                in_artifacts = True
            if line.strip().startswith("Overlay:"):
                continue
            if renewed and line.strip().startswith("Window ID:"):
                continue
            if in_artifacts and ":" in line:
                line = line.split(":", 1)[0]
            kept.append(line.rstrip())
        return kept

    def assert_same(self, words, before=None, routed_only=(), local_only=(), after=None, watch=None, renewed=None,
                    wrapped=None):
        """Equal documents, human lines and artifacts on both roads, and
        the same effect on each witness reading (returned per road). With
        `wrapped`, the routed failure is the in-process one as the Runner's
        status, after that text."""
        routed, local = self.run_both(words, before, after, watch)
        renewed = before is not None if renewed is None else renewed
        if wrapped:
            self.unwrap(routed, wrapped, local.document["failure"])
        for key in COMPARED:
            self.assertEqual(unmarked(routed.document.get(key), renewed), unmarked(local.document.get(key), renewed),
                             (words, key))
        self.assertEqual(routed.document["run_id"].replace("-", ""), self.run_id)
        self.assertEqual(self.human_lines(routed.human, renewed), self.human_lines(local.human, renewed), words)
        self.assertEqual(routed.witnessed, local.witnessed, words)
        kept_routed = [a for a in routed.artifacts if a[0] not in routed_only]
        kept_local = [a for a in local.artifacts if a[0] not in local_only]
        self.assertEqual([a[:3] for a in kept_routed], [a[:3] for a in kept_local], words)
        for ours, theirs in zip(kept_routed, kept_local):
            if ours[2] == "png":
                compared = subprocess.run(["compare", "-metric", "AE", str(ours[3]), str(theirs[3]), "null:"],
                                          capture_output=True, text=True, timeout=60)
                self.assertEqual(compared.stderr.strip(), "0", (words, ours[0]))
            else:
                self.assertEqual(UUID.sub(b"ID", ours[3].read_bytes()), UUID.sub(b"ID", theirs[3].read_bytes()),
                                 (words, ours[0]))
        for purpose in routed_only:
            self.assertIn(purpose, [a[0] for a in routed.artifacts], words)
            self.assertNotIn(purpose, [a[0] for a in local.artifacts], words)
        for purpose in local_only:
            self.assertIn(purpose, [a[0] for a in local.artifacts], words)
            self.assertNotIn(purpose, [a[0] for a in routed.artifacts], words)
        return routed, local

    def unwrap(self, ran, prefix, expected):
        """A routed failure that names the failed call and renders the
        Runner's status ("<prefix>code: '<description>', message: <quoted
        text>") is given the quoted text alone wherever it appears."""
        failure = ran.document["failure"]
        found = re.fullmatch(r"(.*?)code: '[^']*', message: (\".*\")", failure, re.DOTALL)
        self.assertIsNotNone(found, failure)
        self.assertEqual(found.group(1), prefix)
        inner = json.loads(found.group(2))
        self.assertEqual(inner, expected)
        ran.document["failure"] = inner
        ran.document["failure_details"]["message"] = inner
        ran.human = ran.human.replace(failure, inner)

    def dialog(self):
        """A fresh xmessage, painted and read."""
        title = "Routed dialog"  # the same title bar on every capture
        dialog = self.desktop.spawn(title, dialog_args(title), env=dict(self.desktop.env(), LC_ALL="C"))
        self.addCleanup(lambda: dialog.poll() is None and (dialog.kill(), dialog.wait()))
        self.desktop.wait_for_window(title)

        def read():
            text, _, _ = self.invoke(False, ["screen.findText", "HELLO", "--no-overlay"])
            return len(json.loads(text).get("result", {}).get("matches", [])) == 1

        wait_until(read, "the dialog's text on the screen")
        return dialog

    def park(self):
        self.desktop.run(["xdotool", "mousemove", "3", "790"], check=True)



class RoutedEqualsLocal(RoutedComparison):
    def test_display_and_screen_commands(self):
        self.dialog()
        self.park()
        for words in (["display.list"], ["display.capture", "--no-overlay"],
                      ["screen.captureRegion", "--x", "0", "--y", "0", "--width", "200", "--height", "100", "--no-overlay"],
                      ["screen.findText", "HELLO", "--no-overlay"], ["screen.waitForText", "HELLO", "--no-overlay"],
                      ["screen.captureRegion", "--x", "0", "--y", "0", "--width", "0", "--height", "10"]):
            with self.subTest(words=words):
                self.assert_same(words)

    def test_window_commands(self):
        self.dialog()
        self.park()
        for words in (["window.list"], ["window.capture", "--target", "Xmessage", "--no-overlay"],
                      ["window.findText", "HELLO", "--target", "Xmessage", "--no-overlay"],
                      ["window.waitForText", "HELLO", "--target", "Xmessage", "--no-overlay"]):
            with self.subTest(words=words):
                self.assert_same(words)

    def test_text_clicks(self):
        dialogs = []

        def fresh():
            for old in dialogs:
                old.wait(timeout=60)
            self.park()
            dialogs.append(self.dialog())

        routed, local = self.assert_same(["screen.clickText", "Continue", "--no-overlay"], before=fresh,
                                         local_only=(ACTION,))
        routed, local = self.assert_same(["window.clickText", "Continue", "--target", "Xmessage", "--no-overlay"],
                                         before=fresh, routed_only=(ACTION,))
        for dialog in dialogs:
            self.assertEqual(dialog.wait(timeout=60), 101)

    def test_scan_frame(self):
        frame = self.root / "fx"
        write_json(frame / "manifest.json", FRAME_MANIFEST)
        make_png(frame / "frame-a.png")
        self.assert_same(["scan.frame", "--fixture-dir", str(frame)])
        self.assert_same(["scan.frame", "--fixture-dir", str(self.root / "nowhere")])

    def test_scan_coverage(self):
        fixtures = self.root / "cov"
        for frame_id, index in (("f1", 0), ("f2", 1)):
            make_png(fixtures / "frames/login" / f"{frame_id}.png", "64x48")
        write_json(fixtures / "frames/login/manifest.json",
                   {"scenario": "login", "frames": [frame_entry("f1", 0), frame_entry("f2", 1)]})
        write_json(fixtures / "coverage/login-basic/manifest.json",
                   {"scenario": "login-basic", "frame_fixture": "frames/login",
                    "observations_by_frame": observations([("o1", "Submit"), ("o2", "Cancel")], [("p1", "Submit")])})
        self.assert_same(["scan.coverage", "--fixture-dir", str(fixtures / "coverage/login-basic")])
        self.assert_same(["scan.coverage", "--fixture-dir", str(self.root / "nowhere")])


if __name__ == "__main__":
    unittest.main()
