"""The pairing store survives a SIGKILL at any moment: the file is always whole and holds every token shown."""

import hashlib
import json
import os
import random
import signal
import threading
import time
import unittest

from harness_support import Harness, HarnessTest


class PairingKillTest(HarnessTest):
    def issue_until_killed(self, store):
        """Starts a harness issuing tokens as fast as it can, kills it, returns the tokens it printed."""
        harness = Harness("--state-root", self.path("s"), "--pairing-store", store,
                          stderr_path=self.path("stderr-%d" % len(self.harnesses)))
        self.harnesses.append(harness)
        tokens = []

        def feed():
            line = (json.dumps({"op": "issue_token"}) + "\n").encode()
            try:
                while True:
                    harness.proc.stdin.write(line * 64)
                    harness.proc.stdin.flush()
            except (BrokenPipeError, ValueError, OSError):
                pass

        feeder = threading.Thread(target=feed, daemon=True)
        feeder.start()
        first = harness.unnamed(timeout=120)
        self.assertIn("ok", first, first)
        tokens.append(first["ok"])
        # A random moment after the first token: some more issued, or a kill in the middle of a write.
        time.sleep(random.uniform(0, 0.05))
        os.kill(harness.proc.pid, signal.SIGKILL)
        harness.proc.wait()
        harness._reader.join(60)
        feeder.join(60)
        harness.proc.stdout.close()
        harness._stderr.close()
        try:
            harness.proc.stdin.close()
        except OSError:
            pass
        while not harness._unnamed.empty():
            answer = harness._unnamed.get()
            self.assertIn("ok", answer, answer)
            tokens.append(answer["ok"])
        return tokens

    def test_twenty_kills_leave_a_whole_store_with_every_printed_token(self):
        store = self.path("p", "pairings.json")
        revision = 0
        for round_number in range(20):
            with self.subTest(round=round_number):
                tokens = self.issue_until_killed(store)
                self.assertTrue(tokens)
                # A new owner opens it at once: the kernel released the lock, and the file reads and validates.
                check = Harness("--state-root", self.path("s"), "--pairing-store", store,
                                stderr_path=self.path("stderr-%d" % len(self.harnesses)))
                self.harnesses.append(check)
                code = check.close()
                with open(check.stderr_path) as f:
                    self.assertEqual(code, 0, f.read())
                with open(store) as f:
                    document = json.load(f)
                stored = {token["digest"] for token in document["tokens"]}
                for token in tokens:
                    self.assertIn(hashlib.sha256(token.encode()).hexdigest(), stored)
                self.assertIn(document["revision"] - revision, (len(tokens), len(tokens) + 1))
                revision = document["revision"]


if __name__ == "__main__":
    unittest.main()
