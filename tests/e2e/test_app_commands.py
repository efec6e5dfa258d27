"""`kiv invoke app.probePermissions` and `app.activate` on private desktops
(with and without openbox, without XTEST or Composite) and without one,
checked against xdpyinfo, xdotool and xprop."""

import json
import subprocess
import sys
import time
import unittest
from pathlib import Path

import kivtest
from desktop import Desktop
from desktop_witness import DesktopCommandTest

ALL_GRANTED = {"accessibility": "granted", "automation_to_system_events": "granted",
               "screen_capture_kit": "granted", "screen_recording": "granted"}
CLIENT = str(Path(__file__).resolve().parent.parent / "support" / "xlib_client.py")


def permission_rows(lines):
    """The report's rows after its heading, as the probe prints them."""
    return [line.strip() for line in lines if line.strip()]


def extensions(desktop):
    return desktop.run(["xdpyinfo", "-queryExtensions"], capture_output=True, text=True, check=True).stdout


class ProbeWithoutDesktopTest(DesktopCommandTest):
    desktop_options = None

    def test_without_a_display_nothing_is_granted(self):
        self.assertEqual(self.kiv_json("app.probePermissions")["result"], {
            "accessibility": "missing", "automation_to_system_events": "missing",
            "screen_capture_kit": "unknown", "screen_recording": "missing"})
        self.assertEqual(permission_rows(self.kiv_human("app.probePermissions")), [
            "Result: permissions probed", "Permissions", "Screen Recording: missing",
            "ScreenCaptureKit: unknown", "Accessibility: missing", "Automation to System Events: missing"])

    def test_doctor_agrees_with_the_native_lines(self):
        probe = self.kiv_json("app.probePermissions")["result"]
        doctor = json.loads(kivtest.assert_ok(self, kivtest.run_kiv(["doctor", "--json"], env=self.env)))
        self.assertEqual(probe["accessibility"], doctor["accessibility"])
        self.assertEqual(probe["screen_recording"], doctor["screen_recording_preflight"])
        self.assertEqual(doctor["screen_capture_kit"], "failed")

    def test_dry_run_and_refusals_need_no_desktop(self):
        document = self.kiv_json("app.probePermissions", "--dry-run")
        self.assertEqual(list(document), ["run_id", "status", "command_id", "result"])
        self.assertIsNone(document["result"])
        result = self.kiv("app.probePermissions", "--dry-run")
        self.assertEqual(result.returncode, 0)
        lines = result.stdout.decode().splitlines()
        self.assertEqual(len(lines), 3, lines)
        self.assertEqual(lines[1], "")
        self.assertTrue(lines[2].startswith("\u25cf app.probePermissions - "))
        cases = [
            (["app.probePermissions", "--target", "app:x"], "app.probePermissions forbids --target"),
            (["app.activate"], "app.activate requires --target app:"),
            (["app.activate", "--target", "window:4242"],
             "app.activate does not support window: targets; accepted target types: application"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                document = self.kiv_json(*args, returncode=1)
                self.assert_failure(document, args[0], message, code="invalid_target")

    def test_activate_dry_run_looks_at_nothing(self):
        document = self.kiv_json("app.activate", "--target", "Xmessage", "--dry-run")
        self.assertIsNone(document["result"])
        self.assertEqual(document["status"], "completed")


class ProbeOnServersTest(unittest.TestCase):
    def setUp(self):
        self.tmp = kivtest.TempDir()
        self.addCleanup(self.tmp.cleanup)
        (self.tmp / "home").mkdir()

    def probe(self, desktop):
        env = kivtest.base_env(home=self.tmp / "home", display=desktop.display)
        result = kivtest.run_kiv(["invoke", "app.probePermissions", "--json"], cwd=self.tmp.path, env=env)
        document = json.loads(kivtest.assert_ok(self, result))
        return document["result"]

    def test_each_server_grants_what_it_offers(self):
        cases = [
            ({"compositor": False}, {}, ["XTEST", "Composite"]),
            ({"window_manager": False, "compositor": False}, {}, ["XTEST", "Composite"]),
            ({"window_manager": False, "compositor": False, "extra_args": ["-extension", "XTEST"]},
             {"accessibility": "missing"}, ["Composite"]),
            ({"window_manager": False, "compositor": False, "extra_args": ["-extension", "Composite"]},
             {"screen_capture_kit": "unknown"}, ["XTEST"]),
        ]
        for options, changed, offered in cases:
            with self.subTest(options=options), Desktop(**options) as desktop:
                listed = extensions(desktop)
                for name in offered:
                    self.assertRegex(listed, r"(?m)^\s*" + name + r"\b")
                self.assertEqual(self.probe(desktop), dict(ALL_GRANTED, **changed))


class ProbeHumanFormTest(DesktopCommandTest):
    desktop_options = {"compositor": False}

    def test_rows_of_a_private_desktop(self):
        lines = self.kiv_human("app.probePermissions")
        self.assertEqual(lines, [
            "  Result: permissions probed", "", "  Permissions",
            "  Screen Recording: granted", "  ScreenCaptureKit: granted", "  Accessibility: granted",
            "  Automation to System Events: granted"])


class ActivateTest(DesktopCommandTest):
    desktop_options = {"compositor": False}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.desktop.spawn("xmessage", ["xmessage", "-title", "KIV Message", "-geometry", "300x100+50+50",
                                           "Hello"])
            cls.message = cls.desktop.wait_for_window("KIV Message")
            cls.desktop.spawn("xev", ["xev", "-name", "KIV Events", "-geometry", "300x200+400+300"])
            cls.events = cls.desktop.wait_for_window("KIV Events")
        except BaseException:
            cls.desktop.stop()
            raise

    def active_window(self):
        out = self.desktop.run(["xdotool", "getactivewindow"], capture_output=True, text=True).stdout.strip()
        return int(out) if out else None

    def active_class(self):
        """The class of WM_CLASS of the active window, as xdotool and xprop see it."""
        active = self.active_window()
        if active is None:
            return None
        out = self.desktop.run(["xprop", "-id", str(active), "WM_CLASS"], capture_output=True, text=True).stdout
        quoted = out.split('"')
        return quoted[-2] if len(quoted) >= 3 else None

    def focus_events(self):
        """Puts the focus on the xev window (which has no WM_CLASS) and waits until it has it."""
        self.desktop.run(["xdotool", "windowactivate", "--sync", str(self.events)], capture_output=True)
        deadline = time.monotonic() + 20
        while self.active_window() != self.events and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(self.active_window(), self.events)

    def test_activation_brings_xmessage_to_the_front(self):
        self.focus_events()
        lines = self.kiv_human("app.activate", "--target", "Xmessage")
        self.assertEqual(lines, ["  Requested target: Xmessage", "  Result: activation request completed",
                                 "  Verification: verified_foreground", "  Observed foreground: Xmessage"])
        deadline = time.monotonic() + 20
        while self.active_class() != "Xmessage" and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(self.active_class(), "Xmessage")

    def test_dry_run_keeps_the_focus(self):
        self.focus_events()
        document = self.kiv_json("app.activate", "--target", "Xmessage", "--dry-run")
        self.assertIsNone(document["result"])
        self.assertEqual(self.active_window(), self.events)

    def test_activation_goes_to_the_workspace_of_the_window(self):
        # xlogo's only window sits on the second workspace: activating it
        # switches there, as a pager would.
        self.desktop.run(["xdotool", "set_num_desktops", "2"], check=True)
        self.addCleanup(self.desktop.run, ["xdotool", "set_desktop", "0"])
        logo = self.desktop.spawn("xlogo", ["xlogo", "-geometry", "120x120+600+50"])
        self.addCleanup(logo.terminate)
        window = self.desktop.wait_for_window("xlogo")
        self.desktop.run(["xdotool", "set_desktop_for_window", str(window), "1"], check=True)
        deadline = time.monotonic() + 20
        while "IsViewable" in self.desktop.run(["xwininfo", "-id", str(window)], capture_output=True,
                                               text=True).stdout:
            self.assertLess(time.monotonic(), deadline, "xlogo stayed on the first workspace")
            time.sleep(0.05)
        self.focus_events()
        self.assertEqual(self.desktop.run(["xdotool", "get_desktop"], capture_output=True, text=True).stdout.strip(),
                         "0")
        lines = self.kiv_human("app.activate", "--target", "XLogo")
        self.assertEqual(lines, ["  Requested target: XLogo", "  Result: activation request completed",
                                 "  Verification: verified_foreground", "  Observed foreground: XLogo"])
        self.assertEqual(self.active_window(), window)
        self.assertEqual(self.desktop.run(["xdotool", "get_desktop"], capture_output=True, text=True).stdout.strip(),
                         "1")

    def test_an_unknown_application_fails(self):
        document = self.kiv_json("app.activate", "--target", "nosuch.app", returncode=1)
        self.assert_failure(document, "app.activate",
                            'running application "nosuch.app" was not found')



class TwoApplicationsOfOneProcessTest(DesktopCommandTest):
    """One process shows a window of class Alpha and one of class Beta."""

    desktop_options = {"compositor": False}

    def test_each_window_has_its_own_bundle_id_and_activates_its_application(self):
        client = subprocess.Popen([sys.executable, CLIENT, "windows", "2", "0", "200x100+40+40"],
                                  env=self.desktop.env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(client.wait)
        self.addCleanup(client.stdin.close)
        windows = client.stdout.readline().split()[1:]
        client.stdout.close()
        for window, klass in zip(windows, ("Alpha", "Beta")):
            self.desktop.run(["xdotool", "set_window", "--classname", klass.lower(), "--class", klass, window],
                             check=True)
        listed = {w["title"]: w["app_bundle_id"] for w in self.kiv_json("window.list")["result"]}
        self.assertEqual((listed["kiv window 0"], listed["kiv window 1"]), ("Alpha", "Beta"))
        # The other class's window in front each time: the target's own
        # window comes forward, not the process's frontmost one.
        for klass, other in (("Alpha", windows[1]), ("Beta", windows[0]), ("Alpha", windows[1])):
            with self.subTest(target=klass):
                self.desktop.run(["xdotool", "windowactivate", "--sync", other], check=True)
                document = self.kiv_json("app.activate", "--target", klass)
                self.assertEqual(document["status"], "completed")
                self.assertEqual(document["result"]["verification"]["status"], "verified_foreground", document)
                own = windows[("Alpha", "Beta").index(klass)]
                active = lambda: self.desktop.run(["xdotool", "getactivewindow"], capture_output=True,  # noqa: E731
                                                  text=True).stdout.strip()
                kivtest.wait_until(lambda: active() == own, f"{klass}'s window in front")

if __name__ == "__main__":
    unittest.main()
