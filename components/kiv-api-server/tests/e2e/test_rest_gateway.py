"""The REST gateway on the loopback daemon with curl."""

import json
import select
import socket
import unittest

from api_support import DaemonTest, curl


class RestGatewayTest(DaemonTest):
    def setUp(self):
        super().setUp()
        self.d = self.loopback()

    def get(self, path, *options):
        return curl(list(options) + [self.d.url(path)])

    def post(self, path, body, content_type="application/json", *options):
        args = list(options) + ["-X", "POST", "--data-binary", body]
        args += ["-H", "content-type: " + content_type] if content_type else ["-H", "content-type:"]
        return curl(args + [self.d.url(path)])

    def test_queries_methods_and_discovery(self):
        status, headers, body = self.get("/health?x=1")
        self.assertEqual(status, 400)
        self.assertEqual(headers["content-type"], ["text/plain; charset=utf-8"])
        self.assertEqual(body, b"Failed to deserialize query string: x: unknown field `x`, there are no fields")
        status, headers, body = self.post("/health", "")
        self.assertEqual((status, json.loads(body)["title"], ", ".join(headers["allow"])), (405, "method_not_allowed", "GET"))
        self.assertEqual(self.get("/apis")[2], b'{"namespaces":[{"name":"kiv"}]}')
        groups = b'{"namespace":"kiv","groups":[{"name":"daemon","versions":["v1"]},{"name":"runtime","versions":["v1"]}]}'
        self.assertEqual(self.get("/apis/kiv")[2], groups)
        self.assertEqual(self.get("/apis/kiv?namespace=other")[2], groups)
        self.assertEqual(self.get("/apis/kiv?group=x")[2],
                         b"Failed to deserialize query string: group: unknown field `group`, expected `namespace`")
        self.assertEqual(self.get("/apis/kiv/daemon/v1")[2],
                         b'{"namespace":"kiv","group":"daemon","version":"v1","resources":[{"name":"devices","kind":"Device",'
                         b'"operations":["API_RESOURCE_OPERATION_LIST","API_RESOURCE_OPERATION_GET"]}]}')
        status, _, body = self.get("/apis/other")
        self.assertEqual((status, body), (404, b'{"detail":"unknown API namespace","status":404,"title":"not_found",'
                                               b'"type":"urn:kiv:error:not_found"}'))
        self.assertEqual(self.get("/apis/%FF")[:3:2], (400, b"Invalid URL: Invalid UTF-8 in `namespace`"))
        self.assertEqual(self.get("/apis/kiv/runtime/v1/runs:get")[0], 405)
        self.assertEqual(self.get("/apis/kiv/runtime/v1/runs?limit=5")[2],
                         b"Failed to deserialize query string: limit: unknown field `limit`, there are no fields")
        self.assertEqual(self.get("/apis", "--http2-prior-knowledge")[2], b'{"namespaces":[{"name":"kiv"}]}')

    def test_bodies(self):
        runs_get = "/apis/kiv/runtime/v1/runs:get"
        for content_type in ("text/plain", None):
            status, _, body = self.post(runs_get, "{}", content_type)
            self.assertEqual((status, body), (415, b"Expected request with `Content-Type: application/json`"))
        self.assertEqual(self.post(runs_get, "{}", "application/json; charset=utf-8")[0], 400)
        self.assertEqual(self.post(runs_get, "{}", "application/problem+json")[0], 400)
        status, _, body = self.post(runs_get, "")
        self.assertEqual(status, 400)
        self.assertTrue(body.startswith(b"Failed to parse the request body as JSON: "), body)
        self.assertEqual(self.post(runs_get, "{}")[2],
                         b'{"detail":"run is required","status":400,"title":"invalid_argument","type":"urn:kiv:error:invalid_argument"}')
        self.assertEqual(self.post(runs_get, '{"run":{},"x":1}')[:3:2],
                         (422, b"Failed to deserialize the JSON body into the target type: unknown field `x`, expected `run` "
                               b"at line 1 column 13"))
        self.assertEqual(self.post(runs_get, '{"run":{},"run":{}}')[:3:2],
                         (422, b"Failed to deserialize the JSON body into the target type: duplicate field `run` at line 1 column 15"))
        self.assertEqual(self.post(runs_get, "{} x")[0], 400)
        big = self.sandbox.path("big.json")
        with open(big, "w") as f:
            f.write(" " * 65537)
        self.assertEqual(self.post(runs_get, "@" + big)[:3:2], (413, b"Failed to buffer the request body: length limit exceeded"))
        with open(big, "w") as f:
            f.write(" " * 65536)
        status, _, body = self.post(runs_get, "@" + big)
        self.assertEqual(status, 400)
        self.assertTrue(body.startswith(b"Failed to parse the request body as JSON: "), body)

    def test_runs_devices_and_pairing(self):
        status, _, body = self.post("/apis/kiv/runtime/v1/runs", "{}")
        self.assertEqual(status, 200)
        created = json.loads(body)
        self.assertEqual(list(created), ["run"])
        self.assertEqual(created["run"]["phase"], "RUN_PHASE_RUNNING")
        run_id = created["run"]["ref"]["runId"]
        status, _, body = self.post("/apis/kiv/runtime/v1/runs:stop", '[{"runId":"%s"},"RUN_OUTCOME_SUCCEEDED"]' % run_id)
        self.assertEqual(status, 200, body)
        self.assertEqual(json.loads(body)["run"]["phase"], "RUN_PHASE_SUCCEEDED")
        status, _, body = self.post("/apis/kiv/runtime/v1/runs:stop", '{"run":{"runId":"%s"},"outcome":"RUN_OUTCOME_FAILED"}' % run_id)
        self.assertEqual(status, 400)
        self.assertTrue(json.loads(body)["detail"].startswith("invalid control-plane argument: "))
        status, _, body = self.get("/apis/kiv/daemon/v1/devices")
        devices = json.loads(body)["devices"]
        self.assertEqual(len(devices), 1)
        self.assertIn(b'"platform":"DEVICE_PLATFORM_LINUX"', body)
        status, _, body = self.post("/apis/kiv/daemon/v1/pairing/tokens", "{}")
        self.assertEqual(status, 501)
        self.assertEqual(json.loads(body)["detail"], "pairing is not configured")
        # A body sent with a GET route and a query sent with a POST route are ignored.
        self.assertEqual(curl(["-X", "GET", "--data-binary", "junk", self.d.url("/apis")])[2], b'{"namespaces":[{"name":"kiv"}]}')
        self.assertEqual(self.post("/apis/kiv/runtime/v1/runs:get?junk=1", "{}")[0], 400)

    def test_a_malformed_chunked_body_is_named_as_such(self):
        cases = [
            (b"zz\r\n{}\r\n0\r\n\r\n", b"malformed chunked body: bad chunk"),
            (b"2\r\n{}XX0\r\n\r\n", b"malformed chunked body: bad chunk"),
        ]
        for body, reason in cases:
            with self.subTest(body=body), socket.create_connection(("127.0.0.1", self.d.port), timeout=60) as conn:
                conn.sendall(b"POST /apis/kiv/runtime/v1/runs:get HTTP/1.1\r\nhost: localhost\r\n"
                             b"content-type: application/json\r\ntransfer-encoding: chunked\r\n\r\n" + body)
                answer = b""
                while True:
                    chunk = conn.recv(4096)
                    if not chunk:
                        break
                    answer += chunk
                self.assertIn(b" 400 ", answer.split(b"\r\n")[0])
                self.assertTrue(answer.endswith(b"Failed to buffer the request body: " + reason), answer)

    def test_a_body_still_incomplete_after_30_seconds(self):
        # A byte every 5 seconds: the connection makes progress, the body never ends in time.
        with socket.create_connection(("127.0.0.1", self.d.port), timeout=90) as conn:
            conn.sendall(b"POST /apis/kiv/runtime/v1/runs:get HTTP/1.1\r\nhost: localhost\r\n"
                         b"content-type: application/json\r\ncontent-length: 1000\r\n\r\n{")
            answer = b""
            while True:
                if not select.select([conn], [], [], 5)[0]:
                    conn.sendall(b" ")
                    continue
                chunk = conn.recv(4096)
                if not chunk:
                    break
                answer += chunk
        self.assertIn(b" 400 ", answer.split(b"\r\n")[0])
        self.assertTrue(answer.endswith(b"Failed to buffer the request body: request body not received within 30 seconds"))


if __name__ == "__main__":
    unittest.main()
