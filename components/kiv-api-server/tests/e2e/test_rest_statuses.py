"""What `kiv serve` answers REST callers, as a table of requests with curl:
a failure is never a 200, every operation the discovery document lists is
served where a REST caller looks for it, and a gRPC caller of an unknown
path still gets gRPC's own answer."""

import json
import unittest

from api_support import DaemonTest, curl

INVOKE = "/apis/kiv/runtime/v1/invoke/"
JSON = ["-H", "content-type: application/json"]
GRPC = ["--http2-prior-knowledge", "-H", "content-type: application/grpc", "-X", "POST", "--data-binary", ""]


def problem(status, title, detail):
    return {"status": status, "title": title, "detail": detail, "type": "urn:kiv:error:" + title}


class RestStatusesTest(DaemonTest):
    def setUp(self):
        super().setUp()
        child = self.sandbox.manifest("tc.json", "test.child")
        self.d = self.loopback("--runner-provider", child)

    def call(self, method, path, *options, body=None):
        args = ["-X", method, *options]
        if body is not None:
            args += ["--data-binary", body]
        return curl(args + [self.d.url(path)])

    def create_run(self):
        status, _, body = self.call("POST", "/apis/kiv/runtime/v1/runs", *JSON, body="{}")
        self.assertEqual(status, 200, body)
        return json.loads(body)["run"]["ref"]["runId"]

    def test_statuses(self):
        run = self.create_run()
        runs = "/apis/kiv/runtime/v1/runs"
        core = ["-H", "kiv-runner-class: kiv.core.local"]
        child = ["-H", "kiv-runner-class: test.child"]
        # status, method, path, curl options, body, problem document (None: not checked) or it and allow
        rows = [
            (404, "GET", "/nope", [], None, problem(404, "not_found", "no resource at /nope")),
            (404, "POST", "/apis/kiv/runtime/v1/nope", JSON, "{}",
             problem(404, "not_found", "no resource at /apis/kiv/runtime/v1/nope")),
            (404, "GET", "/health/", [], None, problem(404, "not_found", "no resource at /health/")),
            (404, "POST", "/kiv.api.daemon.v1.HealthService/Check", [], "",
             problem(404, "not_found", "no resource at /kiv.api.daemon.v1.HealthService/Check")),
            (405, "POST", "/health", [], "", (problem(405, "method_not_allowed", "POST is not served at /health; it serves GET"), "GET")),
            (405, "PUT", runs, [], "", (problem(
                405, "method_not_allowed", "PUT is not served at /apis/kiv/runtime/v1/runs; it serves POST,GET"), "POST,GET")),
            (405, "POST", runs + "/" + run, JSON, "{}", (None, "GET,DELETE")),
            (404, "GET", runs + "/" + "f" * 32, [], None, problem(404, "not_found", "unknown Run: " + "f" * 32)),
            (200, "GET", "/apis/kiv/runtime/v1/runnerclasses/test.child", [], None, None),
            (501, "GET", "/apis/kiv/runtime/v1/runnerclasses/nope", [], None,
             problem(501, "unimplemented", "no RunnerProvider is registered for RunnerClass: nope")),
            (404, "GET", "/apis/kiv/runtime/v1/runners/nope", [], None, None),
            (404, "DELETE", "/apis/kiv/runtime/v1/runners/nope", [], None, None),
            # As on every GET route, the query holds nothing.
            (400, "GET", runs + "/" + run + "?x=1", [], None, None),
            # A body that is not the method's request message is the caller's fault.
            (400, "POST", INVOKE + "kiv.api.driver.v1.DisplayService/ListDisplays", core, "\x0a\x05ab",
             problem(400, "invalid_argument", "the body is not a kiv.api.driver.v1.ListDisplaysRequest: failed to "
                     "decode Protobuf message: buffer underflow")),
            # A method the Runner does not serve is named.
            (501, "POST", INVOKE + "t.S/Nope", child, "",
             problem(501, "unimplemented", "the Runner has no method t.S/Nope")),
        ]
        for status, method, path, options, body, expected in rows:
            with self.subTest(method=method, path=path):
                got, headers, answer = self.call(method, path, *options, body=body)
                self.assertEqual(got, status, answer)
                if isinstance(expected, tuple):
                    self.assertEqual(headers["allow"], [expected[1]])
                    expected = expected[0]
                if expected is not None:
                    self.assertEqual(headers["content-type"], ["application/problem+json"])
                    document = json.loads(answer)
                    if expected["detail"] is None:
                        expected = dict(expected, detail=document["detail"])
                    self.assertEqual(document, expected)

        # gRPC callers of an unknown path keep gRPC's answer.
        status, headers, _ = curl(GRPC + [self.d.url("/nope")])
        self.assertEqual((status, headers["grpc-status"]), (200, ["12"]))

    def test_every_operation_the_discovery_document_lists_is_served(self):
        operations = {}
        for group in ("daemon", "runtime"):
            status, _, body = self.call("GET", "/apis/kiv/%s/v1" % group)
            self.assertEqual(status, 200)
            for resource in json.loads(body)["resources"]:
                operations["/apis/kiv/%s/v1/%s" % (group, resource["name"])] = [
                    op.removeprefix("API_RESOURCE_OPERATION_") for op in resource["operations"]]
        run = self.create_run()
        status, _, body = self.call("POST", "/apis/kiv/runtime/v1/runners", *JSON,
                                    body='{"runnerClass":{"runnerClass":"test.child"},"lifecycle":"RUNNER_LIFECYCLE_UNLESS_SHUTDOWN"}')
        self.assertEqual(status, 200, body)
        runner = json.loads(body)["runner"]["ref"]["runnerId"]
        status, _, body = self.call("GET", "/apis/kiv/daemon/v1/devices")
        device = json.loads(body)["devices"][0]["ref"]["deviceId"]
        names = {"runs": run, "runners": runner, "devices": device, "runnerclasses": "test.child"}
        creates = {"runs": "{}", "runners": '{"runnerClass":{"runnerClass":"test.child"},"lifecycle":"RUNNER_LIFECYCLE_UNLESS_SHUTDOWN"}'}
        seen = []
        for collection, listed in sorted(operations.items()):
            name = names[collection.rsplit("/", 1)[1]]
            for operation in listed:
                with self.subTest(collection=collection, operation=operation):
                    if operation == "LIST":
                        status, _, body = self.call("GET", collection)
                    elif operation == "GET":
                        status, _, body = self.call("GET", collection + "/" + name)
                    elif operation == "CREATE":
                        status, _, body = self.call("POST", collection, *JSON,
                                                    body=creates[collection.rsplit("/", 1)[1]])
                    elif operation == "DELETE":
                        status, _, body = self.call("DELETE", collection + "/" + name)
                    self.assertEqual(status, 200, body)
                    seen.append((collection.rsplit("/", 1)[1], operation))
        self.assertIn(("runs", "DELETE"), seen)
        # DELETE of a Run stopped it, as canceled; it is still listed.
        status, _, body = self.call("GET", "/apis/kiv/runtime/v1/runs/" + run)
        self.assertEqual(status, 200)
        self.assertEqual(json.loads(body)["run"]["phase"], "RUN_PHASE_CANCELED")
        # Stopping it again changes nothing.
        status, _, body = self.call("DELETE", "/apis/kiv/runtime/v1/runs/" + run)
        self.assertEqual((status, json.loads(body)["run"]["phase"]), (200, "RUN_PHASE_CANCELED"))


if __name__ == "__main__":
    unittest.main()
