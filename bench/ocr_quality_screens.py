"""The screens of bench/ocr_quality: each is built on a private Xvfb desktop
with openbox from real programs (zenity, xterm, xmessage, a GTK window) and
pictures rendered with ImageMagick and shown by `display`; its ground truth
is every line the screen's script put on it, window titles included, taken
from the very strings it used (window-manager buttons and icons are not
text)."""

import json
import shlex
import subprocess
from pathlib import Path

import ocr_quality_kinds
import ocr_quality_scripts
import ocr_quality_sweep
from ocr_quality_windows import (CJK_FONT, SUPPORT, GtkLabels, Picture, Screen, TablePicture, Text, XMessage, XTerm,
                                 Zenity, wait_still)

# -- the corpus --------------------------------------------------------------

def login_pair(title_a="KIV Text", title_b="Late"):
    return [Picture(title_a, 640, 160, texts=[Text("Please LOGIN now", 20, 95, 40)], at=(300, 400)),
            Picture(title_b, 640, 160, texts=[Text("Import Ready now", 20, 95, 40)], at=(100, 600))]


DENSE = [
    "The quarterly review of the northern offices covers staffing, budgets and the",
    "state of every open project. Each office reported its figures in the second",
    "week of the month, and the finance team checked them against the ledger.",
    "Hamburg hired four engineers and one designer; two people left for other",
    "teams. Munich kept its headcount and closed the support backlog early.",
    "Berlin opened a second floor and moved the research group into it.",
    "Travel costs fell by nine percent after the new booking rules took effect.",
    "Hardware spending rose because the build servers were replaced in March.",
    "The customer survey shows higher satisfaction with response times, while",
    "the documentation is still rated below the other parts of the product.",
    "Three releases shipped on time; the fourth slipped by two weeks because a",
    "database migration needed more testing than planned. No data was lost.",
    "Security audits found seven issues of low severity, all fixed within days.",
    "The mobile team rewrote the settings screens and removed two old menus.",
    "Energy use of the data room dropped after the cooling was tuned in May.",
    "Training budgets were used in full; most courses were on cloud tooling.",
    "Open questions: the office lease in Cologne and the new support contract.",
    "Next quarter the teams plan to finish the billing rewrite and the search.",
    "The board asked for a monthly summary of hiring and attrition figures.",
    "Sales expect the enterprise plan to grow faster than the basic plan.",
    "A pilot with two schools starts in September with forty teachers.",
    "The help centre will move to the new platform before the end of the year.",
    "Please send corrections to the finance team before Friday at noon.",
    "Figures are rounded to the nearest thousand and exclude taxes.",
    "This report is for internal use and should not be shared outside.",
    "Prepared by the planning office, version 3, reviewed by two directors.",
    "Appendix A lists every project with its owner, budget and due date.",
]


def dense_page():
    texts = [Text("Quarterly review of the northern offices", 30, 40, 20)]
    texts += [Text(line, 30, 80 + 22 * i, 14 if i % 3 else 13) for i, line in enumerate(DENSE)]
    return Picture("Review - Reader", 820, 80 + 22 * len(DENSE) + 20, texts=texts, at=(60, 60))


def ruled_table():
    offices = ["Office", "Hamburg", "Munich", "Berlin", "Cologne", "Dresden", "Bremen"]
    texts, draw = [], ["-fill", "none", "-stroke", "#404040"]
    for row in range(8):
        y = 60 + 40 * row
        draw += ["-draw", f"line 20,{y} 840,{y}"]
    for x in (20, 200, 360, 520, 680, 840):
        draw += ["-draw", f"line {x},60 {x},340"]
    columns = [30, 210, 370, 530, 690]
    for row in range(7):
        for c in range(5):
            cell = offices[row] if c == 0 else ("Q" + str(c) if row == 0 else
                                                f"{100 + 37 * row * c}.{(row + c) % 10}")
            texts.append(Text(cell, columns[c], 88 + 40 * row, 16))
    texts.insert(0, Text("Revenue by office and quarter", 20, 36, 18))
    return texts, draw


def table_window(at):
    texts, draw = ruled_table()
    return TablePicture("Revenue table", 860, 360, texts=texts, draw=draw, at=at)


def dark_theme(at):
    return Picture("Build Monitor", 700, 420, background="#1e1f22", at=at, texts=[
        Text("Pipelines", 24, 44, 22, "#e6e6e6"),
        Text("main: build passed in 4 min 12 s", 24, 92, 15, "#6cc070"),
        Text("release: tests failed on step integration", 24, 124, 15, "#e5534b"),
        Text("nightly: waiting for a runner", 24, 156, 15, "#d8b34a"),
        Text("docs: deployed to staging", 24, 188, 15, "#58a6ff"),
        Text("Last update 14:32 by the scheduler", 24, 236, 13, "#9da0a6"),
        Text("Retry", 58, 352, 15, "white"),
        Text("Cancel all", 196, 352, 15, "#e6e6e6"),
        Text("Open logs", 356, 352, 15, "#1e1f22"),
    ], draw=["-fill", "#2f6feb", "-draw", "roundrectangle 30,325 150,365 6,6",
             "-fill", "#3a3d41", "-draw", "roundrectangle 180,325 310,365 6,6",
             "-fill", "#c9d1d9", "-draw", "roundrectangle 340,325 470,365 6,6"])


def app_title_bar(at):
    return Picture("Notes", 760, 300, background="#fafafa", at=at, texts=[
        Text("Meeting notes - Planner", 60, 31, 16, "white"),
        Text("Agenda for Thursday", 30, 100, 18),
        Text("Review the open tickets and assign owners", 30, 140, 15),
        Text("Decide on the date of the next release", 30, 170, 15),
        Text("Share", 520, 31, 15, "white"),
        Text("Export", 600, 31, 15, "white"),
    ], draw=["-fill", "#7b3fb5", "-draw", "rectangle 0,0 760,46",
             "-fill", "#9b6fd0", "-draw", "roundrectangle 508,9 578,39 5,5",
             "-fill", "#9b6fd0", "-draw", "roundrectangle 590,9 668,39 5,5",
             "-fill", "white", "-draw", "circle 30,23 38,23",
             "-fill", "white", "-draw", "rectangle 700,14 718,32",
             "-fill", "#7b3fb5", "-draw", "rectangle 703,17 715,29"])


def selected_list(at):
    rows = ["Inbox", "Drafts", "Sent mail", "Archive", "Spam", "Trash"]
    texts = [Text("Mail folders", 24, 36, 20, "white")]
    draw = ["-fill", "#0b7a75", "-draw", "rectangle 0,0 520,56", "-fill", "#2a6fdb", "-draw", "rectangle 0,136 520,172"]
    for i, row in enumerate(rows):
        texts.append(Text(row, 36, 96 + 36 * i, 16, "white" if i == 2 else "#202020"))
    return Picture("Mail", 520, 320, background="white", texts=texts, draw=draw, at=at)


def cjk(at):
    return Picture("Languages", 720, 300, at=at, texts=[
        Text("Simplified and traditional Chinese", 24, 40, 16),
        Text("欢迎使用文字识别服务", 24, 100, 26, font=CJK_FONT),
        Text("请输入您的用户名和密码", 24, 150, 26, font=CJK_FONT),
        Text("歡迎使用文字識別服務", 24, 210, 26, font=CJK_FONT),
        Text("請輸入您的使用者名稱", 24, 260, 26, font=CJK_FONT),
    ])


def accents(at):
    return Picture("Menu du jour", 720, 320, at=at, texts=[
        Text("Crème brûlée et café au lait", 24, 50, 22),
        Text("Déjà vu à la fenêtre du château", 24, 100, 22),
        Text("Über die Brücke gehen Jürgen und Björn", 24, 150, 22),
        Text("Año nuevo en la montaña: piñata y canción", 24, 200, 22),
        Text("Smørrebrød på Østerbro, São Paulo, Łódź", 24, 250, 22),
    ])


def off_screen(screen_width):
    # The window starts 380 px before the right edge: the left column lies
    # on the screen, the right one beyond it.
    texts = [Text("Visible first line", 20, 60, 20), Text("Visible second line", 20, 100, 20),
             Text("Hidden beyond the edge", 480, 60, 20), Text("Also hidden away", 480, 100, 20)]
    return Picture("Edge", 800, 160, texts=texts, at=(screen_width - 380, 300), hidden=(2, 3),
                   title_shown=False)


XTERM_TEXT = [
    "$ ls -l /srv/data",
    "total 24",
    "drwxr-xr-x 2 alice staff 4096 Mar  3 10:12 archive",
    "-rw-r--r-- 1 alice staff 1834 Mar  3 10:15 notes.txt",
    "-rw-r--r-- 1 alice staff  912 Mar  2 17:40 report.csv",
    "$ grep -c error build.log",
    "17",
    "$ echo deployment finished",
    "deployment finished",
]


RELEASE = [
    "This release brings a faster start, a new history view and many small fixes.",
    "Known issue: the print preview may show the last page of a document twice.",
    "The history view lists every change of a file with its author and its time.",
    "Fixed: switching between two accounts no longer loses an unsaved draft.",
    "Search results now appear while you type and update as the index finishes.",
    "Attachments larger than fifty megabytes are uploaded in the background.",
    "The settings window remembers its size and the tab that was open last.",
    "Known issue: dragging files onto the dock icon may start two uploads.",
    "Keyboard shortcuts can be changed in the new shortcuts section of settings.",
    "The sync service retries for an hour when the network goes away.",
    "Fixed: the calendar showed meetings of other time zones an hour late.",
    "Printing a range of pages keeps the page numbers of the document.",
    "The history of a shared folder shows who invited each of its members.",
    "Fixed: renaming a folder while it synced could leave an empty copy.",
    "Large tables scroll smoothly and keep their header row in view.",
    "Spell checking knows six more languages, among them Welsh and Basque.",
    "The dark theme uses softer colours for links and selected text.",
    "Fixed: the export of a long report stopped before the last chapter.",
    "Notifications of mentions can be muted for a day or for a week.",
    "The installer checks the free disk space before it copies anything.",
    "Fixed: the window could open off the screen after a monitor was removed.",
    "Images pasted from the clipboard keep their original resolution.",
    "The offline mode keeps the last thirty days of every open project.",
    "Fixed: searching for words with accents found no matching notes.",
    "Start-up takes a third less time on computers with slow disks.",
    "The command palette lists recent files first, then every command.",
    "Fixed: the progress bar stayed visible after the upload finishes.",
    "Thanks to everyone who reported problems and tested the previews.",
]


def release_page(at=(100, 50)):
    """A page of 13 px text as a document viewer shows it."""
    texts = [Text("Release notes, version 4.2", 24, 34, 18)]
    texts += [Text(line, 24, 64 + 19 * i, 13) for i, line in enumerate(RELEASE)]
    return Picture("Release notes", 700, 64 + 19 * len(RELEASE) + 10, texts=texts, at=at)


PAGE_SIZE = (700, 64 + 19 * len(RELEASE) + 10)

# rows of a terminal whose first glyphs' stems stand one above the other
BUILD_ROWS = ["Compiling src/parser.c", "Linking build/app", "Build finished"]
GREP_ROWS = ["$ grep -n main src/*.c", "src/a.c:1:int main(void)", "src/b.c:1:int main_loop(void)",
             "src/c.c:1:int main_menu(void)", "src/d.c:1:int main_exit(void)"]
SHORT_WORD_ROWS = ["$ ./check --all", "3 runs done, no error seen", "the server was reset at noon",
                   "version 12 is now current"]
# a terminal's grid with one row in reverse video and one cell selected
REVERSE, SELECTED, PLAIN = "\x1b[7m", "\x1b[37;44m", "\x1b[0m"
GRID_ROWS = ["PID USER CPU MEM TIME COMMAND",
             "812 alice 3.1 1.2 " + SELECTED + "1310" + PLAIN + " editor",
             REVERSE + "2291 root 0.4 0.8 42 cron" + PLAIN,
             "3310 bob 7.9 4.5 905 browser",
             "4102 carol 0.0 0.1 7 shell"]

TITLES = [
    "New account", "Settings - Dark", "Notes editor", "Server console", "Inbox", "Downloads", "Calendar",
    "Image viewer", "Music player", "Terminal", "File manager", "System monitor", "Backup", "Printers",
    "Network", "Photos", "Contacts", "Weather", "Maps", "Clock", "Calculator", "Text editor", "Archive manager",
    "Disk usage", "Software update", "Video player", "Screenshot", "Character map", "Fonts", "Passwords",
    "Remote desktop", "Sound settings", "Mail - Drafts", "Tasks", "Invoices 2026", "Project plan",
    "Chat - Team", "Log viewer", "Power statistics", "About this computer",
]


def title_windows(titles, columns, cell, origin=(20, 20)):
    """Empty windows in a grid, each showing only its title."""
    windows = []
    for i, title in enumerate(titles):
        row, column = divmod(i, columns)
        at = (origin[0] + column * cell[0], origin[1] + row * cell[1])
        windows.append(Picture(title, cell[0] - 40, cell[1] - 50, at=at))
    return windows


def number_table(at):
    """A ruled table of short numbers, each cell a line of its own."""
    rows = [["Team", "Open", "Done"], ["North", "9", "48"], ["South", "4", "7"], ["West", "3", "12"]]
    texts, draw = [], ["-fill", "none", "-stroke", "#404040"]
    for r in range(len(rows) + 1):
        draw += ["-draw", f"line 20,{40 + 36 * r} 380,{40 + 36 * r}"]
    for x in (20, 180, 280, 380):
        draw += ["-draw", f"line {x},40 {x},{40 + 36 * len(rows)}"]
    for r, row in enumerate(rows):
        for c, cell in enumerate(row):
            texts.append(Text(cell, (30, 190, 290)[c], 64 + 36 * r, 15))
    return TablePicture("Team tasks", 400, 60 + 36 * len(rows), texts=texts, draw=draw, at=at)


def corpus():
    screens = [
        Screen("two-windows-black-first", (1280, 800), ("black",), login_pair(), focus=0,
               about="two white windows on the bare root, the first focused"),
        Screen("two-windows-black-second", (1280, 800), ("black",), login_pair(), focus=1,
               about="the same, the second focused"),
        Screen("two-windows-mid-grey", (1280, 800), ("solid", "#808080"), login_pair(), focus=1,
               about="the same on a mid-grey root"),
        Screen("two-windows-light-grey-qhd", (2560, 1440), ("solid", "#c8c8c8"), login_pair(), focus=0,
               about="the same on a light grey 2560x1440 root"),
        Screen("three-windows-dark-grey", (1920, 1080), ("solid", "#303030"), [
            Zenity("question", "Confirm", "Delete the selected files?", at=(120, 120)),
            XMessage("Notice", ["The backup finished without errors."], at=(700, 160)),
            Picture("Status", 600, 200, texts=[Text("Disk usage 72 percent", 20, 70, 28),
                                               Text("Next backup at midnight", 20, 130, 24)], at=(500, 600)),
        ], focus=1, about="zenity question, xmessage and a picture on dark grey"),
        Screen("zenity-entry-light-grey", (1280, 800), ("solid", "#d0d0d0"), [
            Zenity("entry", "Sign in", "Enter your account name", at=(400, 300)),
        ], focus=0, about="zenity entry"),
        Screen("zenity-list-gradient", (1920, 1080), ("gradient", "#1c3d6e", "#8fb3d9"), [
            Zenity("list", "Choose a city", "Pick the office to visit",
                   ["--column", "City", "--column", "Country", "Lisbon", "Portugal", "Oslo", "Norway",
                    "Madrid", "Spain", "Vienna", "Austria", "--width", "420", "--height", "360"],
                   shown=["City", "Country", "Lisbon", "Portugal", "Oslo", "Norway", "Madrid", "Spain", "Vienna",
                          "Austria"],
                   at=(600, 300)),
        ], focus=0, about="zenity list on a gradient wallpaper"),
        Screen("zenity-forms-photo", (1920, 1080), ("photo", 7), [
            Zenity("forms", "New contact", "Contact details",
                   ["--add-entry", "First name", "--add-entry", "Last name", "--add-entry", "Phone number"],
                   shown=["First name", "Last name", "Phone number"], at=(700, 300)),
        ], focus=0, about="zenity forms on a photographic wallpaper"),
        Screen("xterm-fixed-light-black", (1280, 800), ("black",), [
            XTerm("Terminal", XTERM_TEXT, geometry="70x14+120+120"),
        ], focus=0, about="xterm, bitmap fixed font, light background, bare root"),
        Screen("xterm-outline-dark-mid-grey", (1920, 1080), ("solid", "#808080"), [
            XTerm("Shell", XTERM_TEXT, font="DejaVu Sans Mono", size=9, fg="#d0d0d0", bg="#202020",
                  geometry="70x14+200+150"),
            XTerm("Logs", ["[info] service started on port 8080", "[warn] cache is cold",
                           "[info] 3 workers ready"], font="DejaVu Sans Mono", size=10,
                  geometry="60x6+900+650"),
        ], focus=1, about="two xterms with outline fonts (12 and 13 px), dark and light, on mid-grey"),
        Screen("xterm-dark-xmessage-light-grey", (1280, 800), ("solid", "#c0c0c0"), [
            XTerm("Build", ["$ make -j4", "compiling 42 files", "linking kivd", "build finished in 38 s"],
                  font="DejaVu Sans Mono", size=8, fg="#e0e0e0", bg="#101010", geometry="60x8+80+80"),
            XMessage("Reminder", ["Stand-up meeting in ten minutes.", "Room 4.12 on the fourth floor."],
                     buttons=["Snooze", "Dismiss"], at=(600, 450)),
        ], focus=0, about="xterm with a 10 px outline font and an xmessage with two buttons"),
        Screen("xmessage-black", (1280, 800), ("black",), [
            XMessage("Message", ["The printer on floor two is out of paper."], at=(200, 200)),
            XMessage("Question", ["Save the document before closing?"], buttons=["Save", "Discard", "Cancel"],
                     at=(500, 450)),
        ], focus=1, about="two xmessages with their default font and buttons on the bare root"),
        Screen("dense-page-light-grey", (1920, 1080), ("solid", "#d8d8d8"), [dense_page()], focus=0,
               about="a page of 28 lines of 13-14 px text"),
        Screen("ruled-table-gradient", (1920, 1080), ("gradient", "#4a2a6a", "#d08a5a"), [
            table_window((400, 250)),
        ], focus=0, about="a ruled table in a window over a gradient wallpaper"),
        Screen("dark-theme-black-qhd", (2560, 1440), ("black",), [dark_theme((300, 300))], focus=0,
               about="a dark-theme window with coloured text and buttons on the bare root"),
        Screen("gtk-dark-labels-black", (1280, 800), ("black",), [
            GtkLabels("Dark labels", ["Network settings", "Connected to office-wifi",
                                      "Signal strength good", "Proxy disabled", "Last checked today"],
                      at=(200, 150)),
            GtkLabels("White labels", ["Printer queue", "Two jobs waiting", "Paper tray full",
                                       "Toner level low", "Driver up to date"], fg="#ffffff", bg="#353535",
                      at=(700, 250)),
        ], focus=0, about="GTK windows of labels, #cccccc on #2b2b2b and white on #353535, bare root"),
        Screen("app-title-bar-mid-grey", (1920, 1080), ("solid", "#8a8a8a"), [app_title_bar((400, 300))],
               focus=0, about="an application's own coloured title bar with buttons"),
        Screen("selected-list-photo-qhd", (2560, 1440), ("photo", 3), [selected_list((900, 500))], focus=0,
               about="a list with a selected row under a coloured banner on a photographic wallpaper"),
        Screen("cjk-light-grey", (1280, 800), ("solid", "#cfcfcf"), [cjk((200, 200))], focus=0,
               about="simplified and traditional Chinese"),
        Screen("accents-dark-grey", (1280, 800), ("solid", "#2e2e2e"), [accents((200, 150))], focus=0,
               about="accented Latin"),
        Screen("off-screen-black", (1920, 1080), ("black",), [
            off_screen(1920),
            Picture("Inside", 500, 140, texts=[Text("Wholly on the screen", 20, 80, 26)], at=(300, 600)),
        ], focus=0, about="a window partly off screen"),
        Screen("four-windows-photo-qhd", (2560, 1440), ("photo", 11), [
            Zenity("question", "Update", "Install the updates now?", at=(200, 200)),
            XTerm("Console", XTERM_TEXT[:5], font="DejaVu Sans Mono", size=10, geometry="64x8+1200+200"),
            XMessage("Alert", ["Battery at 15 percent."], at=(300, 900)),
            Picture("Summary", 700, 220, texts=[Text("Weekly summary", 20, 50, 26),
                                                Text("Tasks done 18, open 5", 20, 110, 20),
                                                Text("Next review on Monday", 20, 160, 20)], at=(1400, 800)),
        ], focus=2, about="four windows on a photographic wallpaper"),
        Screen("three-windows-black-fhd", (1920, 1080), ("black",), [
            Picture("Orders", 700, 180, texts=[Text("Order 1042 shipped", 20, 70, 30),
                                               Text("Delivery expected Tuesday", 20, 130, 24)], at=(100, 100)),
            Picture("Stock", 600, 180, texts=[Text("Stock level 318 units", 20, 80, 28)], at=(900, 150)),
            Zenity("entry", "Search", "Find an order by number", at=(600, 550)),
        ], focus=2, about="three windows on the bare root at 1920x1080"),
        # a line read whole whatever surrounds it: one page in four surroundings
        Screen("page-13px-black", (1280, 800), ("black",), [release_page()], focus=0,
               about="a page of 13 px text in a window on the bare root"),
        Screen("page-13px-photo", (1280, 800), ("photo", 5), [release_page()], focus=0,
               about="the same page on a photographic wallpaper"),
        Screen("page-13px-bare", PAGE_SIZE, ("black",), [release_page(at=(0, 0))], window_manager=False,
               about="the same page alone: the screen is the picture"),
        Screen("page-13px-window", (1280, 800), ("solid", "#808080"), [release_page()], focus=0, window=0,
               about="the same page read with window.findText (a crop of the screen)"),
        Screen("short-letters-xmessage", (1280, 800), ("black",), [
            XMessage("Disk check", ["No errors were found on drive two."], at=(200, 150)),
            XTerm("Checks", SHORT_WORD_ROWS, geometry="50x6+200+400"),
        ], focus=0, about="words of short letters only in bitmap fonts"),
        Screen("three-row-xterm", (1280, 800), ("black",), [
            XTerm("Make", BUILD_ROWS, geometry="40x4+150+120"),
            XTerm("Search", GREP_ROWS, geometry="44x6+150+400"),
        ], focus=0, about="terminals whose rows' first stems stand one above the other"),
        Screen("reverse-video-grid", (1280, 800), ("solid", "#c0c0c0"), [
            XTerm("Processes", GRID_ROWS, geometry="50x6+150+150"),
        ], focus=0, about="a terminal grid with a reverse-video row and a selected cell"),
        Screen("number-cells", (1280, 800), ("black",), [
            Zenity("list", "Stock", "Items in store",
                   ["--column", "Item", "--column", "Count", "Bolts", "42", "Nuts", "17", "Gears", "8",
                    "Springs", "25", "--width", "360", "--height", "320"],
                   shown=["Item", "Count", "Bolts", "42", "Nuts", "17", "Gears", "8", "Springs", "25"],
                   at=(100, 100)),
            number_table((600, 150)),
        ], focus=0, about="short number cells: a zenity list's column and a ruled table"),
        Screen("window-titles-a", (1920, 1080), ("solid", "#303030"), title_windows(TITLES[:20], 4, (460, 200)),
               focus=0, about="twenty windows showing only their titles"),
        Screen("window-titles-b", (1920, 1080), ("gradient", "#1c3d6e", "#8fb3d9"),
               title_windows(TITLES[20:], 4, (460, 200)), focus=5,
               about="twenty more windows showing only their titles, on a gradient"),
        Screen("helvetica-dialog-bare", (1280, 800), ("black",), [
            XMessage("xmessage", ["HELLO KIV"], buttons=["Continue"], at=(300, 200),
                     font="-*-helvetica-bold-r-*-*-24-*-*-*-*-*-*-*"),
        ], window_manager=False, about="xmessage in 24 px bold helvetica on the bare X server"),
        Screen("helvetica-dialog-openbox", (1280, 800), ("black",), [
            XMessage("xmessage", ["HELLO KIV"], buttons=["Continue"], at=(300, 200),
                     font="-*-helvetica-bold-r-*-*-24-*-*-*-*-*-*-*", title_shown=False),
        ], focus=0, about="the same dialog under openbox (its title cut to \"x...e\")"),
    ]
    return screens + ocr_quality_scripts.corpus() + ocr_quality_kinds.corpus()


# -- building a screen -------------------------------------------------------

def render_picture(picture, path):
    args = ["convert", "-size", f"{picture.width}x{picture.height}", f"xc:{picture.background}"]
    args += picture.draw
    args += ["-stroke", "none"]
    for t in picture.texts:
        args += ["-font", t.font, "-pointsize", str(t.size), "-fill", t.fill, "-annotate", f"+{t.x}+{t.y}", t.text]
    args += ["-depth", "8", str(path)]
    subprocess.run(args, check=True)


def set_root(desktop, root, size, folder):
    kind = root[0]
    if kind == "black":
        return
    if kind == "solid":
        desktop.run(["xsetroot", "-solid", root[1]], check=True)
        return
    path = folder / "wallpaper.png"
    width, height = size
    if kind == "gradient":
        subprocess.run(["convert", "-size", f"{width}x{height}", f"gradient:{root[1]}-{root[2]}",
                        "-depth", "8", str(path)], check=True)
    else:
        subprocess.run(["convert", "-size", f"{width // 4}x{height // 4}", "-seed", str(root[1]),
                        "plasma:fractal", "-blur", "0x1", "-resize", f"{width}x{height}!", "-depth", "8",
                        str(path)], check=True)
    desktop.run(["/usr/bin/python3", str(Path(__file__).resolve()), "--wallpaper", str(path)], check=True,
                timeout=120)


def set_wallpaper(path):
    """Makes the picture at `path` the root window's background (run with
    DISPLAY set); the pixmap outlives this client."""
    from Xlib import X, display
    rgb = subprocess.run(["convert", str(path), "-depth", "8", "bgra:-"], capture_output=True, check=True).stdout
    size = subprocess.run(["identify", "-format", "%w %h", str(path)], capture_output=True, text=True,
                          check=True).stdout.split()
    width, height = int(size[0]), int(size[1])
    d = display.Display()
    root = d.screen().root
    pixmap = root.create_pixmap(width, height, d.screen().root_depth)
    gc = pixmap.create_gc()
    rows = max(1, 200000 // (width * 4))
    for top in range(0, height, rows):
        count = min(rows, height - top)
        pixmap.put_image(gc, 0, top, width, count, X.ZPixmap, 24, 0,
                         rgb[top * width * 4:(top + count) * width * 4])
    root.change_attributes(background_pixmap=pixmap)
    root.clear_area()
    d.set_close_down_mode(X.RetainPermanent)
    d.sync()
    d.close()


def start_window(desktop, window, index, folder):
    wid = ocr_quality_scripts.start(desktop, window, index, folder)
    if wid is None:
        wid = ocr_quality_sweep.start(desktop, window, index, folder)
    if wid is None:
        wid = ocr_quality_kinds.start(desktop, window, index, folder)
    if wid is not None:
        return wid
    name = f"w{index}"
    if isinstance(window, Picture):
        path = folder / f"{name}.png"
        render_picture(window, path)
        x, y = window.at
        desktop.spawn(name, ["display", "-title", window.title, "-geometry", f"+{x}+{y}", str(path)])
    elif isinstance(window, Zenity):
        args = ["zenity", f"--{window.kind}", "--title", window.title, "--text", window.text] + window.args
        desktop.spawn(name, args)
    elif isinstance(window, XTerm):
        text = folder / f"{name}.txt"
        text.write_text("\n".join(window.text) + "\n")
        args = ["xterm", "-T", window.title, "-geometry", window.geometry, "-fg", window.fg, "-bg", window.bg,
                "+sb", "-bc"]
        if window.font:
            args += ["-fa", window.font, "-fs", str(window.size)]
        else:
            args += ["-fn", "fixed"]
        # The cursor is hidden so that it draws no block beside the text.
        script = f"printf '\\033[?25l'; cat {shlex.quote(str(text))}; exec sleep 100000"
        desktop.spawn(name, args + ["-e", "sh", "-c", script])
    elif isinstance(window, XMessage):
        x, y = window.at
        font = ["-fn", window.font] if window.font else []
        desktop.spawn(name, ["xmessage", "-title", window.title, "-geometry", f"+{x}+{y}", *font,
                             "-buttons", ",".join(window.buttons), "\n".join(window.text)])
    elif isinstance(window, GtkLabels):
        x, y = window.at
        desktop.spawn(name, ["/usr/bin/python3", str(SUPPORT / "gtk_labels.py"), "--title", window.title, "--fg", window.fg,
                             "--bg", window.bg, "--points", str(window.points), "--geometry", f"+{x}+{y}",
                             *window.labels])
    else:
        raise TypeError(window)
    wid = desktop.wait_for_window(window.title, timeout=120)
    at = getattr(window, "at", None)
    if at is not None:
        # openbox places a window where it likes; the screen wants it here
        # (partly off the screen too).
        desktop.run(["xdotool", "windowmove", "--sync", str(wid), str(at[0]), str(at[1])], check=True)
    return wid


def build(screen, desktop, folder):
    """Puts `screen` on `desktop` (already started at its size)."""
    set_root(desktop, screen.root, screen.size, folder)
    ids = [start_window(desktop, window, i, folder) for i, window in enumerate(screen.windows)]
    if screen.windows and screen.window_manager:
        focus = ids[screen.focus]
        desktop.run(["xdotool", "windowactivate", "--sync", str(focus)], check=True)
    # The pointer out of the way, so that no window shows a hover.
    desktop.run(["xdotool", "mousemove", str(screen.size[0] - 1), str(screen.size[1] - 1)], check=True)
    wait_still(desktop)
    return ids


def describe(screen):
    return {"name": screen.name, "size": list(screen.size), "root": list(screen.root), "about": screen.about,
            "truth": screen.truth()}


if __name__ == "__main__":
    import sys
    if len(sys.argv) == 3 and sys.argv[1] == "--wallpaper":
        set_wallpaper(sys.argv[2])
        sys.exit(0)
    print(json.dumps([describe(s) for s in corpus()], ensure_ascii=False, indent=1))
