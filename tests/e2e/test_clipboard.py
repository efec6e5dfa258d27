"""Clipboard snapshots through the native bridge, run from a shell with the
test-only kiv-native-probe, with xclip as the witness: contents set by a
process stay pasteable after it has exited, and a bad snapshot leaves the
clipboard as it was."""

import base64
import json
import os
import struct
import subprocess
import sys
import time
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
        # The process that serves it takes the selection after the one
        # started has returned.
        deadline = time.monotonic() + 30
        while self.xclip_out() != (0, text) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(self.xclip_out(), (0, text), "xclip did not take the clipboard")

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
        # The holder shows as "kiv" although it was started through /proc/self/exe.
        holders = holder_pids(self.desktop.display, probe_path())
        self.assertTrue(holders)
        for pid in holders:
            with open(f"/proc/{pid}/comm") as comm, open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                self.assertEqual((comm.read(), cmdline.read().split(b"\0")[0]), ("kiv\n", b"kiv"))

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


    def start_owner(self, stalled_type):
        """A python3 client owning the clipboard that never answers `stalled_type`."""
        client = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "xlib_client.py")
        owner = subprocess.Popen([sys.executable, client, "clipboard", stalled_type], env=self.desktop.env(),
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

        def stop():
            owner.stdin.close()
            owner.stdout.close()
            owner.wait(timeout=30)
        self.addCleanup(stop)
        self.assertEqual(owner.stdout.readline().strip(), "owning")

    def test_an_owner_that_never_answers_one_type_fails_the_capture_naming_it(self):
        self.start_owner("image/png")
        snapshot = self.probe("capture_clipboard")
        self.assertFalse(snapshot.get("payload"))  # never a snapshot holding only what answered
        self.assertEqual(snapshot.get("error_message"),
                         "failed to read clipboard: the clipboard owner did not answer for image/png within 10000 ms")
        # The same owner answering every type gives all three.
        self.start_owner("none")
        snapshot = self.probe("capture_clipboard")
        document = json.loads(base64.b64decode(snapshot["payload"]))
        self.assertEqual(sorted(document["items"][0]), ["UTF8_STRING", "image/png", "text/html"])
        self.assertEqual(base64.b64decode(document["items"][0]["text/html"]), b"<b>bold words</b>")


def holder_pids(display, executable=None):
    """Processes of `executable` (default: kiv) running as clipboard holders
    started with DISPLAY set to `display` (other tests' holders serve other
    displays)."""
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                args = f.read().split(b"\0")
            if (len(args) < 2 or args[1] != b"__kiv-internal-clipboard-holder"
                    or os.path.realpath(f"/proc/{entry}/exe") != os.path.realpath(executable or kivtest.kiv_bin())):
                continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                environment = f.read().split(b"\0")
            if f"DISPLAY={display}".encode() in environment:
                found.append(int(entry))
        except (OSError, ValueError):
            pass
    return found


class KivHolderTest(unittest.TestCase):
    """The kiv executable's holder role, started the way kiv starts it:
    contents through a pipe on standard input, the answer on standard output."""

    @staticmethod
    def request(display, type_name, data):
        def field(raw):
            return struct.pack("<Q", len(raw)) + raw
        return (b"KIVCLIP1" + field(display.encode()) + struct.pack("<Q", 1)
                + field(type_name.encode()) + field(data))

    def test_contents_outlive_the_starter_until_another_owner_takes_over(self):
        with Desktop(window_manager=False, compositor=False) as desktop:
            text = "held by kiv \N{WAVING HAND SIGN}"
            # DISPLAY tells this holder from those of tests running beside.
            started = subprocess.run([kivtest.kiv_bin(), "__kiv-internal-clipboard-holder"],
                                     input=self.request(desktop.display, "UTF8_STRING", text.encode()),
                                     capture_output=True, env=kivtest.base_env(display=desktop.display), timeout=30)
            self.assertEqual((started.returncode, started.stdout, started.stderr), (0, b"ok\n", b""))
            pasted = desktop.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True)
            self.assertEqual((pasted.returncode, pasted.stdout.decode()), (0, text))
            self.assertEqual(len(holder_pids(desktop.display)), 1)
            # Text is offered in the ICCCM's older forms too, and the holder
            # answers the time it took the selection.
            for target, expected in (("STRING", "held by kiv ?".encode()), ("TEXT", text.encode()),
                                     ("UTF8_STRING", text.encode())):
                shown = desktop.run(["xclip", "-selection", "clipboard", "-o", "-t", target], capture_output=True)
                self.assertEqual((shown.returncode, shown.stdout), (0, expected), target)
            targets = desktop.run(["xclip", "-selection", "clipboard", "-o", "-t", "TARGETS"], capture_output=True,
                                  text=True)
            self.assertEqual(set(targets.stdout.split()), {"TARGETS", "TIMESTAMP", "UTF8_STRING"})
            stamp = desktop.run(["xclip", "-selection", "clipboard", "-o", "-t", "TIMESTAMP"], capture_output=True)
            self.assertEqual(stamp.returncode, 0, stamp.stderr)
            self.assertNotEqual(stamp.stdout, b"")

            desktop.run(["xclip", "-selection", "clipboard", "-i"], input=b"next",
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + 10
            while holder_pids(desktop.display) and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertEqual(holder_pids(desktop.display), [])

    def test_unreadable_contents_are_refused(self):
        started = subprocess.run([kivtest.kiv_bin(), "__kiv-internal-clipboard-holder"], input=b"garbage",
                                 capture_output=True, env=kivtest.base_env(), timeout=30)
        self.assertEqual(started.returncode, 2)
        self.assertTrue(started.stdout.startswith(b"error: "), started.stdout)


if __name__ == "__main__":
    unittest.main()
