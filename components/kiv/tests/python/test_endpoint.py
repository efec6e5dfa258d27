"""The endpoint grammar from the command line: printed canonical, or refused
with its text and exit 1."""

import unittest

from peers import probe


class EndpointTest(unittest.TestCase):
    def test_parse_endpoint(self):
        cases = [
            ("unix:///tmp/kiv.sock", 0, "unix:///tmp/kiv.sock"),
            ("HTTP://LocalHost:9847/", 0, "http://LocalHost:9847"),
            ("http://localhost", 0, "http://localhost"),
            ("unix://tmp/kiv.sock", 1, "Unix endpoint path must be absolute: unix://tmp/kiv.sock"),
            ("npipe://./pipe/kiv-daemon_1.0", 1, "unsupported KIV API endpoint scheme: npipe"),
            ("npipe://./pipe/a b", 1, "invalid Windows named-pipe endpoint: npipe://./pipe/a b"),
            ("127.0.0.1:9847", 1, "unsupported KIV API endpoint scheme: "),
            ("https://127.0.0.1:9847", 1, "unsupported KIV API endpoint scheme: https"),
            ("http://127.0.0.1:9847/?", 1, "invalid KIV API endpoint URI: TCP endpoint must not include a path or query"),
            ("", 1, "invalid KIV API endpoint URI: empty string"),
            (" http://x", 1, "invalid KIV API endpoint URI: invalid uri character"),
            ("http://:9847", 1, "invalid KIV API endpoint URI: TCP endpoint omitted host"),
        ]
        for text, expected_code, expected in cases:
            with self.subTest(text=text):
                code, out, err = probe("parse-endpoint", text)
                self.assertEqual((code, out if code == 0 else err), (expected_code, expected + "\n"))
                if code == 0:
                    self.assertEqual(err, "")


if __name__ == "__main__":
    unittest.main()
