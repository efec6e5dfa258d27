"""The windows a screen of bench/ocr_quality is made of, the screen itself,
and the wait for a desktop whose windows are all drawn: shared by the
corpus's files."""

import hashlib
import re
import time
from dataclasses import dataclass, field
from pathlib import Path

FONT = "DejaVu-Sans"
CJK_FONT = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf"
SUPPORT = Path(__file__).resolve().parent.parent / "tests" / "support"


# -- what a screen is made of ---------------------------------------------

@dataclass
class Text:
    """A line drawn into a picture: its text, where its baseline starts, its
    size in pixels and colour."""
    text: str
    x: int
    y: int
    size: int = 16
    fill: str = "black"
    font: str = FONT


@dataclass
class Picture:
    """A picture rendered with ImageMagick and shown by `display`."""
    title: str
    width: int
    height: int
    background: str = "white"
    texts: list = field(default_factory=list)
    draw: list = field(default_factory=list)  # ImageMagick -draw operations with their -fill/-stroke
    at: tuple = (100, 100)
    hidden: tuple = ()  # texts (by index) that lie off the screen: no ground truth
    title_shown: bool = True  # False when the title bar's text lies off the screen

    def lines(self):
        title = [self.title] if self.title_shown else []
        return title + [t.text for i, t in enumerate(self.texts) if i not in self.hidden]


class TablePicture(Picture):
    """A ruled table: each cell is a line of its own (the cells of a row
    stand far apart)."""


@dataclass
class Zenity:
    kind: str  # question, entry, list, forms
    title: str
    text: str
    args: list = field(default_factory=list)
    shown: list = field(default_factory=list)  # further strings the dialog shows
    at: tuple = None

    def lines(self):
        buttons = {"question": ["No", "Yes"]}.get(self.kind, ["Cancel", "OK"])
        return [self.title, self.text] + self.shown + buttons


@dataclass
class XTerm:
    title: str
    text: list
    font: str = None  # an outline font ("DejaVu Sans Mono") or None for the bitmap fixed font
    size: int = 10  # points of the outline font
    fg: str = "black"
    bg: str = "white"
    geometry: str = "80x24+100+100"

    def lines(self):
        # the rows as shown: without their colour sequences
        shown = [re.sub(r"\x1b\[[0-9;]*m", "", line) for line in self.text]
        return [self.title] + [line for line in shown if line.strip()]


@dataclass
class XMessage:
    title: str
    text: list
    buttons: list = field(default_factory=lambda: ["okay"])
    at: tuple = (100, 100)
    font: str = None  # an X font name, or None for xmessage's own
    title_shown: bool = True  # False when the title bar has no room for the title

    def lines(self):
        return ([self.title] if self.title_shown else []) + self.text + self.buttons


@dataclass
class GtkLabels:
    title: str
    labels: list
    fg: str = "#cccccc"
    bg: str = "#2b2b2b"
    points: int = 12
    at: tuple = (100, 100)

    def lines(self):
        return [self.title] + self.labels


@dataclass
class Screen:
    name: str
    size: tuple
    root: tuple  # ("black",), ("solid", "#rrggbb"), ("gradient", a, b), ("photo", seed)
    windows: list
    focus: int = -1  # index of the window that has the focus at the end
    about: str = ""
    window_manager: bool = True  # False: the bare X server, windows where their programs put them
    window: int = None  # index of the window read with window.findText; None: the screen with screen.findText

    def truth(self):
        lines = []
        windows = self.windows if self.window is None else [self.windows[self.window]]
        for window in windows:
            shown = window.lines()
            # without a window manager no title is drawn
            if not self.window_manager and shown and shown[0] == window.title:
                shown = shown[1:]
            lines += shown
        return lines


# -- waiting for a drawn desktop ----------------------------------------------

def screen_digest(desktop):
    out = desktop.run(["xwd", "-root", "-silent"], capture_output=True, timeout=60).stdout
    return hashlib.sha256(out).hexdigest()


def wait_still(desktop, limit=30.0):
    """Waits until the screen stays the same for a moment (every window
    drawn)."""
    deadline = time.monotonic() + limit
    last = None
    while time.monotonic() < deadline:
        time.sleep(0.4)
        digest = screen_digest(desktop)
        if digest == last:
            return
        last = digest
