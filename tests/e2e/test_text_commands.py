"""`kiv invoke screen.findText`, `screen.waitForText`, `window.findText` and
`window.waitForText` on a private desktop with openbox and ImageMagick
`display` windows showing text, checked against xwininfo, xprop, the
`tesseract` command and ImageMagick's pictures of the screen and windows."""

import json
import re
import subprocess
import time
import unittest

import kivtest
from desktop_witness import DesktopCommandTest, box_of, frame_text, inside, rect_json, window_geometry, wm_class
from x_proxy import RootCaptures, XProxy, shm_major_opcode

TITLE = "KIV Text"
LATE = "Late"
COVER = "Cover note"
WAIT_LIMIT = 5.0
TIMEOUT_OF = 'did not find text "Zzyzx" before timeout'


def text_image(path, line):
    subprocess.run(["convert", "-size", "640x160", "xc:white", "-font", "DejaVu-Sans", "-pointsize", "40",
                    "-fill", "black", "-annotate", "+20+95", line, str(path)], check=True)


class TextCommandsTest(DesktopCommandTest):
    desktop_options = {"compositor": False}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.images = kivtest.TempDir()
            text_image(cls.images / "login.png", "Please LOGIN now")
            text_image(cls.images / "ready.png", "Import Ready now")
            cls.text_window = cls.desktop.spawn("text", [
                "display", "-title", TITLE, "-geometry", "+300+400", str(cls.images / "login.png")])
            cls.window_id = cls.desktop.wait_for_window(TITLE)
            cls.app = wm_class(cls.desktop, cls.window_id)
        except BaseException:
            cls.desktop.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.images.cleanup()

    def frame(self):
        return window_geometry(self.desktop, self.window_id)

    def run_files(self, run_id):
        """The PNG files the run recorded and the purposes of its artifact
        records."""
        store = self.work / ".kiv" / "store"
        folder = store / "artifacts" / run_id
        files = sorted(folder.glob("*.png")) if folder.exists() else []
        purposes = []
        records = store / "records.jsonl"
        if records.exists():
            for line in records.read_text().splitlines():
                if run_id in line:
                    purposes += re.findall(r'"(kiv\.driver\.[a-z_]+)"', line)
        return files, purposes

    def assert_one_source(self, document, purpose, reference=None):
        self.assertNotIn("artifacts", document)
        files, purposes = self.run_files(document["run_id"])
        self.assertEqual(len(files), 1, files)
        self.assertIn(purpose, purposes)
        if reference is not None:
            self.assert_same_pixels(reference, files[0])

    def assert_nothing_recorded(self, document):
        files, purposes = self.run_files(document["run_id"])
        self.assertEqual(files, [])
        self.assertEqual([p for p in purposes if p.endswith("_ocr_source")], [])

    def timed_json(self, *args, returncode=0):
        start = time.monotonic()
        document = self.kiv_json(*args, returncode=returncode)
        return document, time.monotonic() - start

    # -- screen ----------------------------------------------------------

    def test_screen_find_matches_the_witnesses(self):
        reference = self.import_picture("root.png", "-window", "root")
        document = self.kiv_json("screen.findText", "LOGIN")
        self.assertEqual(document["status"], "completed", document)
        matches = document["result"]["matches"]
        self.assertGreaterEqual(len(matches), 1, matches)
        match = matches[0]
        self.assertIn("LOGIN", match["text"])
        box = box_of(match["bounds"])
        self.assertTrue(inside(box, self.frame()), (box, self.frame()))
        self.assertGreater(match["confidence"], 0)
        self.assert_one_source(document, "kiv.driver.screen_ocr_source", reference)

        # The tesseract command on the same picture finds the word inside the line.
        tsv = subprocess.run(["tesseract", str(reference), "stdout", "-l", "eng", "tsv"], capture_output=True,
                             text=True, check=True).stdout
        words = [row.split("\t") for row in tsv.splitlines()[1:]]
        boxes = [tuple(int(v) for v in row[6:10]) for row in words if len(row) == 12 and "LOGIN" in row[11]]
        self.assertTrue(boxes, tsv)
        self.assertTrue(any(inside(word, box, slack=3) for word in boxes), (boxes, box))

        lower = self.kiv_json("screen.findText", "login")["result"]["matches"]
        self.assertIn(match, lower)

    def test_screen_find_tables(self):
        cases = [((), ["IDX", "TEXT", "POINT", "BOUNDS"]), (("--wide",), ["IDX", "TEXT", "POINT", "BOUNDS", "CONF"])]
        for options, header in cases:
            with self.subTest(options=options):
                lines = self.kiv_human("screen.findText", "LOGIN", *options)
                self.assertEqual(lines[0], "  Result: 1 text match(es)")
                self.assertEqual(lines[2].split(), header)
                cells = re.split(r"\s{2,}", lines[3].strip())
                self.assertEqual(cells[0], "0")
                self.assertIn("LOGIN", cells[1])
                x, y, width, height = (int(v) for v in re.match(r"^(-?\d+),(-?\d+) (\d+)x(\d+)$", cells[3]).groups())
                cx, cy = (int(v) for v in cells[2].split(","))
                self.assertLessEqual(abs(cx - (x + width / 2)), 1)
                self.assertLessEqual(abs(cy - (y + height / 2)), 1)
                if options:
                    self.assertRegex(cells[4], r"^\d\.\d{3}$")

    def test_screen_find_absent_text(self):
        document = self.kiv_json("screen.findText", "Zzyzx")
        self.assertEqual(document["result"], {"matches": []})
        self.assert_one_source(document, "kiv.driver.screen_ocr_source")
        self.assertEqual(self.kiv_human("screen.findText", "Zzyzx")[0], "  Result: 0 text match(es)")

    def test_screen_wait_times_out(self):
        for query, shown in (("Zzyzx", '"Zzyzx"'), ('a"b', '"a\\"b"')):
            with self.subTest(query=query):
                document, elapsed = self.timed_json("screen.waitForText", query, returncode=1)
                self.assert_failure(document, "screen.waitForText",
                                    f"screen.waitForText did not find text {shown} before timeout")
                self.assertGreaterEqual(elapsed, WAIT_LIMIT)
                self.assert_nothing_recorded(document)

    def test_screen_wait_sees_a_late_window(self):
        # The window shows once the first attempt has read the screen without
        # it, before the second attempt reads it: that attempt must find it.
        # An attempt that outlasts the wait's limit ends the wait after it
        # (a loaded machine can take that long), and then no attempt could
        # have seen the window: that verdict stands, and the scene is played
        # again, a few times at most.
        for _ in range(3):
            document, late_frame, captures = self.wait_for_late_window()
            if document["status"] == "completed":
                break
            self.assertEqual(captures, 1, "an attempt read the screen with the window shown, yet the wait failed")
            self.assertEqual(document["failure"], 'screen.waitForText did not find text "Ready" before timeout')
            self.assert_nothing_recorded(document)
        else:
            return
        matches = document["result"]["matches"]
        self.assertTrue(any(inside(box_of(m["bounds"]), late_frame) for m in matches), (matches, late_frame))
        self.assert_one_source(document, "kiv.driver.screen_ocr_source")

    def test_screen_find_reads_both_windows_over_the_grey_root(self):
        # Two white windows, the focused one with its coloured title bar, on
        # the desktop's mid-grey root: a single threshold over the screen
        # once lost the second window's text.
        self.desktop.run(["xsetroot", "-solid", "rgb:80/80/80"], check=True)
        late = self.desktop.spawn("late", [
            "display", "-title", LATE, "-geometry", "+100+600", str(self.images / "ready.png")])
        try:
            late_frame = window_geometry(self.desktop, self.desktop.wait_for_window(LATE))
            for query, frame in (("Ready", late_frame), ("LOGIN", self.frame())):
                with self.subTest(query=query):
                    # The window may be mapped before its picture is drawn.
                    deadline = time.monotonic() + 30
                    while True:
                        matches = self.kiv_json("screen.findText", query)["result"]["matches"]
                        found = any(inside(box_of(m["bounds"]), frame) for m in matches)
                        if found or time.monotonic() > deadline:
                            break
                        time.sleep(0.2)
                    self.assertTrue(found, (matches, frame))
        finally:
            late.terminate()
            late.wait()
        self.wait_until_gone(LATE)

    def wait_for_late_window(self):
        """Runs screen.waitForText Ready through a proxy of the X server that
        holds kiv's second capture of the screen until a window showing it
        is on the screen; returns the document, the late window's frame and
        how many captures kiv began. The window is started and hidden first,
        so that its viewer's start-up is not part of the scene."""
        late = self.desktop.spawn("late", [
            "display", "-title", LATE, "-geometry", "+100+600", str(self.images / "ready.png")])
        try:
            window = self.desktop.wait_for_window(LATE)
            late_frame = window_geometry(self.desktop, window)
            self.desktop.run(["xdotool", "windowunmap", "--sync", str(window)], check=True)
            self.wait_until_gone(LATE)
            root = int(re.search(r"Window id: (0x[0-9a-f]+)", self.desktop.run(
                ["xwininfo", "-root"], capture_output=True, text=True, check=True).stdout).group(1), 16)
            height = int(self.desktop.screen.split("x")[1])
            captures = RootCaptures(root, height, shm_major_opcode(self.desktop), hold_at=2)
            proxy = XProxy(self.desktop.display, hold=captures)
            self.addCleanup(proxy.close)

            def show_at_the_second_attempt(proc):
                while not proxy.held.wait(0.05):
                    if proc.poll() is not None:
                        return
                self.desktop.run(["xdotool", "windowmap", "--sync", str(window)], check=True)
                self.wait_until_drawn(late_frame, self.images / "ready.png")
                proxy.release()

            result = kivtest.run_kiv(["invoke", "screen.waitForText", "Ready", "--json"], cwd=self.work,
                                     env=dict(self.env, DISPLAY=proxy.display), timeout=120,
                                     started=show_at_the_second_attempt)
            self.assertIn(result.returncode, (0, 1), result.stderr)
        finally:
            late.terminate()
            late.wait()
        self.wait_until_gone(LATE)
        return json.loads(result.stdout), late_frame, captures.begun()

    def wait_until_drawn(self, frame, picture):
        """Waits until the screen shows `picture` at the frame (x, y, width,
        height)."""
        x, y, width, height = frame
        shown = self.tmp / "shown.png"
        deadline = time.monotonic() + 30
        while True:
            self.desktop.run(["import", "-silent", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}",
                              "+repage", str(shown)], check=True)
            same = subprocess.run(["compare", "-metric", "AE", str(picture), str(shown), "null:"],
                                  capture_output=True, text=True)
            if same.returncode == 0:
                return
            self.assertLess(time.monotonic(), deadline, f"the screen never showed {picture.name}: {same.stderr}")
            time.sleep(0.05)

    def wait_until_gone(self, title):
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            info = self.desktop.run(["xwininfo", "-name", title], capture_output=True, text=True)
            if info.returncode != 0 or "IsViewable" not in info.stdout:
                return
            time.sleep(0.05)
        self.fail(f"window {title} did not go away")

    # -- window ----------------------------------------------------------

    def test_window_find_report(self):
        lines = self.kiv_human("window.findText", "LOGIN", "--target", self.app, "--no-overlay")
        self.assertEqual(lines[:7], [
            "  Result: 1 text match(es)",
            f"  Window ID: {self.window_id}",
            f"  Window frame: {frame_text(self.frame())}",
            f"  Window title: {TITLE}",
            f"  Application: {self.app}",
            f"  Bundle ID: {self.app}",
            "  Overlay: disabled",
        ])
        self.assertEqual(lines[8].split(), ["IDX", "TEXT", "POINT", "BOUNDS"])
        self.assertIn("LOGIN", lines[9])

    def test_window_find_matches_the_window_picture(self):
        reference = self.import_picture("window.png", "-window", str(self.window_id))
        self.assert_window_find(reference)
        # Covered by another window: still found, still the window's own picture.
        x, y, _, _ = self.frame()
        cover = self.desktop.spawn("cover", [
            "xmessage", "-title", COVER, "-geometry", f"500x150+{x + 60}+{y + 5}", "-buttons", "",
            "This note lies over the text."])
        try:
            self.desktop.wait_for_window(COVER)
            self.assert_window_find(reference)
        finally:
            cover.terminate()
            cover.wait()
        self.wait_until_gone(COVER)

    def assert_window_find(self, reference):
        document = self.kiv_json("window.findText", "LOGIN", "--target", self.app, "--no-overlay")
        result = document["result"]
        self.assertEqual(result["window"]["reference"], {"id": str(self.window_id)})
        self.assertEqual(result["window"]["frame"], rect_json(self.frame()))
        matches = result["matches"]["matches"]
        self.assertEqual(len(matches), 1, matches)
        self.assertIn("LOGIN", matches[0]["text"])
        self.assertTrue(inside(box_of(matches[0]["bounds"]), self.frame()), matches)
        self.assert_one_source(document, "kiv.driver.window_ocr_source", reference)

    def test_window_wait(self):
        document = self.kiv_json("window.waitForText", "LOGIN", "--target", self.app, "--no-overlay")
        self.assertIn("LOGIN", document["result"]["matches"]["matches"][0]["text"])
        self.assert_one_source(document, "kiv.driver.window_ocr_source")

        document, elapsed = self.timed_json("window.waitForText", "Zzyzx", "--target", self.app, returncode=1)
        self.assert_failure(document, "window.waitForText", "window.waitForText " + TIMEOUT_OF)
        self.assertGreaterEqual(elapsed, WAIT_LIMIT)
        self.assert_nothing_recorded(document)

    def test_window_find_overlay(self):
        reference = self.import_picture("before.png", "-window", str(self.window_id))
        lines = self.kiv_human("window.findText", "LOGIN", "--target", self.app)
        overlay = lines[6]
        self.assertEqual(overlay, "  Overlay: shown (1 layers)")
        # The overlay is gone when the command ends; the window repaints what
        # it covered on its own time.
        deadline = time.monotonic() + 20
        while True:
            after = self.import_picture("after.png", "-window", str(self.window_id))
            same = subprocess.run(["compare", "-metric", "AE", str(reference), str(after), "null:"],
                                  capture_output=True).returncode == 0
            if same or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        self.assert_same_pixels(reference, after)

    # -- refusals and dry runs -------------------------------------------

    def test_refusals(self):
        cases = [
            (("screen.findText", "x", "--target", "app:x"), "screen.findText forbids --target", "invalid_target"),
            (("screen.waitForText", "x", "--target", "app:x"), "screen.waitForText forbids --target",
             "invalid_target"),
            (("window.findText", "x", "--target", "display:1"),
             "window.findText does not support display: targets; accepted target types: application",
             "invalid_target"),
            (("window.findText", "Zzyzx", "--target", self.app, "--title", "Nope"),
             "main visible window was not found", "command_failed"),
            (("window.waitForText", "Zzyzx", "--target", self.app, "--title", "Nope"),
             "main visible window was not found", "command_failed"),
        ]
        for args, message, code in cases:
            with self.subTest(args=args):
                document = self.kiv_json(*args, returncode=1)
                self.assert_failure(document, args[0], message, code=code)
                self.assert_nothing_recorded(document)

    def test_missing_query_is_a_usage_error(self):
        for command in ("screen.findText", "screen.waitForText", "window.findText", "window.waitForText"):
            with self.subTest(command=command):
                stderr = kivtest.assert_fails(self, self.kiv(command)).decode()
                self.assertIn("<TEXT>", stderr)
                self.assertIn(f"kiv invoke {command}", stderr)
                self.assertFalse((self.work / ".kiv").exists())


class DryRunWithoutDesktopTest(DesktopCommandTest):
    desktop_options = None

    def test_dry_runs_capture_nothing(self):
        for args in (("screen.findText", "x"), ("screen.waitForText", "x"), ("window.findText", "x"),
                     ("window.waitForText", "x", "--target", "Nope")):
            with self.subTest(args=args):
                document = self.kiv_json(*args, "--dry-run")
                self.assertEqual((document["status"], document["result"]), ("completed", None))
                self.assertNotIn("artifacts", document)


if __name__ == "__main__":
    unittest.main()
