"""Overlay sizes bounded: every length option is checked against its cap
before anything is drawn, a layer's window holds only its part on the
screen (xwininfo is the witness), and through MCP a call with absurd sizes
is answered as a failure while the server goes on serving."""

import json
import os
import queue
import resource
import subprocess
import threading
import time
import unittest

import kivtest
from desktop_witness import DesktopCommandTest
from test_overlay_commands import HOLD_MS, DrawingTest, overlay_window

WAIT = 30.0
# What a kiv process may map: far less than one picture of a 32768-point
# square (4 GiB), far more than a picture of the screen.
ADDRESS_SPACE = 3 << 30


def limited():
    resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE, ADDRESS_SPACE))


class OverlayLimitsTest(DesktopCommandTest):
    """No desktop: the caps are checked before anything is drawn."""

    def test_lengths_beyond_their_caps_are_refused(self):
        rect = ["--x", "0", "--y", "0", "--width", "100", "--height", "100"]
        cases = [
            (["overlay.outline", *rect, "--border-width", "100000000"],
             "overlay.outline requires --border-width of at most 32768"),
            (["overlay.captureFrame", *rect, "--border-width", "100000000"],
             "overlay.captureFrame requires --border-width of at most 32768"),
            (["overlay.clickTarget", *rect, "--border-width", "100000000"],
             "overlay.clickTarget requires --border-width of at most 32768"),
            (["overlay.outline", "--x", "0", "--y", "0", "--width", "100000", "--height", "100000"],
             "overlay.outline requires --width of at most 32768"),
            (["overlay.outline", *rect, "--padding", "100000000"], "overlay.outline requires --padding of at most 32768"),
            (["overlay.clickTarget", *rect, "--status-corner-radius", "1e9"],
             "overlay.clickTarget requires --corner-radius of at most 32768"),
            (["overlay.cursor", "--x", "0", "--y", "0", "--sprite-size", "100000"],
             "overlay.cursor requires --sprite-size of at most 1024"),
            (["overlay.status", "Ready", "--x", "0", "--y", "0", "--padding", "100000000"],
             "overlay.status requires --padding of at most 32768"),
            # A status text: at most 1,000 lines (every kind of line break counts) and 64 KiB.
            (["overlay.status", "\n" * 1000, "--x", "0", "--y", "0"],
             "overlay.status requires TEXT of at most 1000 lines"),
            (["overlay.status", "a\u2028" * 999 + "\r\nb", "--x", "0", "--y", "0"],
             "overlay.status requires TEXT of at most 1000 lines"),
            (["overlay.status", "x" * 65537, "--x", "0", "--y", "0"],
             "overlay.status requires TEXT of at most 65536 bytes"),
            (["overlay.clickTarget", *rect, "--status", "\n" * 1000],
             "overlay.clickTarget requires --status of at most 1000 lines"),
        ]
        for args, message in cases:
            for dry in ((), ("--dry-run",)):
                with self.subTest(args=args[:3], dry=dry):
                    document = self.kiv_json(*args, *dry, returncode=1)
                    self.assert_failure(document, args[0], message)
        for text in ("\n" * 999, "x" * 65536):
            with self.subTest(text=text[:3]):
                self.assertEqual(self.kiv_json("overlay.status", text, "--x", "0", "--y", "0", "--dry-run")["status"],
                                 "completed")


class OnScreenPartTest(DrawingTest):
    desktop_options = {"screen": "1600x900x24"}

    def test_a_huge_layer_is_drawn_only_where_it_is_on_the_screen(self):
        cases = [
            (["overlay.outline", "--x", "-16000", "--y", "-16000", "--width", "32768", "--height", "32768"],
             "kiv-outline-0", "1600x900+0+0"),
            (["overlay.outline", "--x", "1500", "--y", "-20", "--width", "32768", "--height", "120",
              "--border-width", "32768"], "kiv-outline-0", "100x100+1500+0"),
            (["overlay.captureFrame", "--x", "-100", "--y", "-100", "--width", "32768", "--height", "32768",
              "--padding", "32768"], "kiv-outline-0", "1600x900+0+0"),
            # A status text near its byte bound, wider and higher than the screen.
            (["overlay.status", "\n".join(["w" * 250] * 250), "--x", "-10", "--y", "-10"],
             "kiv-status-0", "1600x900+0+0"),
        ]
        for args, name, geometry in cases:
            with self.subTest(args=args):
                proc = subprocess.Popen([kivtest.kiv_bin(), "invoke", *args, "--hold-duration-ms", str(HOLD_MS)],
                                        cwd=self.work, env=self.env, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, preexec_fn=limited)
                self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
                shown = self.wait_until(lambda: overlay_window(self.desktop, name) or proc.poll() is not None,
                                        "the outline")
                self.assertIsNone(proc.poll(), proc.poll() is None or proc.communicate())
                self.assertEqual(shown[1], geometry)
                self.cancel(proc, name)


def invoke(request_id, command_id, inputs):
    return {"jsonrpc": "2.0", "id": request_id, "method": "tools/call",
            "params": {"name": "invoke", "arguments": {"command_id": command_id, "inputs": inputs}}}


class McpOverlayTest(DesktopCommandTest):
    desktop_options = {"screen": "1600x900x24"}

    def serve(self, **options):
        """A `kiv mcp serve` past its handshake: the process, the queue of
        its answers (None once its output ends) and a sender."""
        server = subprocess.Popen([kivtest.kiv_bin(), "mcp", "serve"], cwd=self.work, env=self.env,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **options)
        self.addCleanup(lambda: server.poll() is None and (server.kill(), server.wait()))
        answers = queue.Queue()

        def read():
            for raw in server.stdout:
                answers.put(json.loads(raw))
            answers.put(None)

        threading.Thread(target=read, daemon=True).start()

        def send(*messages):
            server.stdin.write("".join(json.dumps(m) + "\n" for m in messages).encode())
            server.stdin.flush()

        send({"jsonrpc": "2.0", "id": 1, "method": "initialize",
              "params": {"protocolVersion": "2024-11-05", "capabilities": {},
                         "clientInfo": {"name": "t", "version": "0"}}},
             {"jsonrpc": "2.0", "method": "notifications/initialized"})
        self.assertEqual(answers.get(timeout=60)["id"], 1)
        return server, answers, send

    def test_absurd_sizes_never_end_the_server(self):
        server, answers, send = self.serve(preexec_fn=limited)
        huge = {"x": "-16000", "y": "-16000", "width": "32768", "height": "32768", "hold-duration-ms": "300",
                "motion-duration-ms": "0"}
        send(invoke(2, "overlay.outline", {"x": "0", "y": "0", "width": "100", "height": "100",
                                           "border-width": "100000000"}),
             invoke(3, "overlay.outline", huge), invoke(4, "overlay.captureFrame", huge),
             invoke(5, "overlay.clickTarget", huge))
        results = {}
        while len(results) < 4:
            message = answers.get(timeout=60)
            self.assertIsNotNone(message, server.stderr.read() if server.poll() is not None else "")
            results[message["id"]] = message
        refused = results[2]["result"]
        self.assertTrue(refused["isError"])
        self.assertEqual(refused["structuredContent"]["failure"],
                         "overlay.outline requires --border-width of at most 32768")
        for request_id in (3, 4, 5):
            self.assertEqual(results[request_id]["result"]["structuredContent"]["status"], "completed",
                             results[request_id])
        send(invoke(6, "display.list", {}))
        listed = answers.get(timeout=60)
        self.assertEqual(listed["id"], 6)
        self.assertEqual(listed["result"]["structuredContent"]["status"], "completed")
        server.stdin.close()
        self.assertEqual(server.wait(timeout=60), 0)

    def test_a_status_text_of_many_lines_never_holds_a_core(self):
        # 200,000 lines, then a cancel: refused by the bound (or cancelled
        # before it is checked). The longest text allowed, cancelled once its
        # window shows: the call answers, the window goes. Each time the
        # server's CPU time stops growing, it serves on and ends with its input.
        server, answers, send = self.serve()

        def cpu_seconds():
            with open(f"/proc/{server.pid}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

        def settled():
            before = cpu_seconds()
            time.sleep(0.5)
            return cpu_seconds() - before < 0.1

        def status(request_id, text):
            return invoke(request_id, "overlay.status", {"text": text, "x": "0", "y": "0",
                                                         "motion-duration-ms": "0", "hold-duration-ms": "600000"})

        def cancel(request_id):
            return {"jsonrpc": "2.0", "method": "notifications/cancelled", "params": {"requestId": request_id}}

        send(status(2, "\n".join(f"line {k}" for k in range(200000))), cancel(2))
        answer = answers.get(timeout=60)
        self.assertEqual(answer["id"], 2)
        self.assertIn(answer["result"]["structuredContent"]["failure"],
                      ("overlay.status requires TEXT of at most 1000 lines", "invoke cancelled"))

        send(status(3, "\n".join(f"status line {k:04d}: the quick brown fox jumps" for k in range(1000))))
        deadline = time.monotonic() + 60
        while overlay_window(self.desktop, "kiv-status-0") is None:
            self.assertLess(time.monotonic(), deadline, "the status window never showed")
            time.sleep(0.05)
        send(cancel(3))
        answer = answers.get(timeout=60)
        self.assertEqual((answer["id"], answer["result"]["structuredContent"]["failure"]), (3, "invoke cancelled"))
        deadline = time.monotonic() + 60
        while overlay_window(self.desktop, "kiv-status-0") is not None or not settled():
            self.assertLess(time.monotonic(), deadline, "the window stays or the server's CPU time still grows")
        send(invoke(4, "display.list", {}))
        self.assertEqual(answers.get(timeout=60)["result"]["structuredContent"]["status"], "completed")
        server.stdin.close()
        self.assertEqual(server.wait(timeout=60), 0)

if __name__ == "__main__":
    unittest.main()
