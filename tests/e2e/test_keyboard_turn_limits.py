"""The keyboard's turn has limits, on every road (in-process, routed through a
daemon's Runner, and `kiv mcp serve`): a typist stopped while it types
(SIGSTOP, as Ctrl-Z does) loses its turn to those waiting, who say who is in
their way; one whose turn a client takes while it runs says who took it; a
holder that keeps the turn too long is given up on with a text naming it;
one command's list of keyboard actions is typed in one turn; and a typist
cancelled while it waits leaves the line and types nothing.
Witnesses: xev (the keys in the order the window got them), xprop (the line
of waiters on the root window), /proc (a process's state), and a holder of
the turn made with Xlib (support/keyboard_holder.py)."""

import json
import os
import re
import signal
import subprocess
import sys
import threading
import time
import unittest
from pathlib import Path

from kivtest import end_process_group, kiv_bin, wait_until
from test_keyboard_turns import XevWitness, line_entries
from test_routed_screen import start_daemon, stop_daemon

SUPPORT = Path(__file__).resolve().parent.parent / "support"
LIMIT = 120


class Lines:
    """A stream's lines, read on a thread as they come."""

    def __init__(self, stream):
        self.lines = []
        self.thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self.thread.start()

    def _read(self, stream):
        for raw in iter(stream.readline, b""):
            self.lines.append(raw.decode(errors="replace"))

    def text(self):
        return "".join(self.lines)


def process_state(pid):
    with open(f"/proc/{pid}/stat") as stat:
        return stat.read().rsplit(")", 1)[1].split()[0]


class Typist:
    """One `kiv invoke` of a keyboard command, its standard error read as it comes."""

    def __init__(self, test, args, road):
        prefix = {"in-process": [], "routed": ["--device-id", test.device_id], "run": ["--run", test.run_id]}[road]
        type(test).folders += 1
        folder = test.root / f"t{test.folders}"
        folder.mkdir()
        self.proc = subprocess.Popen([kiv_bin(), *prefix, "invoke", *args, "--json"], cwd=folder, env=test.env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        test.addCleanup(self.end)
        self.err = Lines(self.proc.stderr)

    @property
    def pid(self):
        return self.proc.pid

    def finished(self):
        out = self.proc.stdout.read()
        self.proc.wait(timeout=LIMIT)
        self.err.thread.join(timeout=10)
        return self.proc.returncode, json.loads(out), self.err.text()

    def end(self):
        if self.proc.poll() is None:
            os.kill(self.proc.pid, signal.SIGCONT)
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()
        self.proc.stderr.close()


class McpServer:
    """One `kiv mcp serve`: requests written, answers collected by id."""

    def __init__(self, test):
        type(test).folders += 1
        folder = test.root / f"m{test.folders}"
        folder.mkdir()
        self.proc = subprocess.Popen([kiv_bin(), "mcp", "serve"], cwd=folder, env=test.env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
        test.addCleanup(self.end)
        self.answers = {}
        self.changed = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()
        self.err = Lines(self.proc.stderr)
        self.send({"jsonrpc": "2.0", "id": "init", "method": "initialize",
                   "params": {"protocolVersion": "2024-11-05", "capabilities": {},
                              "clientInfo": {"name": "t", "version": "0"}}},
                  {"jsonrpc": "2.0", "method": "notifications/initialized"})
        self.answer("init")

    def _read(self):
        for raw in self.proc.stdout:
            message = json.loads(raw)
            with self.changed:
                self.answers[message.get("id")] = message
                self.changed.notify_all()

    def send(self, *messages):
        self.proc.stdin.write("".join(json.dumps(m) + "\n" for m in messages).encode())
        self.proc.stdin.flush()

    def call(self, request_id, command_id, inputs):
        self.send({"jsonrpc": "2.0", "id": request_id, "method": "tools/call",
                   "params": {"name": "invoke", "arguments": {"command_id": command_id, "inputs": inputs}}})

    def cancel(self, request_id):
        self.send({"jsonrpc": "2.0", "method": "notifications/cancelled", "params": {"requestId": request_id}})

    def answer(self, request_id):
        with self.changed:
            if not self.changed.wait_for(lambda: request_id in self.answers, timeout=LIMIT):
                raise AssertionError(f"no answer to {request_id}")
            return self.answers.pop(request_id)

    def content(self, request_id):
        return self.answer(request_id)["result"]["structuredContent"]

    def end(self):
        end_process_group(self.proc)


class DaemonTypists(XevWitness):
    """A daemon (whose Runner types on the private desktop) for the class,
    its standard error read line by line (`daemon_err`)."""

    @classmethod
    def setUpClass(cls):
        start_daemon(cls)
        cls.env = cls.desktop.env(cls.env)
        cls.daemon_err = Lines(cls.daemon.stderr)

    @classmethod
    def tearDownClass(cls):
        stop_daemon(cls)


class KeyboardTurnLimits(DaemonTypists, unittest.TestCase):

    # -- witnesses -------------------------------------------------------------

    def queued(self):
        """The windows in line for the keyboard's turn."""
        return line_entries(self.desktop)

    def holder(self, label):
        """An Xlib client that holds the keyboard's turn until it is let go."""
        proc = subprocess.Popen([sys.executable, str(SUPPORT / "keyboard_holder.py"), label], env=self.env,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)

        def end():
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            for stream in (proc.stdin, proc.stdout, proc.stderr):
                stream.close()
        self.addCleanup(end)
        line = proc.stdout.readline().decode()
        if not line.startswith("holding "):
            self.fail(line + proc.stderr.read().decode())
        return proc

    def type_text(self, text, road="in-process"):
        return Typist(self, ["input.typeText", text], road)

    # -- a stopped holder --------------------------------------------------------

    def test_a_stopped_typist_loses_its_turn_and_the_waiters_learn_who_it_is(self):
        log = self.start_xev("KIV stopped typist")
        stopped = self.type_text("s" * 600)
        wait_until(lambda: "s" in self.typed(log), "the first typed key")
        os.kill(stopped.pid, signal.SIGSTOP)
        wait_until(lambda: process_state(stopped.pid) == "T", "the typist stopped")
        local = self.type_text("a" * 40)
        routed = self.type_text("b" * 40, "routed")
        server = McpServer(self)
        server.call(3, "input.typeText", {"text": "c" * 40})
        # Each waiter says, within a few seconds, who holds the turn.
        who = (f"waiting for the keyboard: process {stopped.pid} (kiv invoke input.typeText) has its turn and "
               "is stopped; a typist stopped for 10 s loses its turn")
        wait_until(lambda: who in local.err.text(), "the in-process typist naming the stopped one")
        wait_until(lambda: who in server.err.text(), "the MCP server naming the stopped one")
        wait_until(lambda: who in self.daemon_err.text(), "the Runner naming the stopped one")
        # Then the turn goes on without it: each waiter types its whole text.
        for typist in (local, routed):
            returncode, document, err = typist.finished()
            self.assertEqual((returncode, document["status"]), (0, "completed"), (document, err))
        self.assertEqual(server.content(3)["status"], "completed")
        # A key the typist sent just before it stopped may reach the window
        # after the stop is seen: the waiters' keys are the ones after its.
        typed = wait_until(lambda: (lambda t: t if len(t.lstrip("s")) >= 120 else None)(self.typed(log)),
                           "the three waiters' texts")
        after = typed.lstrip("s")
        before = typed[:-len(after)]
        self.assertEqual(sorted(m.group(0) for m in re.finditer(r"(.)\1*", after)),
                         ["a" * 40, "b" * 40, "c" * 40], after)
        # Continued, the stopped typist finds its turn gone and types no more.
        os.kill(stopped.pid, signal.SIGCONT)
        returncode, document, err = stopped.finished()
        self.assertNotEqual(returncode, 0)
        self.assertEqual(document["status"], "failed", document)
        done = self.type_text("done")
        self.assertEqual(done.finished()[0], 0)
        wait_until(lambda: self.typed(log).endswith("done"), "the last text")
        self.assertEqual(self.typed(log), before + after + "done")
        self.assertEqual(self.queued(), [])

    def test_a_typist_whose_turn_a_client_takes_while_it_runs_names_the_taker_and_no_stop(self):
        log = self.start_xev("KIV turn taken")
        typist = self.type_text("t" * 600)
        wait_until(lambda: "t" in self.typed(log), "the first typed key")
        # A client that does not wait its turn takes the lock from the running typist.
        taker = self.holder("kiv test taker")
        returncode, document, err = typist.finished()
        self.assertEqual((returncode, document["status"]), (1, "failed"), (document, err))
        self.assertIn(f"this process lost the keyboard's turn on X display {self.desktop.display} though it was "
                      f"not stopped: process {taker.pid} (kiv test taker) took it", document["failure"])
        typed = self.typed(log)
        self.assertLess(len(typed), 600)
        taker.stdin.close()
        taker.wait(timeout=60)
        done = self.type_text("done")
        self.assertEqual(done.finished()[0], 0)
        wait_until(lambda: self.typed(log) == typed + "done", "the next text")
        self.assertEqual(self.queued(), [])

    def test_a_waiter_gives_up_on_a_holder_that_keeps_the_turn_naming_it(self):
        log = self.start_xev("KIV kept turn")
        holder = self.holder("kiv test holder")
        typist = self.type_text("k" * 10)
        wait_until(lambda: f"waiting for the keyboard: process {holder.pid} (kiv test holder) has its turn\n"
                   in typist.err.text(), "the typist naming the holder")
        returncode, document, err = typist.finished()
        self.assertEqual((returncode, document["status"]), (1, "failed"), document)
        self.assertIn(f"gave up waiting for the keyboard after 60 s: process {holder.pid} (kiv test holder) kept "
                      "its turn all that time", document["failure"])
        self.assertEqual(self.queued(), [])
        holder.stdin.close()
        holder.wait(timeout=60)
        self.assertEqual(self.typed(log), "")

    # -- one list, one turn -------------------------------------------------------

    def test_a_list_of_keyboard_actions_is_typed_in_one_turn_on_every_road(self):
        letters = "abcdefghij"

        def actions(letter):
            return json.dumps([{"kind": "type_text", "text": letter * 5},
                               {"kind": "press", "keys": ["x"], "count": 3, "interval_ms": 20},
                               {"kind": "type_text", "text": letter * 5}])

        for road in ("in-process", "routed", "mcp"):
            with self.subTest(road=road):
                log = self.start_xev(f"KIV lists {road}")
                if road == "mcp":
                    server = McpServer(self)
                    for index, letter in enumerate(letters):
                        server.call(index, "input.keyboard", {"actions": actions(letter)})
                    for index in range(len(letters)):
                        self.assertEqual(server.content(index)["status"], "completed")
                else:
                    lists = [Typist(self, ["input.keyboard", "--actions", actions(letter)], road)
                             for letter in letters]
                    for typist in lists:
                        returncode, document, err = typist.finished()
                        self.assertEqual((returncode, document["status"]), (0, "completed"), (document, err))
                typed = wait_until(lambda: (lambda t: t if len(t) >= 130 else None)(self.typed(log)),
                                   "the ten lists' keys")
                whole = re.findall(r"((.)\2{4}xxx\2{5})", typed)
                self.assertEqual("".join(w for w, _ in whole), typed)
                self.assertEqual(sorted(letter for _, letter in whole), list(letters), typed)

    # -- a cancelled waiter ------------------------------------------------------

    def test_a_typist_cancelled_while_it_waits_leaves_the_line_and_types_nothing(self):
        log = self.start_xev("KIV cancelled typist")
        holder = self.holder("kiv test holder")
        server = McpServer(self)
        for road, letter in (("mcp", "z"), ("routed", "y"), ("in-process", "w")):
            with self.subTest(road=road):
                if road == "mcp":
                    server.call(7, "input.typeText", {"text": letter * 10})
                else:
                    typist = self.type_text(letter * 10, road)
                wait_until(lambda: len(self.queued()) == 1, "the typist in line")
                if road == "mcp":
                    server.cancel(7)
                else:
                    os.kill(typist.pid, signal.SIGINT)
                # Out of the line at once (the routed one as soon as its
                # Runner learns of it), never to type.
                wait_until(lambda: self.queued() == [], "the line empty again")
                if road == "mcp":
                    content = server.content(7)
                    self.assertEqual((content["status"], content["failure"]), ("failed", "invoke cancelled"))
                else:
                    returncode, document, err = typist.finished()
                    self.assertEqual((returncode, document["status"]), (1, "failed"), (document, err))
                    self.assertEqual(document["failure"], "invoke cancelled")
        holder.stdin.close()
        holder.wait(timeout=60)
        done = self.type_text("done")
        self.assertEqual(done.finished()[0], 0)
        wait_until(lambda: self.typed(log).endswith("done"), "the last text")
        self.assertEqual(self.typed(log), "done")

    def test_an_mcp_call_cancelled_while_it_types_is_answered_once_its_keys_have_stopped(self):
        log = self.start_xev("KIV cancelled midway")
        server = McpServer(self)
        server.call(8, "input.typeText", {"text": "s" * 600})
        wait_until(lambda: "s" in self.typed(log), "the first typed key")
        server.cancel(8)
        content = server.content(8)
        self.assertEqual(content["status"], "failed")
        # The answer counts the characters that arrived, all before it.
        count = re.fullmatch(r"invoke cancelled after (\d+) characters were typed", content["failure"])
        self.assertIsNotNone(count, content["failure"])
        counted = int(count.group(1))
        typed = wait_until(lambda: (lambda t: t if len(t) >= counted else None)(self.typed(log)),
                           f"the {counted} characters counted")
        self.assertEqual(typed, "s" * counted)
        # Whatever the call typed, it typed before its answer: the next typist
        # comes after all of it, and the text was cut short.
        done = self.type_text("done")
        self.assertEqual(done.finished()[0], 0)
        typed = wait_until(lambda: (lambda t: t if t.endswith("done") else None)(self.typed(log)), "the last text")
        self.assertEqual(typed, "s" * counted + "done")
        self.assertLess(counted, 600)


if __name__ == "__main__":
    unittest.main()
