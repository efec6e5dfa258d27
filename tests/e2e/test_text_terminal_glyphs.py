"""`kiv invoke screen.findText` writes a terminal's glyphs as they are drawn:
xterms in every X bitmap font size and in Liberation Mono, dark on light and
light on dark, each on a fresh private Xvfb, showing equals signs, colons,
semicolons, "l", "1" and "I" (a blank row between rows). An equals sign is
never read as a colon ("PAGER=less" is found, "PAGER:less" is not), a one
never made of an "l" ("ls -l" not "-11"), a bitmap font's "lll" read as
drawn; the "@" of a coloured prompt is never made a letter of another Latin
pack ("root@gw1" not "rootēgw1"), and a prompt's bold coloured start is
read with its line ("mail@relay:/var/log$ tail -n 20 syslog"), in 8x13bold
too, whose glyphs the engine reads twice ("$((11*101))", "gw1"); a row of
isolated characters in Liberation Mono is text. Witnesses: xwininfo for the
windows, `import` for when a window has drawn itself."""

import json
import subprocess
import tempfile
import unittest
from pathlib import Path

import kivtest
from desktop import Desktop
from desktop_witness import window_drawn

WAIT = 60.0
FONTS = [("fixed", ["-fn", "fixed"], True), ("7x14", ["-fn", "7x14"], True), ("8x13bold", ["-fn", "8x13bold"], True),
         ("9x15", ["-fn", "9x15"], True), ("10x20", ["-fn", "10x20"], True), ("12x24", ["-fn", "12x24"], True),
         ("Liberation Mono 10", ["-fa", "Liberation Mono", "-fs", "10"], False)]
ROWS = ["$ export PAGER=less", "width = 80", "a=b x==y", "k = 10", 'if [ "$a" == "$b" ]; then', "lll ls -l --color",
        "10:12 src/a.c:1:int x;", "cd /usr/lib; ls", "Il1 1l1 I1l"]
# read whole in both windows in every font
WHOLE = ["$ export PAGER=less", "width = 80", "k = 10", "cd /usr/lib; ls"]
# and in the bitmap fonts, where an "l" and a one are told by their serif
# and flag (a monospace font's "l" draws at 10 pt the ink of a sans font's
# one, and stays as the engine reads it)
WHOLE_IN_BITMAP_FONTS = ["lll ls -l --color", "Il1 1l1 I1l"]
# what an equals sign read as a colon or an "l" made a one would write
NEVER = ["PAGER:", " : ", "::", "a:b", "-11", "11l", "1s"]
COLOURS = (("white", "black"), ("black", "white"))
# coloured prompts and a log, as a shell and the kernel print them
PROMPTS = ["\033[1;32mdana@tide\033[0m:\033[1;34m~/project\033[0m$ echo $((11*101))",
           "\033[1;31mroot@gw1\033[0m:/etc/cron.d# ls",
           "\033[32mroot@gw1\033[0m:\033[34m/etc/cron.d\033[0m# cat hourly",
           "\033[1;32mmail@relay\033[0m:\033[1;34m/var/log\033[0m$ tail -n 20 syslog",
           "kernel: eth0 link is up", "[  5.120] eth0 link is up (1000 Mbps)", "total = $((a*b)) % 7"]
# a text after an "@" of the prompts, found only with its "@"
AFTER_AT = ["/etc/cron.d# cat hourly", "relay:/var/log$"]
# prompts read whole, their coloured user name and path with the rest
WHOLE_PROMPTS = ["dana@tide:~/project$ echo $((11*101))", "root@gw1:/etc/cron.d# ls",
                 "mail@relay:/var/log$ tail -n 20 syslog", "total = $((a*b)) % 7"]
# a bracket read as a "C"
PROMPTS_NEVER = ["C 5.120]", "C  5.120]"]
# a terminal's row of isolated characters
SHORT_TOKENS = "; i j : l 1 I | / f"


def xterm(title, font, background, foreground, geometry, rows=ROWS):
    rows = " ".join("'" + row.replace("'", "'\\''") + "'" for row in rows)
    shown = "printf '\\033[?25l'; printf '%b\\n\\n' " + rows + "; exec sleep 600"
    return ["xterm", "-title", title, *font, "-bg", background, "-fg", foreground, "-geometry", geometry, "+sb",
            "-e", "sh", "-c", shown]


class TerminalGlyphsTest(unittest.TestCase):
    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="kiv-terminal-glyphs-"))
        self.addCleanup(subprocess.run, ["rm", "-rf", str(self.tmp)])

    def show(self, desktop, title, args):
        """Starts a program and waits until its window has drawn itself."""
        desktop.spawn(title, args)
        window = desktop.wait_for_window(title)
        self.assertTrue(window_drawn(desktop, window, WAIT), f"{title} never drew itself")
        return window

    def find(self, desktop, query):
        home = self.tmp / "home"
        home.mkdir(exist_ok=True)
        env = kivtest.base_env(home=home, display=desktop.display)
        result = kivtest.run_kiv(["invoke", "screen.findText", query, "--json"], cwd=self.tmp, env=env, timeout=180)
        self.assertEqual((result.returncode, result.stderr), (0, b""), result.stdout)
        return [m["text"] for m in json.loads(result.stdout)["result"]["matches"]]

    def test_a_terminals_glyphs_are_written_as_drawn_in_every_font(self):
        for name, font, bitmap in FONTS:
            with self.subTest(font=name):
                desktop = Desktop(compositor=False, window_manager=False, timeout=WAIT).start()
                try:
                    for i, (background, foreground) in enumerate(COLOURS):
                        title = f"{name} {background}"
                        self.show(desktop, title, xterm(title, font, background, foreground, f"40x19+{20 + 620 * i}+20"))
                    texts = self.find(desktop, "")
                    wanted = WHOLE + (WHOLE_IN_BITMAP_FONTS if bitmap else [])
                    self.assertEqual([row for row in wanted if texts.count(row) < len(COLOURS)], [], texts)
                    self.assertEqual([t for t in texts if any(wrong in t for wrong in NEVER)], [])
                    self.assertEqual(self.find(desktop, "PAGER=less"), ["$ export PAGER=less"] * len(COLOURS))
                    self.assertEqual(self.find(desktop, "PAGER:less"), [])
                finally:
                    desktop.stop()

    def test_a_prompts_symbols_stay_symbols(self):
        for name in ("8x13bold", "10x20"):
            with self.subTest(font=name):
                desktop = Desktop(compositor=False, window_manager=False, timeout=WAIT).start()
                try:
                    self.show(desktop, name, xterm(name, ["-fn", name], "white", "black", "60x16+20+20", PROMPTS))
                    texts = self.find(desktop, "")
                    self.assertEqual([t for t in texts if any(c.isalpha() and not c.isascii() for c in t)], [], texts)
                    for query in AFTER_AT:
                        found = self.find(desktop, query)
                        self.assertTrue(found, (query, texts))
                        self.assertEqual([t for t in found if "@" not in t.split(query)[0]], [], texts)
                    self.assertEqual([row for row in WHOLE_PROMPTS if row not in texts], [], texts)
                    self.assertEqual([t for t in texts if any(wrong in t for wrong in PROMPTS_NEVER)], [])
                finally:
                    desktop.stop()

    def test_a_row_of_short_tokens_is_text_in_a_truetype_terminal(self):
        """Liberation Mono's row of isolated characters, a third of them
        punctuation, comes back in both windows (its "1" and "/"
        read as the engine reads them)."""
        desktop = Desktop(compositor=False, window_manager=False, timeout=WAIT).start()
        try:
            for i, (background, foreground) in enumerate(COLOURS):
                title = f"Tokens {background}"
                self.show(desktop, title, xterm(title, ["-fa", "Liberation Mono", "-fs", "10"], background, foreground,
                                                f"40x5+{20 + 620 * i}+20", [SHORT_TOKENS, "ls -l --color"]))
            texts = self.find(desktop, "")
            read = [t for t in texts if t.replace(" ", "").startswith(SHORT_TOKENS.replace(" ", "")[:5])]
            self.assertEqual(len(read), len(COLOURS), texts)
        finally:
            desktop.stop()


if __name__ == "__main__":
    unittest.main()
