"""Overlays and an X server that stops answering: the overlay fails within
the platform's limit naming the display, its windows go with the dropped
connection, an interrupt ends it at once, and a long-lived process (the MCP
server) draws the next overlay on a new connection once the server answers
again. A server that dies while its connection is set up fails the command
naming the display. Witnesses: xwininfo, the server's own stop."""

import json
import signal
import struct
import subprocess
import threading
import unittest
from pathlib import Path

import kivtest
from desktop_witness import DesktopCommandTest
from fake_x_server import listen_on_free_display
from server_stops import HARNESS_LIMIT, ServerStops
from test_mcp import Server, call
from test_overlay_commands import overlay_window
from websocket_frames import read_exact
from x_proxy import XProxy

WAIT = 30.0
# A fade-in that lasts far longer than any witness needs to see the window:
# the server is stopped while the overlay is still being drawn.
OUTLINE = ["overlay.outline", "--x", "20", "--y", "20", "--width", "400", "--height", "240",
           "--motion-duration-ms", "60000", "--hold-duration-ms", "30000"]


class StoppedServerOverlayTest(ServerStops, DesktopCommandTest):
    desktop_options = {"window_manager": False, "compositor": False}

    def stop_once_shown(self, name):
        """Stops the server once the overlay window `name` is on screen."""
        kivtest.wait_until(lambda: overlay_window(self.desktop, name), f"the overlay window {name}")
        self.stop_server()

    def outline(self):
        return self.start_kiv("invoke", *OUTLINE, "--json")

    def ended_document(self, proc):
        returncode, out, err = self.ended(proc)
        return returncode, json.loads(out), err

    def test_an_overlay_fails_when_the_server_stops_and_its_window_goes(self):
        proc = self.outline()
        self.stop_once_shown("kiv-outline-0")
        returncode, document, err = self.ended_document(proc)
        self.assertEqual(returncode, 1, err)
        self.assertEqual(document["status"], "failed")
        self.assertIn(f"X display {self.desktop.display} did not answer within 10000 ms", document["failure"])
        # The dropped connection takes the window with it once the server runs.
        kivtest.wait_until(lambda: overlay_window(self.desktop, "kiv-outline-0") is None, "the window gone")

    def test_an_interrupt_ends_an_overlay_stuck_on_a_stopped_server(self):
        proc = self.outline()
        self.stop_once_shown("kiv-outline-0")
        proc.send_signal(signal.SIGINT)
        returncode, document, err = self.ended_document(proc)
        self.assertEqual(returncode, 1, err)
        self.assertEqual(document["status"], "failed")
        # Ended by the interrupt, not by the server's time-out.
        self.assertNotIn("did not answer", document["failure"])

    def test_the_mcp_server_draws_again_once_the_server_answers(self):
        mcp = Server(self, self.work)
        mcp.start()
        arguments = {"command_id": "overlay.outline",
                     "inputs": {"x": "20", "y": "20", "width": "400", "height": "240",
                                "motion-duration-ms": "60000", "hold-duration-ms": "30000"}}
        mcp.send(call("stopped", arguments))
        self.stop_once_shown("kiv-outline-0")
        try:
            answer = mcp.answer("stopped", timeout=HARNESS_LIMIT)
        finally:
            self.resume()
        content = answer["result"]["structuredContent"]
        self.assertEqual(content["status"], "failed", content)
        self.assertIn(f"X display {self.desktop.display} did not answer within 10000 ms", content["failure"])
        kivtest.wait_until(lambda: overlay_window(self.desktop, "kiv-outline-0") is None, "the old window gone")

        # The next overlay of the same server comes on a new connection.
        arguments["inputs"].update({"motion-duration-ms": "0", "hold-duration-ms": "600000"})
        mcp.send(call("again", arguments))
        kivtest.wait_until(lambda: overlay_window(self.desktop, "kiv-outline-0"), "the next overlay")
        mcp.send({"jsonrpc": "2.0", "method": "notifications/cancelled", "params": {"requestId": "again"}})
        mcp.answer("again", timeout=HARNESS_LIMIT)
        mcp.send(call("listing", {"command_id": "display.list"}))
        self.assertEqual(mcp.answer("listing")["result"]["structuredContent"]["status"], "completed")
        mcp.close()
        self.assertEqual(mcp.wait(), 0)


class CaptureOverlayStoppedServerTest(ServerStops, DesktopCommandTest):
    """A capture shows its frame after the picture is taken. kiv reaches the
    server through a proxy that holds the frame's first map request: the
    server is stopped (or grabbed by another client) while the frame is being
    put on screen, and the capture still ends, its picture stored and the
    overlay reported unavailable naming the display."""

    desktop_options = {"compositor": False}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            cls.desktop.spawn("dialog", ["xmessage", "-title", "Stopped capture", "-geometry", "300x120+40+40",
                                         "Hello"])
            cls.desktop.wait_for_window("Stopped capture")
        except BaseException:
            cls.desktop.stop()
            raise

    def capture(self, *args):
        """kiv invoke ARGS through a new proxy that holds the frame's map."""
        self.proxy = XProxy(self.desktop.display)
        self.addCleanup(self.proxy.close)
        proc = self.start_kiv("invoke", *args, env=dict(self.env, DISPLAY=self.proxy.display))
        kivtest.wait_until(self.proxy.held.is_set, "the capture frame's map request", timeout=WAIT)
        return proc

    def assert_stored_without_overlay(self, returncode, out, err):
        self.assertEqual((returncode, err), (0, ""), out)
        lines = out.splitlines()
        overlay = [line for line in lines if line.startswith("  Overlay: ")]
        self.assertEqual(len(overlay), 1, out)
        self.assertTrue(overlay[0].startswith("  Overlay: unavailable: "), overlay)
        self.assertIn(f"X display {self.proxy.display} did not answer within 10000 ms", overlay[0])
        stored = [line.split(": ", 1)[1] for line in lines if line.startswith("  kiv.driver.")]
        self.assertEqual(len(stored), 1, out)
        self.assertTrue(Path(stored[0]).is_file(), stored)

    def test_captures_end_when_the_server_stops_under_their_frame(self):
        for args in (["display.capture"], ["window.capture", "--title", "Stopped capture"]):
            with self.subTest(command=args[0]):
                proc = self.capture(*args)
                self.stop_server()
                self.proxy.release()
                self.assert_stored_without_overlay(*self.ended(proc))

    def test_a_capture_ends_when_another_client_grabs_the_server_under_its_frame(self):
        proc = self.capture("display.capture")
        grabber = self.grab_server()
        self.proxy.release()
        self.assert_stored_without_overlay(*self.ended(proc))
        grabber.kill()
        grabber.wait()

    def test_an_interrupt_ends_a_capture_whose_frame_waits_on_a_stopped_server(self):
        proc = self.capture("display.capture", "--json")
        self.stop_server()
        self.proxy.release()
        proc.send_signal(signal.SIGINT)
        returncode, out, err = self.ended(proc)
        self.assertEqual(returncode, 1, err)
        document = json.loads(out)
        self.assertEqual((document["status"], document["failure"]), ("failed", "invoke cancelled"))

def setup_reply():
    """A connection set-up answer of a small but complete X server."""
    vendor = b"kiv test"
    visual = struct.pack("<IBBHIII4x", 0x21, 4, 8, 256, 0xFF0000, 0xFF00, 0xFF)
    depth = struct.pack("<BxH4x", 24, 1) + visual
    screen = struct.pack("<IIIIIHHHHHHIBBBB", 0x100, 0x20, 0xFFFFFF, 0, 0, 1280, 800, 340, 210, 1, 1, 0x21,
                         0, 0, 24, 1) + depth
    body = struct.pack("<IIIIHHBBBBBBBB4x", 0, 0x200000, 0x1FFFFF, 256, len(vendor), 65535, 1, 2, 0, 0, 32, 32,
                       8, 255)
    body += vendor + b"\0" * (-len(vendor) % 4)
    body += struct.pack("<BBB5x", 1, 1, 32) + struct.pack("<BBB5x", 24, 32, 32)
    body += screen
    return struct.pack("<BxHHH", 1, 11, 0, len(body) // 4) + body


class DyingDuringSetUpServer:
    """A listener on a free display number that answers kiv's probe, then
    completes Xlib's connection set-up and dies at the first request after
    it, still inside XOpenDisplay."""

    def __init__(self):
        self.sock, self.display = listen_on_free_display()
        self.held = []
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        try:
            probe, _ = self.sock.accept()
            self.held.append(probe)
            read_exact(probe, 12)
            probe.sendall(b"\0")  # a refusal byte: the server is there
            while True:
                conn, _ = self.sock.accept()
                self.held.append(conn)
                head = read_exact(conn, 12)
                name_length, data_length = struct.unpack("<HH", head[6:10])
                read_exact(conn, name_length + (-name_length % 4) + data_length + (-data_length % 4))
                conn.sendall(setup_reply())
                conn.recv(4096)  # the first request after the set-up
                break
        except OSError:
            pass
        self.close()

    def close(self):
        for conn in self.held:
            conn.close()
        self.sock.close()


class DyingDuringSetUpTest(unittest.TestCase):
    def test_a_server_that_dies_in_the_set_up_fails_the_command_naming_it(self):
        for args in (["display.list"], ["overlay.outline", "--x", "1", "--y", "1", "--width", "50", "--height", "50",
                                        "--hold-duration-ms", "0"]):
            with self.subTest(args=args):
                server = DyingDuringSetUpServer()
                self.addCleanup(server.close)
                tmp = kivtest.TempDir()
                self.addCleanup(tmp.cleanup)
                env = kivtest.base_env(display=server.display)
                result = subprocess.run([kivtest.kiv_bin(), "invoke", *args, "--json", "--store-root",
                                         str(tmp.path / "s")], cwd=tmp.path, env=env, stdin=subprocess.DEVNULL,
                                        capture_output=True, timeout=HARNESS_LIMIT)
                self.assertEqual(result.returncode, 1, result.stderr)
                document = json.loads(result.stdout)
                self.assertEqual(document["status"], "failed")
                self.assertIn(f"X display {server.display}", document["failure"])


if __name__ == "__main__":
    unittest.main()
