"""One port, every protocol: HTTP/1.1, cleartext HTTP/2 and gRPC on the
loopback listener and on a Unix socket."""

import unittest

from api_support import DaemonTest, curl, grpc_call


class OnePortTest(DaemonTest):
    def setUp(self):
        super().setUp()
        self.sock = self.sandbox.path("k.sock")
        self.d = self.daemon("--listen", "http://127.0.0.1:0", "--listen", "unix://" + self.sock, "--no-discovery",
                             "--store-root", self.sandbox.path("s"))

    def test_health_answers_over_http1_http2_and_the_unix_socket(self):
        for options in ([], ["--http2-prior-knowledge"]):
            status, headers, body = curl(options + [self.d.url("/health")])
            self.assertEqual((status, body), (200, b'{"status":1}'))
            self.assertEqual(headers["content-type"], ["application/json"])
        status, headers, body = curl(["--unix-socket", self.sock, "http://localhost/health"])
        self.assertEqual((status, body), (200, b'{"status":1}'))
        self.assertEqual(headers["content-type"], ["application/json"])

    def test_grpc_health_on_both_listeners(self):
        for target in (self.d.address, "unix:" + self.sock):
            self.assertEqual(grpc_call(target, "/kiv.api.daemon.v1.HealthService/Check"), (0, "", b"\x08\x01"))

    def test_unknown_methods_and_services(self):
        status, headers, body = curl(["--http2-prior-knowledge", "-X", "POST", "-H", "content-type: application/grpc",
                                      "--data-binary", "", self.d.url("/kiv.api.daemon.v1.RunService/NoSuch")])
        self.assertEqual(headers.get("grpc-status"), ["12"])
        self.assertNotIn("grpc-message", headers)
        code, details, _ = grpc_call(self.d.address, "/kiv.api.daemon.v1.RunService/NoSuch")
        self.assertEqual(code, 12)
        self.assertEqual(grpc_call(self.d.address, "/kiv.api.daemon.v1.NoSuchService/Foo")[:2],
                         (12, "unknown daemon gRPC method"))


if __name__ == "__main__":
    unittest.main()
