"""The Runner proxy on the loopback daemon: its refusals, the route
metadata, admission, and calls that reach test Runners and the built-in
Runner (witnesses: xrandr, xdotool)."""

import json
import subprocess
import threading
import unittest

from api_support import DaemonTest, DesktopDaemonTest, curl, grpc_call, grpc_stream, identity, wait_until
from kiv.api.driver.v1 import display_pb2

HEALTH = "/grpc.health.v1.Health/Check"
LIST_DISPLAYS = "/kiv.api.driver.v1.DisplayService/ListDisplays"
MOVE_MOUSE = "/kiv.api.driver.v1.InputService/MoveMouse"
CORE = [("kiv-runner-class", "kiv.core.local")]
# A zero-duration plan at (10, 20) with an empty curve.
ZERO_PLAN = bytes.fromhex("0a340a140a1209000000000000244011000000000000344012020a001a1209000000000000f03f"
                          "11000000000000f03f22040a001078")


class ProxyRefusalTest(DaemonTest):
    def setUp(self):
        super().setUp()
        self.d = self.loopback()

    def grpc_curl(self, path, *extra):
        return curl(["--http2-prior-knowledge", "-X", "POST", "-H", "content-type: application/grpc",
                     "--data-binary", "", *extra, self.d.url(path)])

    def test_refusals_in_order(self):
        status, headers, body = curl(["-H", "content-type: application/grpc", self.d.url("/nope")])
        self.assertEqual(status, 200)
        self.assertEqual(headers["content-type"], ["application/grpc"])
        self.assertEqual(headers["grpc-status"], ["12"])
        self.assertEqual(headers["grpc-message"], ["proxied Runner gRPC methods require POST"])
        self.assertEqual(self.grpc_curl("/kiv.api.driver.v1.InputService/ClickScreenPoint?x")[1]["grpc-message"],
                         ["proxied Runner gRPC method paths do not accept a query"])
        for path in ("/a/b/c", "//m", "/s/", "/"):
            self.assertEqual(self.grpc_curl(path)[1]["grpc-message"], ["unknown gRPC method path"], path)
        # A trailing slash is no REST route and no public path.
        self.assertEqual(curl([self.d.url("/health/")])[0], 404)

    def test_route_metadata(self):
        target = self.d.address
        self.assertEqual(grpc_call(target, LIST_DISPLAYS)[:2], (3, "kiv-runner-class metadata is required"))
        self.assertEqual(grpc_call(target, LIST_DISPLAYS, metadata=[("kiv-runner-class", "a"), ("kiv-runner-class", "b")])[:2],
                         (3, "kiv-runner-class metadata must appear at most once"))
        self.assertEqual(grpc_call(target, LIST_DISPLAYS, metadata=[("kiv-device-id", "x"), ("kiv-device-id", "y")])[:2],
                         (3, "kiv-device-id metadata must appear at most once"))
        self.assertEqual(grpc_call(target, LIST_DISPLAYS, metadata=[("kiv-runner-class", "")])[:2],
                         (3, "kiv-runner-class metadata is required"))
        self.assertEqual(grpc_call(target, LIST_DISPLAYS, metadata=[("kiv-runner-class", "no.such")])[:2],
                         (12, "no RunnerProvider is registered for RunnerClass: no.such"))
        self.assertEqual(grpc_call(target, LIST_DISPLAYS, metadata=CORE + [("kiv-run-id", "f" * 32)])[:2],
                         (5, "unknown Run: " + "f" * 32))
        self.assertEqual(grpc_call(target, "/kiv.api.daemonx.Foo/Bar")[:2], (3, "kiv-runner-class metadata is required"))


class TestRunnerProxyTest(DaemonTest):
    def test_health_of_a_test_child_and_what_reaches_it(self):
        serving = self.sandbox.manifest("tc.json", "test.child")
        echo = self.sandbox.manifest("echo.json", "test.echo", {"KIV_TEST_RUNNER_MODE": "echo"})
        d = self.loopback("--runner-provider", serving, "--runner-provider", echo)
        self.assertEqual(grpc_call(d.address, HEALTH, metadata=[("kiv-runner-class", "test.child")]), (0, "", b"\x08\x01"))
        code, details, body = grpc_call(d.address, "/t.Echo/Call", metadata=[
            ("kiv-runner-class", "test.echo"), ("authorization", "Bearer secret"), ("x-custom", "kept")], timeout=30)
        self.assertEqual(code, 0, details)
        seen = {name.lower(): value for name, value in json.loads(body)}
        self.assertEqual(seen.get("x-custom"), "kept")
        self.assertIn("grpc-timeout", seen)
        self.assertFalse([name for name in seen if name.startswith("kiv-") or name == "authorization"], seen)


class UnreadAnswerTest(DaemonTest):
    """A caller that stops reading (stopped, say) in the middle of a big
    answer: its Run's lease counts from the Runner's answer, not from when
    the caller would have read it."""

    def rest(self, d, method, path, body=None, headers=None):
        status, _, text = curl(["-X", method, "-H", "content-type: application/json"] +
                               sum((["-H", "%s: %s" % item] for item in (headers or {}).items()), []) +
                               (["--data-binary", json.dumps(body)] if body is not None else []) + [d.url(path)])
        self.assertEqual(status, 200, text)
        return json.loads(text)

    def test_an_answer_its_caller_never_reads_keeps_its_run_a_lease_at_most(self):
        import socket
        import time
        import h2.config
        import h2.connection
        import h2.events
        echo = self.sandbox.manifest("echo.json", "test.echo", {"KIV_TEST_RUNNER_MODE": "echo"})
        d = self.loopback("--runner-provider", echo)
        run_id = self.rest(d, "POST", "/apis/kiv/runtime/v1/runs", {}, {"kiv-run-lease": "5"})["run"]["ref"]["runId"]

        def phase():
            runs = self.rest(d, "GET", "/apis/kiv/runtime/v1/runs")["runs"]  # renews no lease
            return [run["phase"] for run in runs if run["ref"]["runId"] == run_id][0]

        # A raw HTTP/2 caller that reads its answer's head and then nothing:
        # it never opens its window beyond the first 64 KiB of 3 MiB.
        caller = socket.create_connection(("127.0.0.1", d.port))
        self.addCleanup(caller.close)
        conn = h2.connection.H2Connection(h2.config.H2Configuration(client_side=True, header_encoding="utf-8"))
        conn.initiate_connection()
        stream = conn.get_next_available_stream_id()
        conn.send_headers(stream, [(":method", "POST"), (":scheme", "http"), (":authority", d.address),
                                   (":path", "/t.Echo/Big"), ("content-type", "application/grpc"), ("te", "trailers"),
                                   ("kiv-runner-class", "test.echo"), ("kiv-run-id", run_id)])
        conn.send_data(stream, b"\0\0\0\0\0", end_stream=True)
        caller.sendall(conn.data_to_send())
        head = None
        caller.settimeout(60)
        while head is None:
            data = caller.recv(65536)
            self.assertTrue(data, "the daemon closed the connection")
            for event in conn.receive_data(data):
                if isinstance(event, h2.events.ResponseReceived):
                    head = dict(event.headers)
            caller.sendall(conn.data_to_send())
        self.assertEqual(head[":status"], "200", head)
        answered = time.monotonic()
        self.assertEqual(phase(), "RUN_PHASE_RUNNING")
        self.assertTrue(wait_until(lambda: phase() == "RUN_PHASE_FAILED", timeout=120),
                        "an answer its caller does not read kept its Run")
        print("the Run ended %.1f s after its answer began, with a lease of 5 s" % (time.monotonic() - answered))


class BuiltInRunnerProxyTest(DesktopDaemonTest):

    def active_operations(self):
        body = curl([self.d.url("/apis/kiv/runtime/v1/runners")])[2]
        return [r.get("activeOperations", "0") for r in json.loads(body)["runners"]]

    def test_list_displays_reaches_the_desktop(self):
        code, details, body = grpc_call(self.d.address, LIST_DISPLAYS, metadata=CORE)
        self.assertEqual(code, 0, details)
        displays = display_pb2.ListDisplaysResponse.FromString(body).displays
        monitors = subprocess.run(["xrandr", "--listmonitors"], env=self.sandbox.env, capture_output=True, text=True).stdout
        self.assertEqual(len(displays), int(monitors.split("\n")[0].split(":")[1]))

    def pointer(self):
        where = subprocess.run(["xdotool", "getmouselocation", "--shell"], env=self.sandbox.env, capture_output=True,
                               text=True, check=True).stdout
        values = dict(line.split("=", 1) for line in where.split())
        return int(values["X"]), int(values["Y"])

    def test_a_stream_moves_the_pointer(self):
        self.assertEqual(grpc_stream(self.d.address, MOVE_MOUSE, b"", CORE)[:2], (3, "plan is required"))
        subprocess.run(["xdotool", "mousemove", "500", "400"], env=self.sandbox.env, check=True)
        code, details, items = grpc_stream(self.d.address, MOVE_MOUSE, ZERO_PLAN, CORE)
        self.assertEqual((code, len(items)), (0, 3), details)
        self.assertEqual(self.pointer(), (10, 20))

    def test_a_call_holds_its_operation_until_it_ends(self):
        import grpc
        release = threading.Event()

        def request():
            release.wait()
            yield b""

        with grpc.insecure_channel(self.d.address) as channel:
            call = channel.stream_unary(LIST_DISPLAYS, request_serializer=identity, response_deserializer=identity)
            # The request stays open: the Runner's call is in progress until it is sent.
            future = call.future(request(), metadata=CORE, timeout=120)
            try:
                self.assertTrue(wait_until(lambda: self.active_operations() == ["1"], timeout=60))
            finally:
                release.set()
            display_pb2.ListDisplaysResponse.FromString(future.result())
        self.assertTrue(wait_until(lambda: self.active_operations() in (["0"], []), timeout=60))


if __name__ == "__main__":
    unittest.main()
