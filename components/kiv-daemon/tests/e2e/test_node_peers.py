"""The control plane seen by independent peers on Node: its own http2 as a
Runner child, and grpc-js serving remote Runners."""

import json
import os
import subprocess
import unittest

from harness_support import HTTP_PEERS, NODE, HarnessTest, children_of, eventually, process_exists, write_manifest

HERE = os.path.dirname(os.path.abspath(__file__))
NODE_DIR = os.path.join(os.path.dirname(HERE), "node")


def read_log(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [json.loads(line) for line in f.read().splitlines()]


@unittest.skipUnless(NODE, "node is not installed")
class NodeWireTest(HarnessTest):
    def test_the_wire_as_a_node_http2_server_sees_it(self):
        log = self.path("wire.log")
        manifest = write_manifest(self.path("m.json"), "node.wire", "executable", {
            "executable": NODE, "arguments": [os.path.join(NODE_DIR, "wire_runner.js"), log]})
        h = self.harness("--runner-provider", manifest)
        runner = h.ok("create_runner", runner_class="node.wire", lifecycle=3)
        self.assertEqual(runner["phase"], 2)
        entries = read_log(log)
        self.assertEqual([e["event"] for e in entries], ["session", "request"])
        headers = entries[1]["headers"]
        self.assertEqual(headers[":method"], "POST")
        self.assertEqual(headers[":path"], "/grpc.health.v1.Health/Check")
        self.assertEqual(headers[":authority"], "localhost")
        self.assertEqual(headers["content-type"], "application/grpc")
        self.assertNotIn("grpc-timeout", headers)

        admitted = h.ok("admit", runner_class="node.wire")
        self.assertEqual(admitted["runner_id"], runner["id"])
        self.assertEqual(len(read_log(log)), 2, "nothing before the first admitted call")
        self.assertEqual(h.ok("call_health", permit=admitted["permit"]), 1)
        self.assertEqual([e["event"] for e in read_log(log)], ["session", "request", "request"])
        h.ok("release", permit=admitted["permit"])

        self.assertEqual(h.ok("delete_runner", runner_id=runner["id"])["phase"], 4)
        self.assertEqual([e["event"] for e in read_log(log)][-2:], ["session-end", "exit"])
        self.assertFalse(process_exists(runner["process_id"]))
        self.assertEqual(children_of(h.proc.pid), [])


@unittest.skipUnless(NODE and HTTP_PEERS and os.path.isdir(os.path.join(HTTP_PEERS, "node_modules", "@grpc")),
                     "the grpc-js peers are not installed")
class RemoteProvidersTest(HarnessTest):
    def serve(self, *args):
        proc = subprocess.Popen([NODE, os.path.join(NODE_DIR, "health_server.mjs"), *args], stdout=subprocess.PIPE,
                                env=dict(os.environ, KIV_HTTP_PEERS=HTTP_PEERS), text=True)
        self.addCleanup(lambda: (proc.kill(), proc.wait()))
        line = proc.stdout.readline().split()
        self.assertEqual(line[0], "ready")
        return proc, int(line[1])

    def test_remote_endpoints(self):
        sock = self.path("r.sock")
        server, port = self.serve("unix:" + sock, "127.0.0.1:0")
        endpoints = {"unix-slashes": "unix://" + sock, "unix": "unix:" + sock,
                     "tcp": "http://127.0.0.1:%d" % port, "bad": "not a uri"}
        args = []
        for name, endpoint in endpoints.items():
            args += ["--runner-provider",
                     write_manifest(self.path(name + ".json"), name, "remote-grpc", {"endpoint": endpoint})]
        _, refusing_port = self.serve("not-serving", "127.0.0.1:0")
        args += ["--runner-provider", write_manifest(self.path("n.json"), "refusing", "remote-grpc",
                                                     {"endpoint": "http://127.0.0.1:%d" % refusing_port})]
        h = self.harness(*args)
        for name in ("unix-slashes", "unix", "tcp"):
            runner = h.ok("create_runner", runner_class=name, lifecycle=3)
            self.assertEqual((runner["phase"], runner["process_id"]), (2, 0), name)
            self.assertEqual(h.ok("delete_runner", runner_id=runner["id"])["phase"], 4)
            self.assertIsNone(server.poll(), "the server still runs")
        again = h.ok("create_runner", runner_class="tcp", lifecycle=3)
        self.assertEqual(again["phase"], 2, "the server still answers")

        refused = h.call("create_runner", runner_class="refusing", lifecycle=3)
        self.assertEqual((refused["error"], refused["code"]),
                         ("Runner operation failed: failed to start Runner: Runner endpoint is not serving", 14))
        bad = h.call("create_runner", runner_class="bad", lifecycle=3)
        self.assertTrue(bad["error"].startswith("Runner operation failed: failed to start Runner: transport error: "),
                        bad)


if __name__ == "__main__":
    unittest.main()
