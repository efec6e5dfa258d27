"""`kiv doctor`: the permission report on a private desktop, without a
display, and on a server that cannot take synthetic input."""

import collections
import json
import os
import secrets
import unittest

import kivtest
from desktop import Desktop, _write_xauthority
from kivtest import TempDir, run_kiv

KEYS = ["platform", "process_id", "executable", "accessibility", "screen_recording_preflight",
        "screen_capture_kit", "screen_capture_kit_error", "all_ok", "warnings", "recommendation"]
ALL_CLEAR = "KIV can capture this X display and synthesise input on it."
NO_COMPOSITE = ("The window capture probe did not establish that the X server offers the Composite "
                "extension; covered windows may not be capturable.")
NO_SERVER = "Set DISPLAY to a running X server that offers the XTEST extension, then rerun this check."
NO_SERVER_NO_COMPOSITE = ("Set DISPLAY to a running X server that offers the XTEST and Composite extensions, "
                          "then rerun this check.")
ENABLE_COMPOSITE = ("Enable the Composite extension of the X server to capture covered windows, then rerun "
                    "this check.")
MACOS_WORDS = ["Grant", "macOS", "TCC", "CGPreflightScreenCaptureAccess", "ScreenCaptureKit"]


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
        for advice in report["warnings"] + [report["recommendation"]]:
            for word in MACOS_WORDS:
                self.assertNotIn(word, advice)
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
             "all_ok": False, "warnings": [NO_COMPOSITE], "recommendation": NO_SERVER})
        text = self.doctor(None).splitlines()
        self.assertIn("accessibility: [missing] missing", text)
        self.assertIn("screen capture kit probe: [unknown] failed", text)
        self.assertIn("screen capture kit detail: cannot open X display (unset)", text)
        self.assertIn("warning: " + NO_COMPOSITE, text)
        self.assertIn("all ok: false", text)
        self.assertIn("recommendation: " + NO_SERVER, text)

    def test_an_authority_file_that_cannot_be_used_is_named_with_the_display(self):
        # A server that admits only its cookie's holders refuses the others:
        # the display alone is not to blame.
        folder = self.tmp / "folder"
        folder.mkdir()
        missing = self.tmp / "gone" / "Xauthority"
        with Desktop(window_manager=False, compositor=False, auth=True) as desktop:
            for path, fault in ((missing, "does not exist"), (folder, "is not a file"), (desktop.xauthority, None)):
                with self.subTest(path=path):
                    env = dict(self.env(desktop.display), XAUTHORITY=str(path))
                    listed = run_kiv(["invoke", "display.list", "--json"], cwd=self.tmp.path, env=env)
                    report = json.loads(run_kiv(["doctor", "--json"], env=env).stdout)
                    if fault is None:
                        self.assertEqual(listed.returncode, 0, listed.stdout)
                        self.assertIsNone(report["screen_capture_kit_error"])
                        continue
                    cause = (f"cannot open X display {desktop.display} (its authority file {path}, "
                             f"named by XAUTHORITY, {fault})")
                    self.assertEqual(listed.returncode, 1)
                    self.assertEqual(json.loads(listed.stdout)["failure"],
                                     f"failed to enumerate displays: {cause}; set XAUTHORITY to the display's "
                                     "authority file (or unset it) and DISPLAY to a running X server, then retry")
                    self.assertEqual(report["screen_capture_kit_error"], cause)
            # A cookie the server does not know: an authorization refusal,
            # not a display to start.
            wrong = self.tmp / "wrong-Xauthority"
            _write_xauthority(str(wrong), secrets.token_bytes(16))
            env = dict(self.env(desktop.display), XAUTHORITY=str(wrong))
            listed = run_kiv(["invoke", "display.list", "--json"], cwd=self.tmp.path, env=env)
            report = json.loads(run_kiv(["doctor", "--json"], env=env).stdout)
            cause = (f"X display {desktop.display} refused this process's authorization: no cookie of its authority "
                     "file (XAUTHORITY, else ~/.Xauthority) is one the server accepts")
            self.assertEqual(listed.returncode, 1)
            self.assertEqual(json.loads(listed.stdout)["failure"],
                             f"failed to enumerate displays: {cause}; set XAUTHORITY to the authority file of the "
                             "display's session and retry")
            self.assertEqual(report["screen_capture_kit_error"], cause)

    def test_a_server_without_xtest_denies_accessibility(self):
        with Desktop(window_manager=False, compositor=False, extra_args=["-extension", "XTEST"]) as desktop:
            report = self.doctor_json(desktop.display)
        self.assertEqual(report["accessibility"], "missing")
        self.assertEqual(report["screen_recording_preflight"], "granted")
        self.assertEqual(report["screen_capture_kit"], "granted")
        self.assertFalse(report["all_ok"])
        self.assertEqual(report["warnings"], [])
        self.assertEqual(report["recommendation"], NO_SERVER)

    def test_a_server_without_composite_cannot_capture_covered_windows(self):
        with Desktop(window_manager=False, compositor=False, extra_args=["-extension", "Composite"]) as desktop:
            report = self.doctor_json(desktop.display)
            text = self.doctor(desktop.display).splitlines()
        self.assertEqual(report["accessibility"], "granted")
        self.assertEqual(report["screen_capture_kit"], "failed")
        self.assertEqual(report["warnings"], [NO_COMPOSITE])
        self.assertEqual(report["recommendation"], ENABLE_COMPOSITE)
        self.assertIn("warning: " + NO_COMPOSITE, text)
        self.assertIn("recommendation: " + ENABLE_COMPOSITE, text)

    def test_a_server_with_neither_xtest_nor_composite_is_told_to_offer_both(self):
        with Desktop(window_manager=False, compositor=False,
                     extra_args=["-extension", "XTEST", "-extension", "Composite"]) as desktop:
            report = self.doctor_json(desktop.display)
            text = self.doctor(desktop.display).splitlines()
        self.assertEqual((report["accessibility"], report["screen_capture_kit"]), ("missing", "failed"))
        self.assertEqual(report["warnings"], [NO_COMPOSITE])
        self.assertEqual(report["recommendation"], NO_SERVER_NO_COMPOSITE)
        self.assertIn("recommendation: " + NO_SERVER_NO_COMPOSITE, text)


if __name__ == "__main__":
    unittest.main()
