"""gRPC dispatch answered byte for byte, with curl sending raw frames over
HTTP/2 with prior knowledge, on the TCP port and on the Unix socket."""

import unittest

from probe_support import Listening, curl_grpc, frame

from kiv.api.daemon.v1 import run_pb2
from kiv.api.driver.v1 import input_pb2

GET_RUN = "/kiv.api.daemon.v1.RunService/GetRun"


def get_run_request(run_id="run-1"):
    request = run_pb2.GetRunRequest()
    request.run.run_id = run_id
    return request.SerializeToString()


def padded_get_run(size):
    """A GetRunRequest of exactly `size` bytes (a long run id)."""
    for id_length in range(size, 0, -1):
        body = get_run_request("r" * id_length)
        if len(body) == size:
            return body
    raise AssertionError(size)


class DispatchTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.probe = Listening()

    @classmethod
    def tearDownClass(cls):
        cls.probe.close()

    def call(self, path, body, **options):
        results = []
        for _, curl_options, base in self.probe.targets():
            results.append(curl_grpc(base + path, body, curl_options=curl_options, **options))
        self.assertEqual(results[0][1:], results[1][1:], "TCP and Unix answers differ")
        for status, headers, trailers, _ in results:
            self.assertEqual(status.split()[1], "200")
            self.assertNotIn("grpc-encoding", [name for name, _ in headers + trailers])
        return results[0]

    def assert_status(self, answer, code, message=None):
        _, headers, trailers, body = answer
        fields = dict(trailers or headers)
        self.assertEqual(fields.get("grpc-status"), str(code), answer)
        if message is None:
            self.assertNotIn("grpc-message", fields)
        else:
            self.assertEqual(fields.get("grpc-message"), message)
        return fields

    def assert_trailers_only(self, answer, code, message=None):
        _, headers, trailers, body = answer
        self.assertEqual(trailers, [])
        self.assertEqual(body, b"")
        self.assertEqual(dict(headers).get("content-type"), "application/grpc")
        return self.assert_status(answer, code, message)

    def test_unknown_paths_get_unimplemented_without_a_message(self):
        for path in [GET_RUN + "/", "/kiv.api.daemon.v1.RunService/getRun", "/kiv.api.daemon.v1.PairingService/ListTokens",
                     "/kiv.api.driver.v1.InputService/PressKey/", "/no.such.Service/Method", "/"]:
            with self.subTest(path=path):
                self.assert_trailers_only(self.call(path, frame(get_run_request())), 12)

    def test_method_selection_ignores_query_http_method_and_content_type(self):
        cases = [(GET_RUN + "?x=1", ()), (GET_RUN, ("-X", "GET")), (GET_RUN, ())]
        for path, extra in cases:
            with self.subTest(path=path, extra=extra):
                results = []
                for _, curl_options, base in self.probe.targets():
                    results.append(curl_grpc(base + path, frame(get_run_request("abc")),
                                             curl_options=list(curl_options) + list(extra)))
                for answer in results:
                    self.assert_status(answer, 0)
                    response = run_pb2.GetRunResponse.FromString(answer[3][5:])
                    self.assertEqual(response.run.ref.run_id, "abc")
        json_typed = self.call(GET_RUN, frame(get_run_request()), headers=["content-type: application/json"])
        self.assert_status(json_typed, 0)

    def test_request_framing_failures(self):
        cases = [
            (b"", 13, "Missing request message."),
            (frame(get_run_request(), flag=1), 13,
             "protocol error: received message with compressed-flag but no grpc-encoding was specified"),
            (frame(get_run_request(), flag=2), 13,
             "protocol error: received message with invalid compression flag: 2 (valid flags are 0 and 1), "
             "while sending request"),
            (frame(get_run_request())[:-1], 13, "Unexpected EOF decoding stream."),
            (frame(get_run_request()) + frame(bytes.fromhex("0a030a01ff")), 13,
             "failed to decode Protobuf message: RunRef.run_id: GetRunRequest.run: invalid string value: "
             "data is not UTF-8 encoded"),
            (frame(bytes.fromhex("0a030a01ff")), 13,
             "failed to decode Protobuf message: RunRef.run_id: GetRunRequest.run: invalid string value: "
             "data is not UTF-8 encoded"),
        ]
        for body, code, message in cases:
            with self.subTest(message=message):
                self.assert_trailers_only(self.call(GET_RUN, body), code, message)

    def test_two_messages_are_answered_from_the_first(self):
        answer = self.call(GET_RUN, frame(get_run_request("first")) + frame(get_run_request("second")))
        self.assert_status(answer, 0)
        self.assertEqual(run_pb2.GetRunResponse.FromString(answer[3][5:]).run.ref.run_id, "first")

    def test_compression_is_identity_only(self):
        answer = self.call(GET_RUN, frame(get_run_request()), headers=["grpc-encoding: gzip"])
        fields = self.assert_trailers_only(answer, 12, "Content is compressed with `gzip` which isn't supported")
        self.assertEqual(fields.get("grpc-accept-encoding"), "identity")
        answer = self.call(GET_RUN, frame(get_run_request()),
                           headers=["grpc-encoding: identity", "grpc-accept-encoding: gzip, deflate"])
        self.assert_status(answer, 0)

    def test_decoding_limit_of_the_daemon_servers(self):
        at_limit = padded_get_run(4194304)
        self.assert_status(self.call(GET_RUN, frame(at_limit)), 0)
        over = padded_get_run(4194305)
        self.assert_trailers_only(self.call(GET_RUN, frame(over)), 11,
                                  "Error, decoded message length too large: found 4194305 bytes, "
                                  "the limit is: 4194304 bytes")

    def test_text_recognition_takes_large_requests_up_to_its_cap(self):
        twenty = b"\x22" + b"\x80\x80\x80\x0a" + b"a" * (20 * 1024 * 1024)  # one custom word of 20 MiB
        recognize = "/kiv.api.driver.v1.TextRecognitionService/RecognizeText"
        self.assert_status(self.call(recognize, frame(twenty)), 0)
        self.assert_trailers_only(self.call("/kiv.api.driver.v1.DisplayService/ListDisplays", frame(twenty)), 11,
                                  "Error, decoded message length too large: found 20971525 bytes, "
                                  "the limit is: 4194304 bytes")
        # Only the prefix is read before the refusal.
        prefix = bytes([0]) + (268435457).to_bytes(4, "big") + b"\0" * 1024
        self.assert_trailers_only(self.call(recognize, prefix), 11,
                                  "Error, decoded message length too large: found 268435457 bytes, "
                                  "the limit is: 268435456 bytes")

    def test_statuses_carry_percent_encoded_messages_and_unpadded_details(self):
        answer = self.call("/kiv.api.driver.v1.InputService/InputKeyboard", frame(b""))
        fields = self.assert_trailers_only(answer, 3, "keyboard input failed at action 0")
        self.assertEqual(fields.get("grpc-status-details-bin"), "EAA")
        progress = input_pb2.KeyboardInputProgress.FromString(bytes.fromhex("1000"))
        self.assertTrue(progress.HasField("action_index"))
        answer = self.call("/kiv.api.driver.macos.v1.MediaControlService/Play", frame(b""))
        self.assert_trailers_only(answer, 9, "player %C3%A9 at 100%25")

    def test_a_unary_answer_is_headers_one_message_and_trailers(self):
        status, headers, trailers, body = self.call(GET_RUN, frame(get_run_request("x")))
        self.assertEqual(dict(headers).get("content-type"), "application/grpc")
        self.assertEqual(dict(trailers), {"grpc-status": "0"})
        self.assertEqual(body[0], 0)
        self.assertEqual(int.from_bytes(body[1:5], "big"), len(body) - 5)

    def test_the_answer_over_http1_is_trailers_only_or_chunked_with_trailers(self):
        for _, curl_options, base in self.probe.targets():
            answer = curl_grpc(base + GET_RUN, b"", curl_options=curl_options, http2=False)
            self.assertIn("HTTP/1.1 200", answer[0])
            self.assert_trailers_only(answer, 13, "Missing request message.")
            status, headers, trailers, body = curl_grpc(base + GET_RUN, frame(get_run_request("h1")),
                                                        curl_options=curl_options, http2=False)
            self.assertEqual(dict(headers).get("transfer-encoding"), "chunked")
            self.assertEqual(dict(trailers), {"grpc-status": "0"})
            self.assertEqual(run_pb2.GetRunResponse.FromString(body[5:]).run.ref.run_id, "h1")


class EncodingLimitTest(unittest.TestCase):
    def test_a_response_over_the_encoding_limit_ends_with_out_of_range_after_the_headers(self):
        with_default = Listening()
        try:
            answer = curl_grpc("http://" + with_default.address + GET_RUN, frame(get_run_request("x")))
            size = len(answer[3]) - 5
        finally:
            with_default.close()
        limited = Listening("--encoding-limit", str(size - 1))
        try:
            status, headers, trailers, body = curl_grpc("http://" + limited.address + GET_RUN,
                                                        frame(get_run_request("x")))
            self.assertEqual(dict(headers).get("content-type"), "application/grpc")
            self.assertEqual(body, b"")
            self.assertEqual(dict(trailers).get("grpc-status"), "11")
            self.assertEqual(dict(trailers).get("grpc-message"),
                             f"Error, encoded message length too large: found {size} bytes, "
                             f"the limit is: {size - 1} bytes")
        finally:
            limited.close()


if __name__ == "__main__":
    unittest.main()
