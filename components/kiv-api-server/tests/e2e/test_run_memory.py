"""What one caller's Runs can take of the daemon's memory: labels past their
bounds are refused, and a caller at its caps (1,000 running and 1,000
finished Runs, each with 16 labels at their bounds) keeps the daemon within
the figures the README states, also while a list of all its Runs is
answered. Witnesses: the daemon's /proc status and its REST door."""

import http.client
import json
import time
import unittest

from api_support import DaemonTest

MIB = 1024 * 1024
HELD_PER_CALLER = 24 * MIB  # the README: what one caller's Runs hold at the caps
LIST_PEAK = 128 * MIB  # the README: what a full list takes on top, for a moment
RUNS = "/apis/kiv/runtime/v1/runs"


def labels(n):
    """16 labels with keys of 64 bytes and values of 256, distinct per Run."""
    return {("%d-%02d-" % (n, i)).ljust(64, "k"): ("%d-%02d-" % (n, i)).ljust(256, "v") for i in range(16)}


def status_of(pid):
    fields = {}
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            name, _, value = line.partition(":")
            if value.strip().endswith("kB"):
                fields[name] = int(value.split()[0]) * 1024
    return fields


class RunMemoryTest(DaemonTest):
    def setUp(self):
        super().setUp()
        self.d = self.loopback()
        self.door = http.client.HTTPConnection("127.0.0.1", self.d.port, timeout=120)
        self.addCleanup(self.door.close)

    def rest(self, method, path, body=None):
        self.door.request(method, path, body=None if body is None else json.dumps(body),
                          headers={"content-type": "application/json"} if body is not None else {})
        answer = self.door.getresponse()
        return answer.status, answer.read()

    def create(self, run_labels):
        return self.rest("POST", RUNS, {"labels": run_labels})

    def test_a_caller_at_its_caps_keeps_the_daemon_within_the_stated_figures(self):
        refusals = [
            ({str(i): "" for i in range(17)}, "a Run may have at most 16 labels (17 given)"),
            ({"k" * 65: ""}, "a Run label's key may be at most 64 bytes (one of 65 given)"),
            ({"k": "v" * 60000}, "a Run label's value may be at most 256 bytes (one of 60000 given)"),
        ]
        for given, text in refusals:
            status, body = self.create(given)
            self.assertEqual(status, 400, body[:200])
            self.assertIn("invalid control-plane argument: " + text, json.loads(body)["detail"])

        before = status_of(self.d.process.pid)["VmRSS"]
        for n in range(2000):
            status, body = self.create(labels(n))
            self.assertEqual(status, 200, body[:200])
            if n < 1000:
                run_id = json.loads(body)["run"]["ref"]["runId"]
                status, body = self.rest("POST", RUNS + ":stop",
                                         {"run": {"runId": run_id}, "outcome": "RUN_OUTCOME_SUCCEEDED"})
                self.assertEqual(status, 200, body[:200])
        self.assertEqual(self.create({})[0], 429, "the running Runs are at their cap")
        held = status_of(self.d.process.pid)["VmRSS"] - before

        started = time.monotonic()
        status, body = self.rest("GET", RUNS)
        took = time.monotonic() - started
        self.assertEqual(status, 200)
        listed = json.loads(body)["runs"]
        self.assertEqual(len(listed), 2000)
        self.assertEqual(sum(len(run["labels"]) for run in listed), 32000)
        after = status_of(self.d.process.pid)
        print("one caller at its caps: %.1f MiB held, %.1f MiB peak above the start, %.1f MiB after the list, "
              "a list of %d bytes answered in %.3f s" % (held / MIB, (after["VmHWM"] - before) / MIB,
                                                         (after["VmRSS"] - before) / MIB, len(body), took))
        self.assertLess(held, HELD_PER_CALLER)
        self.assertLess(after["VmHWM"] - before, HELD_PER_CALLER + LIST_PEAK)
        self.assertLess(after["VmRSS"] - before, HELD_PER_CALLER + LIST_PEAK)


if __name__ == "__main__":
    unittest.main()
