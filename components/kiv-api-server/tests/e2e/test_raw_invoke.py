"""The raw invoke endpoint with curl and raw sockets."""

import json
import os
import select
import socket
import subprocess
import sys
import unittest

from api_support import DaemonTest, DesktopDaemonTest, curl
from kiv.api.driver.v1 import input_pb2

INVOKE = "/apis/kiv/runtime/v1/invoke/"
CORE = ["-H", "kiv-runner-class: kiv.core.local"]
SUPPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "tests", "support")


class RawInvokeRefusalTest(DaemonTest):
    def setUp(self):
        super().setUp()
        self.d = self.loopback()

    def invoke(self, path, *extra, body=""):
        return curl(["-X", "POST", "--data-binary", body, *extra, self.d.url(INVOKE + path)])

    def test_refusals_are_problem_documents(self):
        status, headers, body = self.invoke("kiv.api.driver.v1.DisplayService/ListDisplays")
        self.assertEqual((status, body), (400, b'{"detail":"kiv-runner-class metadata is required","status":400,'
                                               b'"title":"invalid_argument","type":"urn:kiv:error:invalid_argument"}'))
        self.assertEqual(headers["content-type"], ["application/problem+json"])
        status, _, body = self.invoke("kiv.api.daemon.v1.RunService/ListRuns", *CORE)
        self.assertEqual(status, 501)
        self.assertEqual(json.loads(body)["detail"], "unknown daemon gRPC method")
        status, _, body = self.invoke("kiv.api.driver.v1.DisplayService/List%20Displays", *CORE)
        self.assertEqual(status, 400)
        self.assertEqual(json.loads(body)["detail"], "invalid gRPC method path: invalid uri character")
        big = self.sandbox.path("big.bin")
        with open(big, "wb") as f:
            f.truncate(4194305)
        status, _, body = self.invoke("kiv.api.driver.v1.DisplayService/ListDisplays", *CORE, body="@" + big)
        self.assertEqual(status, 413)
        self.assertEqual(json.loads(body), {"detail": "Protobuf request exceeds the 4194304-byte limit", "status": 413,
                                            "title": "request_too_large", "type": "urn:kiv:error:request_too_large"})
        status, headers, _ = self.invoke("kiv.api.driver.v1.DisplayService/ListDisplays", *CORE,
                                         "-H", "Origin: http://127.0.0.1:1")
        self.assertEqual(status, 403)
        self.assertNotIn("access-control-allow-origin", headers)

    def test_a_declared_length_over_the_limit_is_refused_before_the_body(self):
        with socket.create_connection(("127.0.0.1", self.d.port), timeout=60) as conn:
            conn.sendall(b"POST " + INVOKE.encode() + b"kiv.api.driver.v1.DisplayService/ListDisplays HTTP/1.1\r\n"
                         b"host: localhost\r\nkiv-runner-class: kiv.core.local\r\ncontent-length: 67108865\r\n\r\n")
            answer = b""
            while b"request_too_large" not in answer:
                chunk = conn.recv(4096)
                if not chunk:
                    break
                answer += chunk
        self.assertIn(b" 413 ", answer.split(b"\r\n")[0])


class RawInvokeRunnerTest(DesktopDaemonTest):

    def invoke(self, path, body_file=None, *extra):
        body = "@" + body_file if body_file else ""
        return curl(["-X", "POST", "--data-binary", body, *CORE, *extra, self.d.url(INVOKE + path)])

    def file_of(self, hex_text):
        path = self.sandbox.path("body.bin")
        with open(path, "wb") as f:
            f.write(bytes.fromhex(hex_text))
        return path

    def test_unary_calls_reach_the_built_in_runner(self):
        for extra in ([], ["-H", "content-type: text/plain"]):
            status, headers, body = self.invoke("kiv.api.driver.v1.DisplayService/ListDisplays", None, *extra)
            self.assertEqual(status, 200)
            self.assertEqual(headers["content-type"], ["application/protobuf"])
            decoded = subprocess.run(["protoc", "--decode_raw"], input=body, capture_output=True)
            self.assertEqual(decoded.returncode, 0, decoded.stderr)
        # A window that logs the presses it receives sees the click land.
        witness = subprocess.Popen([sys.executable, os.path.join(SUPPORT, "xlib_client.py"), "presses", "200x200+200+100"],
                                   env=self.sandbox.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(witness.wait)
        self.addCleanup(witness.stdout.close)
        self.addCleanup(witness.stdin.close)
        self.assertTrue(witness.stdout.readline().startswith("ready "))
        click = input_pb2.ClickScreenPointRequest(point={"x": 300, "y": 200}, options={})
        status, _, body = self.invoke("kiv.api.driver.v1.InputService/ClickScreenPoint",
                                      self.file_of(click.SerializeToString().hex()))
        self.assertEqual(status, 200, body)
        readable, _, _ = select.select([witness.stdout], [], [], 60)
        self.assertTrue(readable)
        self.assertEqual(witness.stdout.readline().split()[3:], ["300", "200", "1"])
        status, _, body = self.invoke("kiv.api.driver.v1.InputService/ClickScreenPoint",
                                      self.file_of("120909000000000000f87f"))
        self.assertEqual(status, 400)
        self.assertEqual(json.loads(body)["detail"], "point coordinates must be finite")
        plan = ("0a340a140a1209000000000000244011000000000000344012020a001a1209000000000000f03f11000000000000f03f22040a001078")
        status, _, body = self.invoke("kiv.api.driver.v1.InputService/MoveMouse", self.file_of(plan))
        self.assertEqual((status, body), (502, b'{"detail":"Runner returned more or less than one unary response",'
                                               b'"status":502,"title":"invalid_grpc","type":"urn:kiv:error:invalid_grpc"}'))


if __name__ == "__main__":
    unittest.main()
