"""The keyboard's line of waiters survives what other X clients write in its
listing on the root window (`_KIV_KEYBOARD_LINE`): another type (as xprop
writes it), another format, ids of windows that do not exist, or the
listing removed while a daemon's Runner that stood in the line lives. Each
typist of every road (in-process, a new MCP server, the Run's Runner)
types its text, and twenty typists at once after a removal all come out
whole. Witnesses: xev (the keys in the order the window got them), xprop,
python-xlib."""

import re
import subprocess
import unittest

from kivtest import wait_until
from test_keyboard_turn_limits import DaemonTypists, McpServer, Typist

LISTING = "_KIV_KEYBOARD_LINE"
# Writes the listing as a client of another program would, and leaves.
WRITE = (
    "import sys\n"
    "from Xlib import X, Xatom, display\n"
    "d = display.Display()\n"
    "root = d.screen().root\n"
    "listing = d.intern_atom('" + LISTING + "')\n"
    "if sys.argv[1] == 'another format':\n"
    "    root.change_property(listing, Xatom.WINDOW, 16, [1, 2])\n"
    "else:\n"
    "    root.change_property(listing, Xatom.WINDOW, 32, [0x1fffff1, 0x1fffff2, 0x1fffff3])\n"
    "d.sync()\n")


class KeyboardLineWrites(DaemonTypists, unittest.TestCase):
    def write_listing(self, how):
        if how == "another type":
            self.x("xprop", "-root", "-f", LISTING, "8s", "-set", LISTING, "x")
        elif how == "removed":
            self.x("xprop", "-root", "-remove", LISTING)
        else:
            self.x("/usr/bin/python3", "-c", WRITE, how)

    def type_on(self, road, text, server=None):
        """Types `text` on `road` ("in-process", "mcp" through `server`,
        "runner" through the Run's Runner); its status and failure."""
        if road == "mcp":
            server.call(text, "input.typeText", {"text": text})
            content = server.content(text)
            return content["status"], content.get("failure")
        typist = self.start_typist(road, text)
        returncode, document, err = typist.finished()
        return document["status"], document.get("failure")

    def start_typist(self, road, text):
        return Typist(self, ["input.typeText", text], "run" if road == "runner" else road)

    def test_every_road_types_whatever_another_client_wrote_in_the_listing(self):
        log = self.start_xev("KIV listing writes")
        first = McpServer(self)
        expected = ""
        # The Run's Runner and an MCP server stand in the line before any write.
        for road, text in (("runner", "ab"), ("mcp", "cd")):
            self.assertEqual(self.type_on(road, text, first), ("completed", None))
            expected += text
        letters = iter("efghijklmnopqrstuvwxyz")
        for how in ("another type", "another format", "windows that do not exist", "removed"):
            self.write_listing(how)
            server = McpServer(self)  # a new one
            for road in ("in-process", "mcp", "runner"):
                with self.subTest(written=how, road=road):
                    text = next(letters) * 3
                    self.assertEqual(self.type_on(road, text, server), ("completed", None))
                    expected += text
            # The one that stood in line before types too.
            text = next(letters) * 3
            self.assertEqual(self.type_on("mcp", text, first), ("completed", None))
            expected += text
            self.assertRegex(self.x("xprop", "-root", LISTING), rf"^{LISTING}\(WINDOW\): window id # 0x[0-9a-f]+")
        self.assertEqual(self.settled(log, expected), expected)

    def settled(self, log, expected):
        return wait_until(lambda: (lambda t: t if len(t) >= len(expected) else None)(self.typed(log)),
                          "every text in the window")

    def test_twenty_typists_at_once_after_the_listing_was_removed_come_out_whole(self):
        log = self.start_xev("KIV listing removed")
        # The Run's Runner and two MCP servers stood in the line before the
        # removal; the typists started after it find none.
        servers = [McpServer(self), McpServer(self)]
        for road, server in (("runner", None), ("mcp", servers[0]), ("mcp", servers[1])):
            self.assertEqual(self.type_on(road, "0", server), ("completed", None))
        self.write_listing("removed")
        letters = "abcdefghijklmnopqrst"
        texts = [letter * 30 for letter in letters]
        typists = []
        for index, text in enumerate(texts):
            road = ("in-process", "runner", "mcp", "mcp")[index % 4] if index < 16 else "in-process"
            if road == "mcp":
                server = servers[index % 8 // 4]  # calls 2, 3, 6, ... go to one server or the other
                server.call(text, "input.typeText", {"text": text})
                typists.append((server, text))
            else:
                typists.append(self.start_typist(road, text))
        for typist in typists:
            if isinstance(typist, tuple):
                server, text = typist
                content = server.content(text)
                outcome = content["status"], content.get("failure")
            else:
                returncode, document, err = typist.finished()
                outcome = document["status"], document.get("failure")
            self.assertEqual(outcome, ("completed", None))
        typed = self.settled(log, "000" + "".join(texts))
        self.assertEqual(typed[:3], "000")
        self.assertEqual(sorted(m.group(0) for m in re.finditer(r"(.)\1*", typed[3:])), texts)


if __name__ == "__main__":
    unittest.main()
