"""The accessibility tree, focus, actions and inspection through the native
bridge, run with the test-only kiv-native-probe against zenity dialogs on a
private desktop with a private session bus (which starts the accessibility
bus on demand). pyatspi, a separate AT-SPI client, is the witness."""

import json
import os
import re
import subprocess
import time
import unittest

import kivtest
from desktop import Desktop
import programs
from native_probe import probe_path

WITNESS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "atspi_witness.py")
CANONICAL_PATH = re.compile(r"^0(\.(0|[1-9][0-9]*))*$")
TIMESTAMP = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
SHIFTED = "the AX tree likely shifted since observation; capture a fresh tree and retry "
WAIT = 30.0


ACCESSIBILITY_TOOLS = ("zenity", "dbus-daemon", "/usr/libexec/at-spi-bus-launcher")


class AccessibleDesktop:
    """A desktop with its own session bus; zenity dialogs on it register with
    the accessibility bus that the session bus starts."""

    def __enter__(self):
        self.desktop = Desktop(compositor=False).start()
        try:
            daemon = self.desktop.spawn("dbus", ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                        stdout=subprocess.PIPE)
            self.bus_address = daemon.stdout.readline().decode().strip()
            daemon.stdout.close()
            if not self.bus_address:
                raise RuntimeError("dbus-daemon did not report its address")
        except BaseException:
            self.desktop.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.desktop.stop()
        return False

    def env(self, with_bus=True):
        env = kivtest.base_env(display=self.desktop.display)
        for name in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "NO_AT_BRIDGE", "GTK_MODULES"):
            env.pop(name, None)
        if with_bus:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        return env

    def zenity(self, name, *args):
        return self.desktop.spawn(name, ["zenity", *args], env=self.env())

    def probe(self, operation, request, with_bus=True):
        result = subprocess.run([probe_path(), operation, json.dumps(request)], capture_output=True,
                                env=self.env(with_bus), timeout=60)
        if result.returncode != 0:
            raise AssertionError(result.stderr.decode())
        return json.loads(result.stdout)

    def witness(self, *args):
        result = subprocess.run(["/usr/bin/python3", WITNESS, *map(str, args)], capture_output=True, text=True,
                                env=self.env(), timeout=60)
        if result.returncode != 0:
            raise AssertionError(result.stderr)
        return result.stdout.strip()

    def tree_with(self, app, role, title=None, max_depth=16, max_children=64):
        """Captures until a node with this role (and title) is listed."""
        deadline = time.monotonic() + WAIT
        while True:
            tree = self.probe("capture_ax_tree", {"app": app, "max_depth": max_depth, "max_children": max_children})
            for i, node_role in enumerate(tree.get("roles", [])):
                if node_role == role and (title is None or tree["titles"][i] == title):
                    return tree, tree["paths"][i]
            if time.monotonic() > deadline:
                raise AssertionError(f"no {role} {title or ''} appeared: {tree}")
            time.sleep(0.05)


SESSION = None


def setUpModule():
    global SESSION
    if probe_path():
        programs.require(*ACCESSIBILITY_TOOLS)
        SESSION = AccessibleDesktop().__enter__()


def tearDownModule():
    if SESSION is not None:
        SESSION.__exit__(None, None, None)


def stop(dialog):
    if dialog.poll() is None:
        dialog.terminate()
        dialog.wait(timeout=WAIT)


def focus(session, pid, path, role=""):
    return session.probe("set_ax_focused", {"pid": pid, "path": path, "expected_role": role})


@unittest.skipUnless(probe_path(), "kiv-native-probe is not built")
class EntryDialogTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = SESSION
        cls.dialog = cls.session.zenity("zenity-entry", "--entry", "--title", "KIV AX", "--text", "Name")
        try:
            cls.tree, cls.entry = cls.session.tree_with("zenity", "AXTextField")
        except BaseException:
            stop(cls.dialog)
            raise

    @classmethod
    def tearDownClass(cls):
        stop(cls.dialog)

    def test_depth_zero_is_the_window_alone(self):
        tree = self.session.probe("capture_ax_tree", {"app": " ZENITY ", "max_depth": 0, "max_children": 64})
        self.assertNotIn("error_message", tree)
        self.assertEqual((tree["depths"], tree["paths"], tree["window_title"]), ([0], ["0"], "KIV AX"))
        self.assertEqual(tree["pid"], self.dialog.pid)
        self.assertEqual(tree["app_name"].lower(), "zenity")

    def test_full_tree_has_one_text_field_and_the_witness_counts_the_same_nodes(self):
        for max_depth, max_children in ((16, 64), (3, 64), (16, 1), (2, 0)):
            tree = self.session.probe("capture_ax_tree", {"app": "zenity", "max_depth": max_depth,
                                                          "max_children": max_children})
            columns = [k for k, v in tree.items() if isinstance(v, list)]
            self.assertEqual({len(tree[k]) for k in columns}, {len(tree["paths"])})
            self.assertTrue(all(CANONICAL_PATH.match(p) for p in tree["paths"]), tree["paths"])
            self.assertEqual(int(self.session.witness("count", self.dialog.pid, max_depth, max_children)),
                             len(tree["paths"]), (max_depth, max_children))
        self.assertEqual(self.tree["roles"].count("AXTextField"), 1)
        self.assertEqual(self.tree["roles"].count("AXButton"), 2)
        self.assertEqual(self.tree["roles"][0], self.tree["root_role"])

    def test_frames_are_the_screen_extents_the_witness_reads(self):
        tree = self.tree
        for i, path in enumerate(tree["paths"]):
            frame = [tree[k][i] for k in ("x_values", "y_values", "width_values", "height_values")]
            witness = [int(v) for v in self.session.witness("extents", self.dialog.pid, path).split()]
            self.assertEqual(frame, witness, path)
        window = self.session.desktop.wait_for_window("KIV AX")
        info = self.session.desktop.run(["xwininfo", "-id", str(window)], capture_output=True, text=True).stdout
        x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
        width = int(re.search(r"Width: (\d+)", info).group(1))
        i = tree["paths"].index(self.entry)
        self.assertTrue(x <= tree["x_values"][i] and tree["x_values"][i] + tree["width_values"][i] <= x + width)

    def test_unknown_application_is_refused(self):
        tree = self.session.probe("capture_ax_tree", {"app": "no-such-app", "max_depth": 16, "max_children": 64})
        self.assertEqual(tree["error_message"], "could not resolve target macOS app for AX tree observation")
        self.assertEqual(tree["recovery_hint"], "activate the target app or pass a matching app name or bundle id")
        self.assertEqual(tree["pid"], 0)
        self.assertEqual(tree["paths"], [])
        self.assertRegex(tree["observed_at"], TIMESTAMP)

    def test_focus_path_failures_are_exact(self):
        pid = self.dialog.pid
        root_children = int(self.session.witness("count", pid, 1, 64)) - 1
        fresh = "capture a fresh AX tree and retry the focus request"
        cases = [
            ("1.2", "", "AX focus path must begin with 0; got 1.2", fresh),
            ("0.a", "", "AX focus path segment a at offset 0 is not a non-negative integer", fresh),
            ("0.-1", "", "AX focus path segment -1 at offset 0 is not a non-negative integer", fresh),
            ("0.5", "", f"AX focus path index 5 is out of range at offset 0; element has {root_children} child(ren)",
             SHIFTED + "the focus request"),
            (self.entry, "AXButton", f"AX focus expected role AXButton at path {self.entry}, got AXTextField",
             SHIFTED + "the focus request"),
        ]
        for path, role, message, recovery in cases:
            answer = focus(self.session, pid, path, role)
            self.assertEqual((answer["error_message"], answer["recovery_hint"]), (message, recovery))
            self.assertEqual(answer["set_attribute"], "")
        same = [focus(self.session, pid, p)["error_message"] for p in (".0..2.", "0.+2", "0.2")]
        self.assertEqual(len(set(same)), 1, same)

    def test_focus_moves_to_the_element_and_then_reports_it_already_focused(self):
        pid = self.dialog.pid
        button = self.tree["paths"][self.tree["roles"].index("AXButton")]
        moved = focus(self.session, pid, button, "AXButton")
        self.assertNotIn("error_message", moved)
        self._await_witness(pid, button, "focused")
        self.assertEqual(self.session.witness("focused", pid, self.entry), "not focused")

        first = focus(self.session, pid, self.entry, "AXTextField")
        self.assertEqual((first["set_attribute"], first["was_already_focused"], first["role"]),
                         ("AXFocused", False, "AXTextField"))
        self.assertNotIn("error_message", first)
        self._await_witness(pid, self.entry, "focused")
        second = focus(self.session, pid, self.entry, "AXTextField")
        self.assertEqual((second["set_attribute"], second["was_already_focused"]), ("AXFocused", True))

    def test_without_an_accessibility_bus_focus_asks_for_permission(self):
        answer = self.session.probe("set_ax_focused", {"pid": self.dialog.pid, "path": self.entry,
                                                       "expected_role": ""}, with_bus=False)
        self.assertEqual(answer["error_message"], "Accessibility permission is required to focus an AX node")
        self.assertEqual(answer["recovery_hint"],
                         "grant Accessibility permission to the process running KIV, then retry the focus request")
        tree = self.session.probe("capture_ax_tree", {"app": "zenity", "max_depth": 16, "max_children": 64},
                                  with_bus=False)
        self.assertEqual((tree["pid"], tree["paths"], tree["roles"], tree["focused_values"]),
                         (self.dialog.pid, ["0"], [""], [False]))

    def _await_witness(self, pid, path, state):
        deadline = time.monotonic() + WAIT
        while self.session.witness("focused", pid, path) != state:
            if time.monotonic() > deadline:
                self.fail(f"{path} never became {state}")
            time.sleep(0.05)


@unittest.skipUnless(probe_path(), "kiv-native-probe is not built")
class QuestionDialogTest(unittest.TestCase):
    def test_press_action_answers_the_dialog_and_others_are_refused(self):
        session = SESSION
        dialog = session.zenity("zenity-question", "--question", "--text", "Proceed?")
        try:
            tree, button = session.tree_with("zenity", "AXButton", "Yes")
            pid = dialog.pid

            for name in ("NoSuch", "axpress", "AXPRESS"):
                refused = session.probe("perform_ax_action", {"pid": pid, "path": button, "expected_role": "AXButton",
                                                              "action_name": name})
                self.assertEqual(refused["error_message"], f"AX action target does not support {name}")
                self.assertEqual(refused["recovery_hint"],
                                 "choose a supported AX action from available_actions or match another node")
                self.assertEqual((refused["performed_action"], refused["title"]), ("", "Yes"))
                self.assertNotIn(" ", refused["available_actions"])
                self.assertIn("AXPress", refused["available_actions"].split(","))
            self.assertIsNone(dialog.poll())

            bad = session.probe("inspect_ax_node", {"pid": pid, "path": "1", "expected_role": ""})
            self.assertEqual((bad["error_message"], bad["recovery_hint"]),
                             ("AX inspection path must begin with 0; got 1",
                              "capture a fresh AX tree and retry the inspection"))
            leaf = session.probe("inspect_ax_node", {"pid": pid, "path": button, "expected_role": "AXButton"})
            self.assertNotIn("error_message", leaf)
            self.assertEqual((leaf["role"], leaf["children_count"], leaf["visible_children_count"]),
                             ("AXButton", 0, 0))
            self.assertIn("AXPress", leaf["available_actions"])
            root = session.probe("inspect_ax_node", {"pid": pid, "path": "0", "expected_role": ""})
            self.assertEqual(root["children_count"], int(session.witness("count", pid, 1, 64)) - 1)
            # With the bus up, a process without an accessible application is a read error.
            nobody = session.probe("inspect_ax_node", {"pid": 999999, "path": "0", "expected_role": ""})
            self.assertEqual(nobody.get("error_message"),
                             "AX inspection could not read action names at path 0: AX error -25202")

            pressed = session.probe("perform_ax_action", {"pid": pid, "path": button, "expected_role": "AXButton",
                                                          "action_name": "AXPress"})
            self.assertNotIn("error_message", pressed)
            self.assertEqual(pressed["performed_action"], "AXPress")
            self.assertEqual(dialog.wait(timeout=WAIT), 0)
        finally:
            stop(dialog)


@unittest.skipUnless(probe_path(), "kiv-native-probe is not built")
class ListDialogTest(unittest.TestCase):
    def test_child_limit_keeps_the_first_children_with_their_positions(self):
        session = SESSION
        dialog = session.zenity("zenity-list", "--list", "--title", "KIV list", "--column", "Item",
                                "a", "b", "c", "d", "e", "f")
        try:
            full, _ = session.tree_with("zenity", "AXTableCell", "f")
            parents = {}
            for path in full["paths"]:
                parent = path.rsplit(".", 1)[0] if "." in path else None
                parents.setdefault(parent, []).append(path)
            wide = next(p for p, kids in parents.items() if p is not None and len(kids) >= 5)
            cut = session.probe("capture_ax_tree", {"app": "zenity", "max_depth": 16, "max_children": 2})
            below = [p for p in cut["paths"] if p.rsplit(".", 1)[0] == wide and p != wide]
            self.assertEqual(below, [wide + ".0", wide + ".1"])
            self.assertTrue(all(CANONICAL_PATH.match(p) for p in cut["paths"]))
        finally:
            stop(dialog)


if __name__ == "__main__":
    unittest.main()
