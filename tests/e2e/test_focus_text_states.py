"""`kiv invoke input.focusText` on a GTK form over a private session bus:
a label's text focuses the entry it labels, and entries that are
insensitive or not shown are never focused (the command fails saying so).
Witnesses: the form's own focus log and pyatspi."""

import os
import subprocess
import time
import unittest

from desktop_witness import DesktopCommandTest
from session_bus import on_bus, start_session_bus

WAIT = 30.0
SUPPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support")
FIXTURE = os.path.join(SUPPORT, "form_fixture.py")
TARGET = ("--target", "org.example.KivForm")
# Prints the label of the entry that pyatspi sees focused, "" when none.
FOCUSED = """
import pyatspi, sys
def walk(node):
    if node is None: return
    if node.getRoleName() == "text" and node.getState().contains(pyatspi.STATE_FOCUSED):
        for relation in node.getRelationSet():
            if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
                print(relation.getTarget(0).name); sys.exit(0)
    for child in node: walk(child)
for app in pyatspi.Registry.getDesktop(0):
    if app is not None and app.get_process_id() == int(sys.argv[1]): walk(app)
"""


class FocusTextStatesTest(DesktopCommandTest):
    desktop_options = {"compositor": False}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.bus_address = start_session_bus(cls.desktop)
        except BaseException:
            cls.desktop.stop()
            raise

    def setUp(self):
        super().setUp()
        on_bus(self.env, self.bus_address)
        log = open(self.tmp / "form.log", "wb")
        self.addCleanup(log.close)
        self.form = subprocess.Popen(["/usr/bin/python3", FIXTURE], env=self.env, stdout=log,
                                     stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (self.form.kill(), self.form.wait()))
        self.wait_printed("focus Search field")
        self.wait_focused("Search field")

    def printed(self):
        return (self.tmp / "form.log").read_text().splitlines()

    def wait_printed(self, line):
        deadline = time.monotonic() + WAIT
        while line not in self.printed():
            self.assertLess(time.monotonic(), deadline, f"the form printed {self.printed()}")
            time.sleep(0.05)

    def focused(self):
        result = subprocess.run(["/usr/bin/python3", "-c", FOCUSED, str(self.form.pid)], capture_output=True,
                                text=True, env=self.env, timeout=WAIT)
        return result.stdout.strip()

    def wait_focused(self, label):
        deadline = time.monotonic() + WAIT
        while self.focused() != label:
            self.assertLess(time.monotonic(), deadline, f"pyatspi never saw {label} focused")
            time.sleep(0.1)

    def test_a_label_focuses_the_entry_it_labels(self):
        lines = self.kiv_human("input.focusText", "Name", *TARGET)
        self.assertEqual(lines[2], "  Query: Name")
        self.assertRegex(lines[3], r"^  Resolved AX path: 0(\.\d+)+$")
        self.assertEqual(lines[4], "  Role: AXTextField")
        self.wait_printed("focus Name")
        self.wait_focused("Name")

    def test_insensitive_and_hidden_entries_are_never_focused(self):
        cases = (("Disabled field", "is not enabled"), ("Hidden field", "is not showing"))
        for query, reason in cases:
            with self.subTest(query=query):
                document = self.kiv_json("input.focusText", query, *TARGET, returncode=1)
                self.assert_failure(document, "input.focusText", f"AX text node matching query {query} {reason}")
        # Nothing moved the focus meanwhile: the form still has it where it began.
        self.assertEqual(self.printed(), ["focus Search field"])
        self.assertEqual(self.focused(), "Search field")


if __name__ == "__main__":
    unittest.main()
