"""Routed display, screen and window commands against a real daemon (`kiv
serve` on a private 1280x800 desktop with openbox, xcompmgr and a white
root): the invoking process records the artifacts, the Runner child reads
and clicks a real xmessage, witnessed by its exit status, xdotool and the
daemon's own Run listing."""

import json
import os
import signal
import subprocess
import unittest
from pathlib import Path

from desktop import Desktop
from kivtest import TempDir, base_env, kiv_bin, wait_until
from session_bus import on_bus, start_session_bus
from test_selection_daemon import fd, witness

WAIT = 60


def dialog_args(title):
    """An xmessage the recogniser reads on a capture of the whole screen:
    "HELLO KIV" and a borderless "Continue" button (exit status 101)."""
    return ["xmessage", "-fn", "12x24", "-xrm", "*Command.borderWidth: 0", "-title", title,
            "-geometry", "500x200+300+200", "-buttons", "Continue", "HELLO KIV"]


def start_daemon(cls, bus=False, window_manager=True):
    """`kiv serve` on a private 1280x800 desktop with a white root, a fresh
    HOME and its own discovery file; a Run on its Device as `cls.run_id`.
    With `bus`, the daemon shares a private session bus (`cls.bus`)."""
    cls.tmp = TempDir()
    cls.root = Path(os.path.realpath(cls.tmp.path))
    cls.desktop = Desktop(screen="1280x800x24", window_manager=window_manager).start()
    cls.daemon = None
    cls.folders = 0
    try:
        cls.desktop.run(["xsetroot", "-solid", "white"], check=True)
        (cls.root / "home").mkdir()
        env = base_env(home=cls.root / "home")
        env.pop("KIV_ENDPOINT", None)
        env.update(KIV_DISCOVERY_FILE=str(cls.root / "state/api-server.json"),
                   KIV_CONFIG_PROFILES_FILE=str(cls.root / "profiles.json"))
        cls.bus = start_session_bus(cls.desktop) if bus else None
        if cls.bus:
            on_bus(env, cls.bus)
        cls.env = env
        cls.socket = cls.root / "state/kiv.sock"
        cls.daemon = subprocess.Popen([kiv_bin(), "serve", "--store-root", str(cls.root / "s")], cwd=cls.root,
                                      env=cls.desktop.env(env), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE)
        if not cls.daemon.stdout.readline():
            raise AssertionError(cls.daemon.communicate(timeout=30)[1])
        cls.daemon.stdout.readline()  # the parent socket's line
        cls.device_id = (cls.root / "s/control/device-id").read_text().strip()
        request_class, _ = fd._classes("/kiv.api.daemon.v1.RunService/CreateRun")
        request = request_class()
        request.devices.add().device_id = cls.device_id
        cls.run_id = witness(cls.socket, "/kiv.api.daemon.v1.RunService/CreateRun", request)["run"]["ref"]["run_id"]
    except BaseException:
        stop_daemon(cls)
        raise


def stop_daemon(cls):
    if cls.daemon is not None and cls.daemon.poll() is None:
        cls.daemon.send_signal(signal.SIGINT)
        cls.daemon.communicate(timeout=60)
    cls.desktop.stop()
    cls.tmp.cleanup()


class RoutedScreenAgainstADaemon(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        start_daemon(cls)

    @classmethod
    def tearDownClass(cls):
        stop_daemon(cls)

    # -- helpers -------------------------------------------------------------

    def folder(self):
        type(self).folders += 1
        path = self.root / f"w{self.folders}"
        path.mkdir()
        return path

    def kiv(self, *args, cwd=None, display=False):
        env = self.desktop.env(self.env) if display else self.env
        return subprocess.run([kiv_bin(), *args], cwd=cwd or self.folder(), env=env, capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=120)

    def routed(self, *args):
        """`kiv --run RID invoke ARGS --json` without a desktop of its own:
        the document and the artifact records of its folder."""
        folder = self.folder()
        done = self.kiv("--run", self.run_id, "invoke", *args, "--json", cwd=folder)
        self.assertIn(done.returncode, (0, 1), done.stderr)
        document = json.loads(done.stdout)
        self.assertEqual(document["status"] == "completed", done.returncode == 0, document)
        return document, self.artifact_records(folder)

    def artifact_records(self, folder):
        path = folder / ".kiv/store/records.jsonl"
        records = [json.loads(line)["record"] for line in path.read_text().splitlines()] if path.exists() else []
        return [r["metadata"]["purpose"] for r in records if r.get("type") == "artifact"]

    def failure(self, document):
        return document["failure_details"]["message"]

    def dialog(self, title):
        dialog = self.desktop.spawn(title, dialog_args(title), env=dict(self.desktop.env(), LC_ALL="C"))
        self.addCleanup(lambda: dialog.poll() is None and (dialog.kill(), dialog.wait()))
        window = self.desktop.wait_for_window(title)
        wait_until(lambda: self.xdotool("getactivewindow") == str(window), "the dialog's focus")
        # Painted once the in-process search reads it.
        wait_until(lambda: self.local_matches("HELLO") == 1, "the dialog's text on the screen")
        return dialog, window

    def local_matches(self, query):
        done = self.kiv("invoke", "screen.findText", query, "--no-overlay", "--json", display=True)
        return len(json.loads(done.stdout)["result"]["matches"]) if done.returncode == 0 else -1

    def xdotool(self, *args):
        return self.desktop.run(["xdotool", *args], capture_output=True, text=True).stdout.strip()

    def runs(self):
        listed = witness(self.socket, "/kiv.api.daemon.v1.RunService/ListRuns").get("runs", [])
        return {r["ref"]["run_id"]: r for r in listed}

    # -- display and screen --------------------------------------------------

    def test_captures_record_their_image_in_the_invoking_process(self):
        document, purposes = self.routed("display.capture")
        self.assertEqual(purposes, ["kiv.driver.display_capture"])
        self.assertEqual([a["purpose"] for a in document["artifacts"]], purposes)
        self.assertEqual(document["run_id"].replace("-", ""), self.run_id)
        self.assertEqual(document["result"]["display"]["frame"]["size"], {"width": 1280.0, "height": 800.0})

        region, purposes = self.routed("screen.captureRegion", "--x", "0", "--y", "0", "--width", "100", "--height", "50")
        self.assertEqual(purposes, ["kiv.driver.screen_region_capture"])
        self.assertEqual([a["purpose"] for a in region["artifacts"]], purposes)
        labelled, purposes = self.routed("screen.captureRegion", "--x", "0", "--y", "0", "--width", "100", "--height",
                                         "50", "--label", "x")
        self.assertEqual(purposes, ["kiv.driver.screen_region_capture"])
        self.assertEqual(labelled["result"], region["result"])

        refused, purposes = self.routed("screen.captureRegion", "--x", "0", "--y", "0", "--width", "0", "--height", "10")
        self.assertEqual(refused["status"], "failed")
        self.assertEqual(purposes, [])

    def test_text_search_wait_and_click_on_the_screen(self):
        dialog, window = self.dialog("Screen dialog")
        absent, purposes = self.routed("screen.findText", "zz-absent")
        self.assertEqual((absent["status"], absent["result"]["matches"]), ("completed", []))
        self.assertEqual(purposes, ["kiv.driver.screen_ocr_source"])
        self.assertNotIn("artifacts", absent)

        found, _ = self.routed("screen.waitForText", "HELLO")
        self.assertEqual([m["text"] for m in found["result"]["matches"]], ["HELLO KIV"])

        timed_out, purposes = self.routed("screen.waitForText", "zz-absent")
        self.assertEqual(self.failure(timed_out), 'screen.waitForText did not find text "zz-absent" before timeout')
        self.assertEqual(purposes, [])

        missing, _ = self.routed("screen.clickText", "zz-absent")
        self.assertEqual(self.failure(missing), 'screen.clickText did not find text "zz-absent"')
        self.assertIsNone(dialog.poll())

        clicked, purposes = self.routed("screen.clickText", "Continue")
        self.assertEqual(clicked["status"], "completed", clicked)
        self.assertEqual(dialog.wait(timeout=WAIT), 101)
        self.assertEqual(purposes, ["kiv.driver.screen_ocr_source"])
        bounds = clicked["result"]["matches"]["matches"][0]["bounds"]
        self.assertEqual(clicked["result"]["point"], {"x": bounds["origin"]["x"] + bounds["size"]["width"] / 2,
                                                      "y": bounds["origin"]["y"] + bounds["size"]["height"] / 2})

    # -- windows -------------------------------------------------------------

    def test_window_commands(self):
        dialog, window = self.dialog("Window dialog")
        listed, purposes = self.routed("window.list")
        self.assertEqual(purposes, [])
        ours = [w for w in listed["result"] if w["title"] == "Window dialog"]
        self.assertEqual(len(ours), 1, listed["result"])

        captured, purposes = self.routed("window.capture", "--target", "Xmessage")
        self.assertEqual(purposes, ["kiv.driver.window_capture"])
        self.assertEqual(captured["result"]["window"]["reference"], ours[0]["reference"])

        absent, purposes = self.routed("window.findText", "zz-absent", "--target", "Xmessage")
        self.assertEqual((absent["status"], purposes), ("completed", ["kiv.driver.window_ocr_source"]))
        waited, purposes = self.routed("window.waitForText", "HELLO", "--target", "Xmessage")
        self.assertEqual([m["text"] for m in waited["result"]["matches"]["matches"]], ["HELLO KIV"])
        self.assertEqual(purposes, ["kiv.driver.window_ocr_source"])

        beyond, purposes = self.routed("window.clickText", "Continue", "--target", "Xmessage", "--index", "2")
        self.assertEqual(self.failure(beyond), "window.clickText --index 2 is out of range for 1 text match(es)")
        self.assertEqual(purposes, [])
        self.assertIsNone(dialog.poll())

        clicked, purposes = self.routed("window.clickText", "Continue", "--target", "Xmessage")
        self.assertEqual(clicked["status"], "completed", clicked)
        self.assertEqual(dialog.wait(timeout=WAIT), 101)
        self.assertEqual(purposes, ["kiv.driver.window_ocr_source", "kiv.driver.input_action_result"])
        self.assertEqual(clicked["result"]["window"]["reference"], ours[0]["reference"])

    def test_an_index_the_parser_refuses_creates_no_run(self):
        before = set(self.runs())
        done = self.kiv("--device-id", self.device_id[:8], "invoke", "window.clickText", "Continue", "--index=-1")
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertTrue(done.stderr.startswith(
            b"error: invalid value '-1' for '--index <INDEX>': invalid digit found in string\n"), done.stderr)
        self.assertEqual(done.stdout, b"")
        self.assertEqual(set(self.runs()), before)

    def test_an_interrupt_ends_the_wait_and_fails_the_implicit_run(self):
        before = set(self.runs())
        proc = subprocess.Popen([kiv_bin(), "--device-id", self.device_id, "invoke", "screen.waitForText", "Zzyzx",
                                 "--json"], cwd=self.folder(), env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            created = wait_until(lambda: set(self.runs()) - before, "the implicit Run")
            proc.send_signal(signal.SIGINT)
            out, err = proc.communicate(timeout=WAIT)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.communicate()
        self.assertEqual(proc.returncode, 1, err)
        document = json.loads(out)
        self.assertEqual((document["status"], self.failure(document)), ("failed", "invoke cancelled"))
        (run_id,) = created
        self.assertEqual(self.runs()[run_id]["phase"], "RUN_PHASE_FAILED")


if __name__ == "__main__":
    unittest.main()
