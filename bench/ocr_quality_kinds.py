"""Screens of bench/ocr_quality of kinds the rest of the corpus has none
of: a GTK list of numbers with their units, a coloured process monitor in
a 9x15 terminal, a browser's settings page, a prompt of coloured segments
with box drawing, a dark GTK dialog and code at 9 pt on a dark theme."""

import re
from dataclasses import dataclass, field

from ocr_quality_windows import SUPPORT, Picture, Screen, Text, XTerm, wait_still

GTK_TABLE = SUPPORT / "gtk_table.py"
ESC = "\x1b["


def sgr(*codes):
    return ESC + ";".join(str(c) for c in codes) + "m"


PLAIN = sgr(0)


@dataclass
class GtkTable:
    """A GTK list of rows in columns (see tests/support/gtk_table.py)."""
    title: str
    columns: list
    rows: list  # lists of cells
    dark: bool = False
    points: int = 10
    note: str = None
    buttons: list = field(default_factory=list)
    at: tuple = (100, 100)

    def lines(self):
        # each header and each cell stands apart from its neighbours
        cells = [self.title] + ([self.note] if self.note else []) + list(self.columns)
        for row in self.rows:
            cells += [cell for cell in row if cell]
        return cells + self.buttons

    def command(self):
        args = ["/usr/bin/python3", str(GTK_TABLE), "--title", self.title, "--points", str(self.points),
                "--geometry", f"+{self.at[0]}+{self.at[1]}"]
        if self.dark:
            args.append("--dark")
        if self.note:
            args += ["--note", self.note]
        for button in self.buttons:
            args += ["--button", button]
        return args + [",".join(self.columns)] + ["|".join(row) for row in self.rows]


@dataclass
class DarkZenity:
    """A zenity question in GTK's dark theme, its buttons named."""
    title: str
    text: str
    ok: str
    cancel: str
    at: tuple = (100, 100)

    def lines(self):
        return [self.title, self.text, self.cancel, self.ok]

    def command(self):
        return ["zenity", "--question", "--title", self.title, "--text", self.text, "--ok-label", self.ok,
                "--cancel-label", self.cancel, "--width", "420"]


@dataclass
class ColumnsXTerm(XTerm):
    """An xterm whose rows hold columns: each run of text between two
    spaces or more is a line of its own, as a table's cell is."""

    def lines(self):
        lines = []
        for line in XTerm.lines(self):
            lines += [cell for cell in re.split(r" {2,}", line) if cell.strip()]
        return lines


@dataclass
class FontXTerm(ColumnsXTerm):
    """An xterm in an X bitmap font (`font` is its name) showing rows with
    colour sequences."""

    def command(self, text_file):
        script = f"printf '\\033[?25l'; cat '{text_file}'; exec sleep 100000"
        return ["xterm", "-T", self.title, "-geometry", self.geometry, "-fg", self.fg, "-bg", self.bg, "+sb",
                "-bc", "-fn", self.font, "-e", "sh", "-c", script]


# -- a monitor of processes -------------------------------------------------

MONITOR_HEAD = "  TID OWNER     PR  NI  MEMV   RSS ST  CPU%  MEM%   UPTIME  TASK"
MONITOR_ROWS = [
    (" 4120", "mira", "20", "0", "1.87G", "412M", "R", "37.5", "5.2", "3:07.44", "renderd --pool 4"),
    (" 3308", "root", "20", "0", "96.3M", "18M", "S", "2.0", "0.2", "0:41.09", "udevd"),
    ("  901", "ossi", "25", "5", "512M", "77M", "S", "0.7", "1.0", "12:55.61", "indexer"),
    (" 7716", "mira", "20", "0", "3.02G", "1.1G", "S", "0.0", "14.0", "0:06.18", "browser"),
    ("   58", "root", "-51", "0", "0", "0", "S", "0.0", "0.0", "0:00.72", "irq/58-eth0"),
]
MONITOR_KEYS = [("F1", "Guide"), ("F3", "Find"), ("F5", "Tree"), ("F6", "Order"), ("F9", "Stop"), ("F10", "Exit")]


def monitor_rows():
    meters = [sgr(1, 36) + "  0" + PLAIN + "[" + sgr(32) + "|||||" + sgr(31) + "||" + PLAIN + "      14.3%]"
              + "   Tasks: " + sgr(1) + "93" + PLAIN + ", 2 running",
              sgr(1, 36) + "  1" + PLAIN + "[" + sgr(32) + "||||||||" + PLAIN + "   22.8%]"
              + "   Load: " + sgr(1) + "0.61 0.48 0.40" + PLAIN,
              sgr(1, 36) + "Mem" + PLAIN + "[" + sgr(32) + "||||||" + sgr(34) + "||" + PLAIN + "  5.10G/15.5G]"
              + "   Up: " + sgr(1) + "6 days, 02:19" + PLAIN]
    head = sgr(30, 42) + MONITOR_HEAD + PLAIN
    rows = []
    for tid, owner, pr, ni, memv, rss, st, cpu, mem, up, task in MONITOR_ROWS:
        rows.append(f"{tid} {owner:<9} {pr:>3} {ni:>3} {memv:>5} {rss:>5} {st:>2} {cpu:>5} {mem:>5} {up:>8}  "
                    + sgr(1, 34) + task + PLAIN)
    keys = "".join(sgr(0) + key + sgr(30, 46) + f"{label:<6}" for key, label in MONITOR_KEYS) + PLAIN
    return meters + [""] + [head] + rows + ["", keys]


# -- a prompt of coloured segments ---------------------------------------------

def segment_prompt():
    arrow = "\u25b6"
    first = ("\u256d\u2500 " + sgr(30, 43) + " kit@harbor " + sgr(33, 44) + arrow + sgr(97, 44) + " ~/work/atlas "
             + sgr(34, 42) + arrow + sgr(30, 42) + " dev +3 " + PLAIN + sgr(32) + arrow + PLAIN)
    return [first,
            "\u2570\u2500$ du -sh build",
            "412M    build",
            "\u256d\u2500 " + sgr(30, 43) + " kit@harbor " + sgr(33, 44) + arrow + sgr(97, 44) + " ~/work/atlas "
            + PLAIN + sgr(34) + arrow + PLAIN,
            "\u2570\u2500$ ping -c 1 10.4.0.9",
            "64 bytes from 10.4.0.9: icmp_seq=1 ttl=63 time=0.84 ms"]


# -- code on a dark theme -------------------------------------------------------

def code_rows():
    key, name, text, number, note = sgr(38, 2, 198, 120, 221), sgr(38, 2, 97, 175, 239), \
        sgr(38, 2, 152, 195, 121), sgr(38, 2, 209, 154, 102), sgr(38, 2, 92, 99, 112)
    return [
        note + "// merge two sorted runs in place" + PLAIN,
        key + "func " + PLAIN + name + "mergeRuns" + PLAIN + "(a []int, mid int) []int {",
        "    " + key + "var " + PLAIN + "out = make([]int, 0, len(a))",
        "    i, j := " + number + "0" + PLAIN + ", mid",
        "    " + key + "for " + PLAIN + "i < mid && j < len(a) {",
        "        " + key + "if " + PLAIN + "a[i] <= a[j] { out = append(out, a[i]); i++ }",
        "        " + key + "else " + PLAIN + "{ out = append(out, a[j]); j++ }",
        "    }",
        "    " + key + "return " + PLAIN + "append(out, a[i:mid]...)",
        "}",
        "log.Printf(" + text + "\"merged %d items, mask 0x3f\"" + PLAIN + ", len(a))",
    ]


# -- a browser's settings page ---------------------------------------------------

def settings_page(at):
    texts = [
        Text("settings://privacy", 120, 31, 13, "#3c3c3c"),
        Text("General", 28, 104, 14, "#202124"),
        Text("Search", 28, 140, 14, "#202124"),
        Text("Privacy & Security", 28, 176, 14, "white"),
        Text("Sync", 28, 212, 14, "#202124"),
        Text("Extensions & Themes", 28, 248, 14, "#202124"),
        Text("Cookies and Site Data", 260, 104, 20, "#202124"),
        Text("Stored cookies and site data use 214 MB of disk space.", 260, 138, 13, "#3c4043"),
        Text("Learn more", 260, 162, 13, "#1a73e8"),
        Text("Delete cookies when the browser is closed", 292, 206, 14, "#202124"),
        Text("Manage Exceptions...", 640, 252, 13, "#202124"),
        Text("Clear Data...", 500, 252, 13, "#202124"),
        Text("Passwords", 260, 312, 20, "#202124"),
        Text("Ask to save logins for web sites", 292, 346, 14, "#202124"),
        Text("Suggest strong passwords: on", 292, 378, 14, "#202124"),
        Text("Saved logins: 38", 292, 410, 14, "#5f6368"),
    ]
    draw = ["-fill", "#e8eaed", "-draw", "rectangle 0,0 820,48",
            "-fill", "white", "-stroke", "#c0c4c8", "-draw", "roundrectangle 100,10 520,38 12,12",
            "-stroke", "none",
            "-fill", "#f1f3f4", "-draw", "rectangle 0,49 220,470",
            "-fill", "#1a73e8", "-draw", "roundrectangle 12,156 210,188 8,8",
            "-fill", "none", "-stroke", "#5f6368", "-draw", "rectangle 262,191 276,205",
            "-stroke", "#dadce0", "-draw", "roundrectangle 488,232 608,262 4,4",
            "-draw", "roundrectangle 628,232 800,262 4,4",
            "-draw", "line 250,284 800,284",
            "-fill", "#1a73e8", "-stroke", "#1a73e8", "-draw", "rectangle 262,331 276,345",
            "-stroke", "none"]
    return Picture("Settings - Browser", 820, 470, background="white", texts=texts, draw=draw, at=at)


def corpus():
    return [
        Screen("gtk-list-units", (1280, 800), ("solid", "#5a6a7a"), [
            GtkTable("Storage", ["Volume", "Used", "Free", "Read", "Age"],
                     [["system", "63.1 %", "18.4 GB", "7 ms", "27 d"],
                      ["home", "8.9 %", "402 GB", "0.6 ms", "9 h"],
                      ["backup", "100 %", "0 B", "4.8 s", "3 d"],
                      ["scratch", "0.5 %", "2.0 TB", "11 ms", "52 min"]],
                     note="Volumes checked 5 2 8 times", at=(220, 160)),
        ], focus=0, about="a GTK list of numbers with units, light theme"),
        Screen("monitor-9x15", (1280, 800), ("solid", "#303030"), [
            FontXTerm("monitor", monitor_rows(), font="9x15", fg="#d8d8d8", bg="black", geometry="84x16+60+80"),
        ], focus=0, about="a coloured process monitor in an xterm in the 9x15 bitmap font"),
        Screen("settings-page", (1280, 800), ("solid", "#9aa4ae"), [settings_page((160, 120))], focus=0,
               about="a browser's settings page: navigation, headings, a link, check boxes and buttons"),
        Screen("segment-prompt", (1280, 800), ("black",), [
            ColumnsXTerm("shell", segment_prompt(), font="DejaVu Sans Mono", size=11, fg="#e0e0e0", bg="#1c1c1c",
                  geometry="76x8+80+120"),
        ], focus=0, about="a prompt of coloured segments with arrows and box drawing, DejaVu Sans Mono 11"),
        Screen("gtk-dark-dialog", (1280, 800), ("solid", "#b8b8b8"), [
            DarkZenity("Unsaved changes", "Discard the changes made to budget-2027.ods?", "Discard",
                       "Keep editing", at=(380, 300)),
        ], focus=0, about="a zenity question in GTK's dark theme"),
        Screen("dark-code-9pt", (1280, 800), ("solid", "#3c3c3c"), [
            XTerm("merge.go", code_rows(), font="DejaVu Sans Mono", size=9, fg="#abb2bf", bg="#23272e",
                  geometry="80x13+100+100"),
        ], focus=0, about="code with coloured keywords at 9 pt on a dark theme"),
    ]


def start(desktop, window, index, folder):
    """Starts a window of this file's kinds; None for the others."""
    if isinstance(window, FontXTerm):
        text = folder / f"w{index}.txt"
        text.write_text("\n".join(window.text) + "\n")
        desktop.spawn(f"w{index}", window.command(text))
    elif isinstance(window, (GtkTable, DarkZenity)):
        env = desktop.env()
        if isinstance(window, DarkZenity):
            env["GTK_THEME"] = "Adwaita:dark"
        desktop.spawn(f"w{index}", window.command(), env=env)
    else:
        return None
    wid = desktop.wait_for_window(window.title, timeout=120)
    x, y = window.at if hasattr(window, "at") else map(int, re.findall(r"\+(\d+)", window.geometry)[:2])
    desktop.run(["xdotool", "windowmove", "--sync", str(wid), str(x), str(y)], check=True)
    wait_still(desktop)
    return wid
