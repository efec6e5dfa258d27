"""What goes on the wire, seen by an independent HTTP/2 server."""

import os
import tempfile
import unittest

from peers import HeaderRecorder, probe


def credential_file(folder, text):
    path = os.path.join(folder, "credential")
    with open(path, "w", encoding="utf-8") as file:
        file.write(text)
    return path


class WireTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def recorder(self, **options):
        recorder = HeaderRecorder(**options)
        self.addCleanup(recorder.close)
        return recorder

    def test_plain_unix_request_headers(self):
        recorder = self.recorder()
        code, out, err = probe("--endpoint", recorder.endpoint, "list-runs")
        self.assertEqual((code, out.strip()), (0, "[]"), err)
        [headers] = recorder.header_maps()
        self.assertEqual(headers[":authority"], "localhost")
        self.assertEqual(headers[":scheme"], "http")
        self.assertEqual(headers[":path"], "/kiv.api.daemon.v1.RunService/ListRuns")
        self.assertEqual(headers["content-type"], "application/grpc")
        self.assertNotIn("authorization", headers)

    def test_paired_tcp_request_carries_bearer_and_plain_authority(self):
        recorder = self.recorder(tcp=True)
        credential = credential_file(self.folder.name, "c0ffee\n")
        for uri in (recorder.endpoint, f"http://user@127.0.0.1:{recorder.port}"):
            code, _, err = probe("--paired", uri, "--credential-file", credential, "list-runs")
            self.assertEqual(code, 0, err)
        for headers in recorder.header_maps():
            self.assertEqual(headers[":authority"], f"127.0.0.1:{recorder.port}")
            self.assertEqual(headers["authorization"], "Bearer c0ffee")
        # Record which HPACK form the value arrived in (never-indexed or not).
        forms = {never for _, headers in recorder.requests for name, _, never in headers if name == "authorization"}
        print(f"authorization never-indexed: {sorted(forms)}")

    def test_request_metadata_authorization_is_replaced(self):
        recorder = self.recorder(tcp=True)
        credential = credential_file(self.folder.name, "c0ffee")
        code, _, err = probe("--paired", recorder.endpoint, "--credential-file", credential,
                             "--metadata", "authorization=Bearer other", "list-runs")
        self.assertEqual(code, 0, err)
        [headers] = recorder.header_maps()
        self.assertEqual(headers["authorization"], "Bearer c0ffee")

    def test_routed_call_metadata(self):
        recorder = self.recorder(tcp=True)
        credential = credential_file(self.folder.name, "c0ffee")
        paired = ["--paired", recorder.endpoint, "--credential-file", credential]
        cases = [
            (["--runner-class", "kiv.core.local", "--device-id", "D", "--run-id", "R"],
             {"kiv-device-id": "D", "kiv-run-id": "R", "kiv-runner-class": "kiv.core.local"}),
            (["--runner-class", "kiv.core.local", "--device-id", "", "--run-id", "R"],
             {"kiv-device-id": "", "kiv-run-id": "R", "kiv-runner-class": "kiv.core.local"}),
            (["--runner-class", "kiv.core.local"], {"kiv-runner-class": "kiv.core.local"}),
            (["--runner-class", " kiv.core.local "], {"kiv-runner-class": " kiv.core.local "}),
        ]
        for route, expected in cases:
            with self.subTest(route=route):
                before = len(recorder.header_maps())
                code, _, err = probe(*paired, *route, "displays.list")
                self.assertEqual(code, 0, err)
                headers = recorder.header_maps()[before]
                self.assertEqual(headers[":path"], "/kiv.api.driver.v1.DisplayService/ListDisplays")
                self.assertEqual(headers["authorization"], "Bearer c0ffee")
                route_headers = {k: v for k, v in headers.items() if k.startswith("kiv-")}
                self.assertEqual(route_headers, expected)

    def test_concurrent_routed_calls_share_one_session(self):
        recorder = self.recorder()
        code, _, err = probe("--endpoint", recorder.endpoint, "--runner-class", "kiv.core.local",
                             "--concurrent", "16", "displays.list")
        self.assertEqual(code, 0, err)
        self.assertEqual(len(recorder.requests), 16)
        self.assertEqual({number for number, _ in recorder.requests}, {1})
        self.assertEqual(recorder.sessions, 1)

    def test_bad_route_and_metadata_are_errors_before_sending(self):
        recorder = self.recorder()
        route_error = ("Runner capability RPC failed: code: 'Client specified an invalid argument', "
                       "message: \"{} is not valid gRPC metadata\"")
        cases = [
            (["--runner-class", "kiv.core.local", "--run-id", "a\nb"], route_error.format("kiv-run-id")),
            (["--runner-class", "kiv.core.local", "--run-id", "a\tb"], route_error.format("kiv-run-id")),
            (["--runner-class", "kiv.core.local", "--run-id", "é"], route_error.format("kiv-run-id")),
            (["--runner-class", "kiv.core.local", "--device-id", "\x7f", "--run-id", "a\nb"],
             route_error.format("kiv-device-id")),
            (["--runner-class", "   "], "Runner request is invalid: Runner route must include runner_class"),
            (["--runner-class", "   ", "--run-id", "a\nb"],
             "Runner request is invalid: Runner route must include runner_class"),
            (["--runner-class", "kiv.core.local", "--metadata", "kiv-runner-class=x"],
             "Runner capability RPC failed: code: 'Client specified an invalid argument', "
             "message: \"kiv-runner-class metadata is already present\""),
            (["--runner-class", "kiv.core.local", "--metadata", "kiv-runner-class=x", "--metadata", "kiv-run-id=y"],
             "Runner capability RPC failed: code: 'Client specified an invalid argument', "
             "message: \"kiv-run-id metadata is already present\""),
        ]
        for route, expected in cases:
            with self.subTest(route=route):
                code, _, err = probe("--endpoint", recorder.endpoint, *route, "displays.list")
                self.assertEqual((code, err.rstrip("\n")), (1, expected))
        self.assertEqual(recorder.requests, [])

    def test_credential_gRPC_cannot_carry_opens_no_connection(self):
        recorder = self.recorder(tcp=True)
        credential = credential_file(self.folder.name, "c0\nffee")
        code, _, err = probe("--paired", recorder.endpoint, "--credential-file", credential, "list-runs")
        self.assertEqual((code, err), (1, "authorization is not valid gRPC metadata\n"))
        self.assertEqual(recorder.connections, 0)

    def test_nothing_listening_is_a_transport_error(self):
        code, _, err = probe("--endpoint", f"unix://{self.folder.name}/none.sock", "list-runs")
        self.assertEqual(code, 1)
        self.assertTrue(err.startswith("transport error: "), err)
        code, _, err = probe("--paired", "https://127.0.0.1:9", "--credential-file",
                             credential_file(self.folder.name, "x"), "list-runs")
        self.assertEqual((code, err), (1, "invalid URI\n"))

    def test_reply_without_message_is_missing_response(self):
        recorder = self.recorder(no_message=True)
        code, _, err = probe("--endpoint", recorder.endpoint, "get-run", "x")
        self.assertEqual((code, err), (1, "code: 'Internal error', message: \"Missing response message.\"\n"))


if __name__ == "__main__":
    unittest.main()
