"""Clipboard snapshots through the native bridge, run from a shell with the
test-only kiv-native-probe, with xclip as the witness: contents set by a
process stay pasteable after it has exited, and a bad snapshot leaves the
clipboard as it was."""

import base64
import json
import subprocess
import unittest

import kivtest
from desktop import Desktop
from native_probe import probe_path


def payload_of(document):
    return base64.b64encode(json.dumps(document, separators=(",", ":")).encode()).decode()


@unittest.skipUnless(probe_path(), "kiv-native-probe is not built")
class ClipboardTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop(window_manager=False, compositor=False).start()

    @classmethod
    def tearDownClass(cls):
        cls.desktop.stop()

    def probe(self, operation, request=None):
        args = [probe_path(), operation] + ([json.dumps(request)] if request is not None else [])
        result = self.desktop.run(args, capture_output=True, env=kivtest.base_env(display=self.desktop.display))
        self.assertEqual(result.returncode, 0, result.stderr)
        return json.loads(result.stdout)

    def xclip_out(self):
        result = self.desktop.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True)
        return result.returncode, result.stdout.decode()

    def xclip_in(self, text):
        # xclip stays behind to serve the selection; keep it off our pipes.
        self.desktop.run(["xclip", "-selection", "clipboard", "-i"], input=text.encode(),
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def test_snapshot_set_restore_round_trip(self):
        self.xclip_in("hello")
        snapshot = self.probe("capture_clipboard")
        document = json.loads(base64.b64decode(snapshot["payload"]))
        self.assertEqual(len(document["items"]), 1)
        self.assertEqual(base64.b64decode(document["items"][0]["UTF8_STRING"]), b"hello")

        # The probe process has exited by now: a holder keeps the text.
        self.assertEqual(self.probe("set_clipboard_text", {"text": "xyz"}), {"ok": True})
        self.assertEqual(self.xclip_out(), (0, "xyz"),
                         "the text did not outlive the probe: its main must start the clipboard holder")

        self.assertEqual(self.probe("restore_clipboard", {"snapshot_payload": snapshot["payload"]}), {"ok": True})
        self.assertEqual(self.xclip_out(), (0, "hello"))

        self.assertEqual(self.probe("set_clipboard_text", {"text": ""}), {"ok": True})
        self.assertEqual(self.xclip_out(), (0, ""))

    def test_bad_snapshots_leave_the_clipboard_untouched(self):
        self.xclip_in("hello")
        stale = "discard the stale clipboard snapshot"
        cases = [
            ("%%%", "invalid clipboard payload base64"),
            (payload_of({"x": 1}), "clipboard payload is missing items"),
            (payload_of({"items": [{"UTF8_STRING": 5}]}), "clipboard payload is missing items"),
            (payload_of({"items": [{"UTF8_STRING": "***"}]}), "invalid base64 clipboard item for type UTF8_STRING"),
        ]
        for payload, message in cases:
            with self.subTest(payload=payload):
                self.assertEqual(self.probe("restore_clipboard", {"snapshot_payload": payload}),
                                 {"ok": False, "error_message": message, "recovery_hint": stale})
                self.assertEqual(self.xclip_out(), (0, "hello"))

    def test_an_empty_snapshot_empties_the_clipboard(self):
        self.xclip_in("something")
        empty = payload_of({"items": []})
        self.assertEqual(self.probe("restore_clipboard", {"snapshot_payload": empty}), {"ok": True})
        self.assertNotEqual(self.xclip_out()[0], 0)
        self.assertEqual(self.probe("capture_clipboard"), {"payload": empty})


if __name__ == "__main__":
    unittest.main()
