"""Screens of bench/ocr_quality whose words are of several scripts: Chinese
words on Latin lines in zenity dialogs, traditional Chinese alone, a GTK
menu with accelerators (Ctrl+X) on a screen with no Chinese, Spanish and
French accents."""

from dataclasses import dataclass, field

from ocr_quality_windows import CJK_FONT, SUPPORT, Picture, Screen, Text, Zenity, wait_still

GTK_MENU = SUPPORT / "gtk_menu.py"


@dataclass
class ZenityInfo(Zenity):
    """A zenity message: its title, its text and an OK button."""

    def lines(self):
        return [self.title, self.text, "OK"]


@dataclass
class GtkMenu:
    """A GTK window with one menu in its bar, opened by a click on it: the
    menu's name and each item beside its accelerator."""
    title: str
    menu: str
    items: list  # (label, accelerator as GTK parses it, accelerator as shown)
    at: tuple = (100, 100)
    opened: bool = field(default=True)

    def lines(self):
        lines = [self.title, self.menu]
        for label, _, shown in self.items:
            lines += [label, shown]
        return lines

    def command(self):
        return ["/usr/bin/python3", str(GTK_MENU), "--title", self.title, self.menu,
                *(f"{label}={accelerator}" for label, accelerator, _ in self.items)]


def open_menu(desktop, wid):
    """Clicks the menu's name in the window's bar, as a user opens it."""
    desktop.run(["xdotool", "mousemove", "--window", str(wid), "20", "12", "click", "1"], check=True)


TRADITIONAL = ["檔案已儲存", "設定 網路 顯示 聲音", "歡迎使用文字識別服務", "請輸入您的使用者名稱"]

ACCENTED = [
    "Señor Muñoz está aquí mañana",
    "¿Dónde está la estación? ¡Qué bien!",
    "Le garçon a réservé une chambre à l'hôtel",
    "Où est la bibliothèque? Près de la forêt.",
]


def corpus():
    return [
        Screen("mixed-chinese-latin-zenity", (1280, 800), ("solid", "#d0d0d0"), [
            ZenityInfo("info", "Status", "用户 Anna 登录成功 login ok", at=(200, 150)),
            ZenityInfo("info", "Orders", "订单 1042 已发货 下午 Order shipped", at=(650, 420)),
        ], focus=0, about="zenity messages with Chinese words on mostly Latin lines"),
        Screen("traditional-chinese", (1280, 800), ("solid", "#cfcfcf"), [
            Picture("Traditional", 620, 300, at=(200, 150),
                    texts=[Text(line, 24, 60 + 60 * i, 26, font=CJK_FONT) for i, line in enumerate(TRADITIONAL)]),
            ZenityInfo("info", "Saved", "檔案已儲存", at=(700, 500)),
        ], focus=1, about="traditional Chinese alone, drawn and in a zenity message"),
        Screen("menu-accelerators", (1280, 800), ("solid", "#6a7a8a"), [
            GtkMenu("Editor", "Edit", [("Cut", "<Control>x", "Ctrl+X"), ("Copy", "<Control>c", "Ctrl+C"),
                                       ("Paste", "<Control>v", "Ctrl+V"), ("Select All", "<Control>a", "Ctrl+A")],
                    at=(200, 150)),
        ], focus=0, about="a GTK menu with accelerators, no Chinese on the screen"),
        Screen("accents-spanish-french", (1280, 800), ("solid", "#e0e0e0"), [
            Picture("Frases", 760, 280, at=(150, 120),
                    texts=[Text(line, 24, 60 + 55 * i, 20) for i, line in enumerate(ACCENTED)]),
            ZenityInfo("info", "Aviso", "Señor Muñoz está aquí mañana", at=(500, 500)),
        ], focus=1, about="Spanish and French accents, drawn and in a zenity message"),
    ]


def start(desktop, window, index, folder):
    """Starts a window of this file's kinds; None for the others."""
    if not isinstance(window, GtkMenu):
        return None
    desktop.spawn(f"w{index}", window.command())
    wid = desktop.wait_for_window(window.title, timeout=120)
    x, y = window.at
    desktop.run(["xdotool", "windowmove", "--sync", str(wid), str(x), str(y)], check=True)
    wait_still(desktop)
    open_menu(desktop, wid)
    return wid
