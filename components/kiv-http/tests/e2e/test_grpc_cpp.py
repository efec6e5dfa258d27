"""The command line's client stack, the gRPC C++ stubs, against the probe's
fakes over TCP and the Unix socket (kiv-http-grpc-peer check); the
reference server of the benches (kiv-http-grpc-peer serve)."""

import os
import subprocess
import unittest

from probe_support import Listening, wait_until

PEER = os.environ.get("KIV_HTTP_GRPC_PEER", "kiv-http-grpc-peer")


class GrpcCppStubTest(unittest.TestCase):
    def test_the_stubs_calls_and_their_answers(self):
        probe = Listening()
        try:
            for target in (probe.address, "unix:" + probe.socket):
                with self.subTest(target=target):
                    result = subprocess.run([PEER, "check", target], capture_output=True, text=True, timeout=300)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    lines = result.stdout.splitlines()
                    self.assertEqual(lines[0], "GetRun 0 r-42")
                    self.assertEqual(lines[1], "InputKeyboard 3 1000")  # error_details() are the bytes 10 00
                    self.assertEqual(lines[2], "MoveMouse 0 started" + " progress" * 5 + " completed")
                    self.assertEqual(lines[3], "StreamMouseMotion cancel 0 accepted cancelled | ")
                    self.assertTrue(lines[4].startswith("StreamMouseMotion wrong-sequence 3 accepted | "), lines[4])
                    self.assertEqual(lines[5], "CaptureDisplay 0 8294400")  # 1920 x 1080 x 4
                    self.assertEqual(lines[6:], ["Pause 100 ms 4", "Pause 1000 ms 4"])  # DEADLINE_EXCEEDED
            probe.stop()
            self.assertIn("Pause cancelled", probe.process.stderr.read().decode())
        finally:
            probe.close()


class GrpcCppServerTest(unittest.TestCase):
    def test_the_reference_server_answers_runs_and_health(self):
        import grpc
        peer = subprocess.Popen([PEER, "serve"], stdout=subprocess.PIPE, text=True)
        try:
            target = peer.stdout.readline().strip()
            result = subprocess.run([PEER, "call", target], capture_output=True, text=True, timeout=300)
            self.assertTrue(result.stdout.startswith("0 "), result.stdout + result.stderr)
            with grpc.insecure_channel(target) as channel:
                check = channel.unary_unary("/grpc.health.v1.Health/Check")
                self.assertEqual(check(b"", timeout=60), b"\x08\x01")  # SERVING
        finally:
            peer.kill()
            peer.wait()
            peer.stdout.close()


if __name__ == "__main__":
    unittest.main()
