"""What the input commands, `kiv doctor` and `app.probePermissions` say when
the X server does not answer (stopped, or grabbed by another client) or when
there is no display: a time-out reads as a time-out and a missing display as
a missing display, each with its own recovery, never as a permission to
grant. kiv reaches the server through a proxy that holds its first request,
so that the server is stopped (or grabbed) once kiv is connected."""

import json
import unittest

import kivtest
from desktop_witness import DesktopCommandTest
from server_stops import HARNESS_LIMIT, ServerStops
from x_proxy import XProxy

WAIT = 30.0
NO_ANSWER_RECOVERY = "recovery=check that the X server is responsive and not grabbed by another client, then retry"
NO_DISPLAY = "cannot open X display (unset); recovery=set DISPLAY to a running X server and retry"
RETRY = "Retry when the X server answers; a timeout does not establish that a permission is missing."
INPUT_COMMANDS = [
    ["input.typeText", "abc"],
    ["input.key", "a"],
    ["input.clickPoint", "10", "10"],
    ["input.moveMouse", "10", "10"],
]


class UnansweringServerMessagesTest(ServerStops, DesktopCommandTest):
    desktop_options = {"window_manager": False, "compositor": False}

    def run_unanswered(self, args, grab=False):
        """kiv ARGS through a proxy; the server is stopped (or grabbed) once
        kiv's first request reaches the proxy. Returns (code, stdout, stderr,
        the proxy's display)."""
        proxy = XProxy(self.desktop.display, hold=None)
        self.addCleanup(proxy.close)
        proc = self.start_kiv(*args, env=dict(self.env, DISPLAY=proxy.display))
        kivtest.wait_until(proxy.held.is_set, "kiv's first request", timeout=WAIT)
        grabber = self.grab_server() if grab else None
        if not grab:
            self.stop_server()
        proxy.release()
        try:
            return (*self.ended(proc, limit=HARNESS_LIMIT + 20), proxy.display)
        finally:
            if grabber:
                grabber.kill()
                grabber.wait()

    def assert_timed_out(self, args, grab=False):
        code, out, err, display = self.run_unanswered(["invoke", *args, "--json"], grab=grab)
        self.assertEqual((code, err), (1, ""), out)
        failure = json.loads(out)["failure"]
        self.assertIn(f"X display {display} did not answer within", failure)
        self.assertIn(NO_ANSWER_RECOVERY, failure)
        self.assertNotIn("Accessibility", failure)

    def test_input_commands_say_the_server_did_not_answer(self):
        for args in INPUT_COMMANDS:
            with self.subTest(command=args[0]):
                self.assert_timed_out(args)

    def test_an_application_target_is_not_taken_for_one_that_does_not_run(self):
        code, out, err, _ = self.run_unanswered(["invoke", "input.typeText", "abc", "--target", "app:Xmessage",
                                                 "--json"])
        self.assertEqual((code, err), (1, ""), out)
        failure = json.loads(out)["failure"]
        self.assertIn("the desktop did not answer while its running applications were listed", failure)
        self.assertIn(NO_ANSWER_RECOVERY, failure)

    def test_input_on_a_grabbed_server_says_the_server_did_not_answer(self):
        for args in (["input.typeText", "abc"], ["input.clickPoint", "10", "10"]):
            with self.subTest(command=args[0]):
                self.assert_timed_out(args, grab=True)

    def test_doctor_reports_a_time_out_and_advises_to_retry(self):
        code, out, err, _ = self.run_unanswered(["doctor", "--json"])
        self.assertEqual((code, err), (0, ""), out)
        report = json.loads(out)
        self.assertEqual([report[k] for k in ("accessibility", "screen_recording_preflight", "screen_capture_kit")],
                         ["timed_out"] * 3)
        self.assertFalse(report["all_ok"])
        self.assertEqual(report["recommendation"], RETRY)

    def test_the_permission_probe_fails_saying_the_desktop_did_not_answer(self):
        code, out, err, _ = self.run_unanswered(["invoke", "app.probePermissions", "--json"])
        self.assertEqual((code, err), (1, ""), out)
        document = json.loads(out)
        self.assertEqual(document["status"], "failed")
        self.assertEqual(document["failure"], "the desktop did not answer the permission probe in time; "
                                              "recovery=retry when the X server answers")


class NoDisplayMessagesTest(DesktopCommandTest):
    desktop_options = None

    def test_input_commands_name_the_missing_display(self):
        for args in INPUT_COMMANDS + [["input.keys", "control", "a"]]:
            with self.subTest(command=args[0]):
                failure = self.kiv_json(*args, returncode=1)["failure"]
                self.assertTrue(failure.endswith(NO_DISPLAY), failure)
                self.assertNotIn("Accessibility", failure)
        failure = self.kiv_json("input.typeText", "abc", "--target", "app:Xmessage", returncode=1)["failure"]
        self.assertTrue(failure.endswith("the desktop's running applications cannot be listed: its X display cannot "
                                         "be reached; recovery=set DISPLAY to a running X server and retry"), failure)


if __name__ == "__main__":
    unittest.main()
