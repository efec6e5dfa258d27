"""Independent witnesses of a private desktop for the capture and window
command tests: kiv run in a fresh folder, window geometry from xwininfo,
reference pictures from ImageMagick's `import`, and artifact file checks."""

import hashlib
import json
import re
import subprocess
import time
import unittest
from pathlib import Path

import kivtest
from desktop import Desktop
from kivtest import TempDir


class DesktopCommandTest(unittest.TestCase):
    """Runs kiv in its own folder and home against a private desktop shared by
    the class, started with the keywords `desktop_options` (None: no desktop,
    kiv runs without DISPLAY)."""

    desktop_options = None
    desktop = None

    @classmethod
    def setUpClass(cls):
        if cls.desktop_options is not None:
            cls.desktop = Desktop(**cls.desktop_options).start()

    @classmethod
    def tearDownClass(cls):
        if cls.desktop is not None:
            cls.desktop.stop()

    def setUp(self):
        self.tmp = TempDir()
        self.addCleanup(self.tmp.cleanup)
        (self.tmp / "home").mkdir()
        self.work = self.tmp / "work"
        self.work.mkdir()
        self.env = kivtest.base_env(home=self.tmp / "home",
                                    display=self.desktop.display if self.desktop else None)
        for name in ("NO_COLOR", "CLICOLOR_FORCE", "CLICOLOR", "CI", "KIV_ENDPOINT", "KIV_OVERLAY_THEME"):
            self.env.pop(name, None)

    def kiv(self, *args, env=None):
        return kivtest.run_kiv(["invoke", *args], cwd=self.work, env=env or self.env)

    def kiv_json(self, *args, returncode=0, env=None):
        """The result document of `kiv invoke ARGS --json`."""
        result = self.kiv(*args, "--json", env=env)
        self.assertEqual((result.returncode, result.stderr), (returncode, b""), result.stdout)
        return json.loads(result.stdout)

    def kiv_human(self, *args, env=None):
        """The report lines of a successful `kiv invoke ARGS`, after the
        command's heading."""
        result = self.kiv(*args, env=env)
        self.assertEqual((result.returncode, result.stderr), (0, b""), result.stdout)
        lines = result.stdout.decode().splitlines()
        heading = next(i for i, line in enumerate(lines) if line.startswith("\u25cf "))
        return lines[heading + 1:]

    def assert_failure(self, document, command_id, message, code="command_failed"):
        self.assertEqual(document["status"], "failed")
        self.assertEqual(document["command_id"], command_id)
        self.assertIsNone(document["result"])
        self.assertEqual(document["failure"], message)
        self.assertEqual(document["failure_details"]["code"], code)
        self.assertEqual(document["failure_details"]["message"], message)

    def assert_artifact_lines(self, lines, purpose):
        """The report's artifact block: a blank line, its title, the file."""
        self.assertEqual(lines[:2], ["", "  Artifacts"])
        self.assertRegex(lines[2], r"^  " + re.escape(purpose) + r": /.*\.png$")

    def single_png_artifact(self, document, purpose):
        """Checks the one artifact of a capture against its file; returns the
        file's path."""
        self.assertEqual(document["status"], "completed", document)
        artifacts = document["artifacts"]
        self.assertEqual(len(artifacts), 1)
        artifact = artifacts[0]
        self.assertEqual(artifact["purpose"], purpose)
        self.assertEqual(artifact["content_type"], "image/png")
        path = Path(artifact["file_path"])
        store = (self.work / ".kiv" / "store" / "artifacts").resolve()
        self.assertEqual(path.parent, store / document["run_id"])
        self.assertRegex(path.name, r"^[0-9a-f-]{36}\.png$")
        data = path.read_bytes()
        self.assertEqual(artifact["byte_length"], len(data))
        self.assertEqual(artifact["sha256"], hashlib.sha256(data).hexdigest())
        witness = subprocess.run(["sha256sum", str(path)], capture_output=True, text=True, check=True)
        self.assertEqual(witness.stdout.split()[0], artifact["sha256"])
        check = subprocess.run(["pngcheck", str(path)], capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        return path

    def image_size(self, path):
        return subprocess.run(["identify", "-format", "%wx%h", str(path)],
                              capture_output=True, text=True, check=True).stdout

    def assert_same_pixels(self, reference, picture):
        """ImageMagick counts no differing pixel between the two pictures."""
        result = subprocess.run(["compare", "-metric", "AE", str(reference), str(picture), "null:"],
                                capture_output=True, text=True)
        self.assertEqual((result.returncode, result.stderr.strip()), (0, "0"))

    def import_picture(self, name, *args):
        """`import` of this desktop into a PNG file of the test's folder."""
        path = self.tmp / name
        self.desktop.run(["import", "-silent", *args, str(path)], check=True)
        return path


def gtk_report(desktop, script, title, report, arguments, wait=30.0):
    """Starts the GTK program tests/support/`script` as window `title` with
    `arguments` and waits for the JSON report it writes to `report` once
    drawn; the report."""
    args = ["/usr/bin/python3", str(Path(__file__).resolve().parent / script), "--title", title,
            "--report", str(report)]
    desktop.spawn(title, args + list(arguments))
    desktop.wait_for_window(title)
    deadline = time.monotonic() + wait
    while not Path(report).exists():
        if time.monotonic() > deadline:
            raise RuntimeError(f"{title} never reported what it shows")
        time.sleep(0.05)
    return json.loads(Path(report).read_text())


def gtk_label_window(desktop, title, report, labels, wait=30.0, **options):
    """Starts tests/support/gtk_labels.py as window `title` showing `labels`
    (options: fg, bg, bar, family, points, width, geometry) and waits for
    the labels it reports in `report`: each a dict of its text and its box
    on the screen (x, y, width, height)."""
    args = []
    for name, value in options.items():
        args += [f"--{name}", str(value)]
    return gtk_report(desktop, "gtk_labels.py", title, report, args + list(labels), wait)["labels"]


def gtk_entry_window(desktop, title, report, text, dark=False, wait=30.0, geometry="+100+100"):
    """Starts tests/support/gtk_entry.py as window `title`: an entry of the
    theme (`dark` or light) holding `text` selected whole, and waits for the
    box of the text it reports in `report` (a dict of the text and x, y,
    width, height on the screen)."""
    args = ["--geometry", geometry] + (["--dark"] if dark else []) + [text]
    return gtk_report(desktop, "gtk_entry.py", title, report, args, wait)["entry"]


def inside(box, frame, slack=0.0):
    """Whether the (x, y, width, height) box lies inside the frame."""
    x, y, width, height = box
    fx, fy, fwidth, fheight = frame
    return (x >= fx - slack and y >= fy - slack and x + width <= fx + fwidth + slack
            and y + height <= fy + fheight + slack)


def box_of(bounds):
    """(x, y, width, height) of a result's bounds."""
    return (bounds["origin"]["x"], bounds["origin"]["y"], bounds["size"]["width"], bounds["size"]["height"])


def window_geometry(desktop, window):
    """(x, y, width, height) of the window's client area, as xwininfo reports."""
    info = desktop.run(["xwininfo", "-id", str(window)], capture_output=True, text=True, check=True).stdout
    numbers = [int(re.search(pattern + r":\s+(-?\d+)", info).group(1))
               for pattern in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")]
    return tuple(numbers)


def window_painted(desktop, window):
    """Whether the screen shows dark text where `window` is (a window is
    mapped before it draws itself)."""
    x, y, width, height = window_geometry(desktop, window)
    shot = desktop.run(["import", "-silent", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}",
                        "-format", "%[fx:minima]", "info:"], capture_output=True, text=True)
    return shot.returncode == 0 and shot.stdout.strip() != "" and float(shot.stdout.strip()) < 0.3


def window_drawn(desktop, window, limit):
    """Whether `window` has drawn itself within `limit` seconds: two
    pictures of it alike, not all one colour."""
    last = None
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        picture = desktop.run(["import", "-silent", "-window", str(window), "ppm:-"], capture_output=True).stdout
        colours = subprocess.run(["identify", "-format", "%k", "ppm:-"], input=picture,
                                 capture_output=True).stdout.decode()
        if picture == last and colours not in ("", "1"):
            return True
        last = picture
        time.sleep(0.1)
    return False


def wm_class(desktop, window):
    """The class part of the window's WM_CLASS."""
    text = desktop.run(["xprop", "-id", str(window), "WM_CLASS"], capture_output=True, text=True,
                       check=True).stdout
    return re.findall(r'"([^"]*)"', text)[-1]


def frame_text(geometry):
    x, y, width, height = geometry
    return f"{x},{y} {width}x{height}"


def rect_json(geometry):
    x, y, width, height = geometry
    return {"origin": {"x": x, "y": y}, "size": {"width": width, "height": height}}
