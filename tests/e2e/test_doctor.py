"""`kiv doctor`: the permission report on a private desktop, without a
display, and on a server that cannot take synthetic input."""

import collections
import json
import os
import unittest

import kivtest
from desktop import Desktop
from kivtest import TempDir, run_kiv

KEYS = ["platform", "process_id", "executable", "accessibility", "screen_recording_preflight",
        "screen_capture_kit", "screen_capture_kit_error", "all_ok", "warnings", "recommendation"]
ALL_CLEAR = "KIV has the macOS permissions needed for capture and AX-backed automation."
UNSETTLED = ("The ScreenCaptureKit probe did not establish a permission result; the current Screen "
             "Recording grant may be unchanged.")


class DoctorTest(unittest.TestCase):
    def setUp(self):
        self.tmp = TempDir()
        self.addCleanup(self.tmp.cleanup)
        (self.tmp / "home").mkdir()

    def env(self, display=None):
        return kivtest.base_env(home=self.tmp / "home", display=display)

    def doctor(self, display, *args):
        result = run_kiv(["doctor", *args], env=self.env(display))
        stdout = kivtest.assert_ok(self, result)
        return stdout.decode()

    def doctor_json(self, display):
        text = self.doctor(display, "--json")
        report = json.loads(text, object_pairs_hook=collections.OrderedDict)
        self.assertEqual(list(report), KEYS)
        # Pretty form: two-space indentation, a final line break.
        self.assertEqual(text, json.dumps(report, indent=2, ensure_ascii=False) + "\n")
        self.assertEqual(report["platform"], "linux")
        self.assertEqual(report["executable"], os.path.realpath(kivtest.kiv_bin()))
        return report

    def test_a_private_desktop_grants_everything(self):
        with Desktop() as desktop:
            report = self.doctor_json(desktop.display)
            self.assertEqual(
                {k: report[k] for k in KEYS[3:]},
                {"accessibility": "granted", "screen_recording_preflight": "granted",
                 "screen_capture_kit": "granted", "screen_capture_kit_error": None, "all_ok": True,
                 "warnings": [], "recommendation": ALL_CLEAR})
            text = self.doctor(desktop.display).splitlines()
        self.assertEqual(text[0:2], ["KIV permission check", "platform: linux"])
        self.assertRegex(text[2], r"^process: [1-9][0-9]*$")
        self.assertEqual(text[3:], [
            "executable: " + os.path.realpath(kivtest.kiv_bin()),
            "accessibility: [ok] granted",
            "screen recording preflight: [ok] granted",
            "screen capture kit probe: [ok] granted",
            "all ok: true",
            "recommendation: " + ALL_CLEAR,
        ])

    def test_without_a_display_it_reports_what_is_missing(self):
        report = self.doctor_json(None)
        self.assertEqual(
            {k: report[k] for k in KEYS[3:]},
            {"accessibility": "missing", "screen_recording_preflight": "missing",
             "screen_capture_kit": "failed", "screen_capture_kit_error": "cannot open X display (unset)",
             "all_ok": False, "warnings": [UNSETTLED],
             "recommendation": "Grant Accessibility to the terminal or app that launches kiv, then rerun this check."})
        text = self.doctor(None).splitlines()
        self.assertIn("accessibility: [missing] missing", text)
        self.assertIn("screen capture kit probe: [unknown] failed", text)
        self.assertIn("screen capture kit detail: cannot open X display (unset)", text)
        self.assertIn("warning: " + UNSETTLED, text)
        self.assertIn("all ok: false", text)

    def test_a_server_without_xtest_denies_accessibility(self):
        with Desktop(window_manager=False, compositor=False, extra_args=["-extension", "XTEST"]) as desktop:
            report = self.doctor_json(desktop.display)
        self.assertEqual(report["accessibility"], "missing")
        self.assertEqual(report["screen_recording_preflight"], "granted")
        self.assertEqual(report["screen_capture_kit"], "granted")
        self.assertFalse(report["all_ok"])
        self.assertEqual(report["recommendation"],
                         "Grant Accessibility to the terminal or app that launches kiv, then rerun this check.")


if __name__ == "__main__":
    unittest.main()
