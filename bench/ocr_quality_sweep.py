"""A seeded sweep of GTK widget screens for bench/ocr_quality: each screen is
a window of tests/support/gtk_widgets.py whose widgets, states, theme, font
family, size and colours are drawn from a seed. A quarter of the screens,
chosen by their seed alone, is held out: no rule is tuned on them, they only
measure (--held-out); the rest is for tuning (--tuning).

    bench/ocr_quality --sweep SEED --count N [--held-out | --tuning]
"""

import calendar
import hashlib
import json
import random
from dataclasses import dataclass, field

import ocr_quality_sweep_names
from ocr_quality_windows import SUPPORT, Screen, wait_still

GTK_WIDGETS = SUPPORT / "gtk_widgets.py"

THEMES = ["light", "dark", "contrast"]
FAMILIES = ["DejaVu Sans", "Liberation Sans", "Nimbus Sans", "DejaVu Serif", "Liberation Serif", "Noto Sans Mono"]
POINTS = [8, 9, 10, 11, 12, 13]
COLOURS = {"light": ["#1c5fb0", "#a0322a", "#2e7d32", "#6a3d9a", "#555555"],
           "dark": ["#8ab4f8", "#f28b82", "#81c995", "#fdd663", "#c0c0c0"],
           "contrast": ["#000000"]}
ROOTS = ["#5a6a7a", "#303030", "#9aa4ae", "#d0d0d0", "#1c3d6e"]

NOUNS = ["ledger", "harbour", "orchard", "lantern", "meadow", "compass", "quarry", "violet", "timber", "falcon",
         "granite", "harvest", "beacon", "saddle", "thistle", "pebble", "canyon", "walnut", "ember", "summit"]
WORDS = ["Weekly", "Draft", "Shared", "Budget", "Travel", "Invoice", "Backup", "Review", "Notes", "Archive",
         "Pending", "Signed", "Returned", "Outline", "Project", "Survey", "Minutes", "Agenda", "Contract", "Photos"]
PLACES = [("user-home", "Home"), ("folder-documents", "Documents"), ("folder-download", "Downloads"),
          ("folder-music", "Music"), ("folder-pictures", "Pictures"), ("folder-videos", "Videos"),
          ("user-trash", "Trash"), ("document-open-recent", "Recent"), ("user-desktop", "Desktop")]
FILES = [("x-office-spreadsheet", "ods"), ("x-office-document", "odt"), ("x-office-presentation", "odp"),
         ("package-x-generic", "tar.gz"), ("image-x-generic", "png"), ("text-x-generic", "txt"),
         ("application-pdf", "pdf"), ("audio-x-generic", "ogg")]
UNITS = ["KB", "MB", "GB", "s", "ms", "%", "items"]
DAYS = ["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"]
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]


def held_out(seed):
    """Whether the screen of this seed is held out (a quarter of them)."""
    return hashlib.sha256(str(seed).encode()).digest()[0] % 4 == 0


@dataclass
class GtkWidgets:
    """A window of tests/support/gtk_widgets.py; `truth` the texts it shows."""
    layout: dict
    truth: list = field(default_factory=list)

    @property
    def title(self):
        return self.layout["title"]

    def lines(self):
        return [self.title] + self.truth


class Draw:
    """The texts of one screen, drawn from its seed."""

    def __init__(self, rng):
        self.rng = rng

    def phrase(self, low=1, high=3):
        words = [self.rng.choice(WORDS)] + [self.rng.choice(NOUNS) for _ in range(self.rng.randint(low, high) - 1)]
        return " ".join(words)

    def number(self):
        r = self.rng.random()
        if r < 0.4:
            return f"{self.rng.randint(1, 99)}.{self.rng.randint(0, 9)} {self.rng.choice(UNITS)}"
        if r < 0.6:
            return f"{self.rng.randint(1, 28)} {self.rng.choice(MONTHS)} {self.rng.randint(2019, 2029)}"
        if r < 0.8:
            return f"{self.rng.randint(0, 23):02d}:{self.rng.randint(0, 59):02d}"
        return str(self.rng.randint(2, 4000))

    def file_name(self):
        icon, ext = self.rng.choice(FILES)
        name = f"{self.rng.choice(NOUNS)}-{self.rng.randint(1, 2030)}.{ext}"
        return icon, name

    def text(self):
        r = self.rng.random()
        if r < 0.5:
            return self.phrase()
        if r < 0.75:
            return f"{self.phrase(1, 2)} {self.number()}"
        return self.file_name()[1]


def widget(draw, rng, theme, truth, focused):
    kind = rng.choice(["entry", "entry", "check", "icon", "list", "list", "cells", "label", "buttons"])
    if kind == "entry":
        state = rng.choice(["selected", "focus", "disabled", "placeholder", "plain"])
        if state in ("selected", "focus") and focused:
            state = "plain"
        if state == "placeholder":
            text = draw.phrase(2, 3)
            truth.append(text)
            return {"kind": "entry", "placeholder": text}, False
        text = draw.text()
        truth.append(text)
        return {"kind": "entry", "text": text, "selected": state == "selected", "focus": state == "focus",
                "disabled": state == "disabled"}, state in ("selected", "focus")
    if kind == "check":
        text = draw.phrase(2, 4)
        truth.append(text)
        return {"kind": "check", "label": text, "active": rng.random() < 0.5, "disabled": rng.random() < 0.2}, False
    if kind == "icon":
        icon, text = rng.choice(PLACES)
        truth.append(text)
        return {"kind": "icon", "icon": icon, "label": text}, False
    if kind == "list":
        rows = []
        for _ in range(rng.randint(2, 5)):
            r = rng.random()
            if r < 0.3:
                icon, text = rng.choice(PLACES)
            elif r < 0.6:
                icon, text = draw.file_name()
            else:
                icon, text = None, draw.text()
            rows.append({"text": text, "icon": icon, "bold": rng.random() < 0.3})
            truth.append(text)
        selected = rng.randrange(len(rows)) if rng.random() < 0.7 else None
        return {"kind": "list", "rows": rows, "selected": selected}, False
    if kind == "cells":
        columns = rng.sample(["Name", "Size", "Modified", "Owner", "Kind", "Status", "Day"], 3)
        rows = []
        for _ in range(rng.randint(2, 4)):
            rows.append([draw.file_name()[1], draw.number(), rng.choice(DAYS) + " " + draw.number()][:3])
        truth.extend(columns)
        for row in rows:
            truth.extend(row)
        selected = rng.randrange(len(rows)) if rng.random() < 0.7 else None
        return {"kind": "cells", "columns": columns, "rows": rows, "selected": selected}, False
    if kind == "label":
        text = draw.text()
        truth.append(text)
        return {"kind": "label", "text": text, "bold": rng.random() < 0.3,
                "colour": rng.choice(COLOURS[theme]) if rng.random() < 0.6 else None}, False
    labels = rng.sample(["Cancel", "Open", "Save", "Apply", "Close", "Rename", "Share", "Delete"], rng.randint(1, 3))
    truth.extend(labels)
    return {"kind": "buttons", "labels": labels}, False


TABS = ["Inbox", "Drafts", "Sent", "Notes", "Queue", "Logs", "Draft"]


def tabs(rng, theme, truth):
    """A notebook's tab labels: quarters and numbered sheets ("Q1", "B2")
    or short words, often bold and coloured."""
    if rng.random() < 0.6:
        letter = rng.choice("QBDGPRKASC")
        labels = [f"{letter}{n}" for n in range(1, rng.randint(2, 4) + 1)]
    else:
        labels = rng.sample(TABS, rng.randint(2, 4))
    truth.extend(labels)
    return {"kind": "tabs", "labels": labels, "bold": rng.random() < 0.6,
            "colour": rng.choice(COLOURS[theme]) if rng.random() < 0.6 else None}


def month(rng, truth):
    """A month's calendar: its name, its year, the day names in narrow
    columns and six weeks of days (those of the months beside it too)."""
    while True:
        year, number = rng.randint(2020, 2035), rng.randint(1, 12)
        if calendar.weekday(year, number, 1) != calendar.SUNDAY:
            break  # a month starting on the week's first day is shown after a whole week before it
    weeks = calendar.Calendar(firstweekday=calendar.SUNDAY).monthdatescalendar(year, number)
    while len(weeks) < 6:
        last = weeks[-1][-1]
        weeks.append([last.fromordinal(last.toordinal() + d) for d in range(1, 8)])
    truth.extend([calendar.month_name[number], str(year), "Sun Mon Tue Wed Thu Fri Sat"])
    truth.extend(" ".join(str(d.day) for d in week) for week in weeks)
    return {"kind": "calendar", "year": year, "month": number, "day": rng.randint(1, 28)}


def screen(seed):
    rng = random.Random(f"ocr-sweep-{seed}")
    draw = Draw(rng)
    theme = rng.choice(THEMES)
    truth, widgets, focused = [], [], False
    for _ in range(rng.randint(4, 7)):
        layout, takes_focus = widget(draw, rng, theme, truth, focused)
        focused = focused or takes_focus
        widgets.append(layout)
    # Kinds added later come from a stream of their own: the widgets a seed
    # drew before stay as they were.
    later = random.Random(f"ocr-sweep-later-{seed}")
    if later.random() < 0.3:
        widgets.append(tabs(later, theme, truth))
    if later.random() < 0.15:
        widgets.append(month(later, truth))
    widgets.extend(ocr_quality_sweep_names.later_kinds(random.Random(f"ocr-sweep-names-{seed}"), truth))
    family, points = rng.choice(FAMILIES), rng.choice(POINTS)
    title = f"{rng.choice(WORDS)} {rng.choice(NOUNS)}"
    window = GtkWidgets({"title": title, "theme": theme, "family": family, "points": points,
                         "geometry": "+160+90", "widgets": widgets}, truth)
    about = f"GTK widgets, seed {seed}: {theme} theme, {family} {points}, " + \
        ", ".join(w["kind"] for w in widgets)
    return Screen(f"sweep-{seed}", (1280, 800), ("solid", rng.choice(ROOTS)), [window], focus=0, about=about)


def sweep(seed, count, part=None):
    """`count` screens from `seed` on: of the held-out part, the tuning part,
    or both (part None)."""
    screens, index = [], 0
    while len(screens) < count:
        key = f"{seed}.{index}"
        index += 1
        if part == "held-out" and not held_out(key):
            continue
        if part == "tuning" and held_out(key):
            continue
        screens.append(screen(key))
    return screens


def start(desktop, window, index, folder):
    """Starts a sweep window; None for other kinds."""
    if not isinstance(window, GtkWidgets):
        return None
    layout = folder / f"w{index}.json"
    layout.write_text(json.dumps(window.layout, ensure_ascii=False))
    desktop.spawn(f"w{index}", ["/usr/bin/python3", str(GTK_WIDGETS), str(layout)])
    wid = desktop.wait_for_window(window.title, timeout=120)
    desktop.run(["xdotool", "windowmove", "--sync", str(wid), "160", "90"], check=True)
    wait_still(desktop)
    return wid
