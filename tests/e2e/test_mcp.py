"""`kiv mcp serve` spoken to line by line: the handshake, every MCP answer,
the tool's arguments and results, framing limits, cancellation and the end
of input, on a private desktop."""

import json
import os
import queue
import subprocess
import threading
import time
import unittest

import kivtest
from desktop_witness import DesktopCommandTest

INSTRUCTIONS = ("MCP exposes explicit KIV tools backed by the registered typed invoke commands; "
                "no planner or NL parsing is present.")
DESCRIPTION = ("Invoke one explicit cataloged KIV command id through its MCP typed adapter. "
               "See input_schema.x-kiv-commands for available command metadata.")
INITIALIZE = {"jsonrpc": "2.0", "id": 1, "method": "initialize",
              "params": {"protocolVersion": "2024-11-05", "capabilities": {},
                         "clientInfo": {"name": "t", "version": "0"}}}
INITIALIZED = {"jsonrpc": "2.0", "method": "notifications/initialized"}
LIMIT = 30


def line(message):
    return message if isinstance(message, str) else json.dumps(message)


def canonical(value):
    return json.dumps(value, separators=(",", ":"), sort_keys=True, ensure_ascii=False)


class Server:
    """One `kiv mcp serve` process with its output read on a thread."""

    def __init__(self, test, cwd):
        self.proc = subprocess.Popen([kivtest.kiv_bin(), "mcp", "serve"], cwd=cwd, env=test.env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     start_new_session=True)
        test.addCleanup(self.kill)
        self.lines = queue.Queue()
        self.raw = []
        self.stderr = b""
        threading.Thread(target=self._read, daemon=True).start()
        threading.Thread(target=self._read_stderr, daemon=True).start()
        self.pending = {}

    def _read(self):
        for raw in self.proc.stdout:
            self.raw.append(raw)
            self.lines.put(raw)
        self.lines.put(None)

    def _read_stderr(self):
        self.stderr = self.proc.stderr.read()

    def send(self, *messages):
        self.proc.stdin.write("".join(line(m) + "\n" for m in messages).encode())
        self.proc.stdin.flush()

    def close(self):
        self.proc.stdin.close()

    def next(self, timeout=LIMIT):
        raw = self.lines.get(timeout=timeout)
        return None if raw is None else json.loads(raw)

    def answer(self, request_id, timeout=LIMIT):
        """The answer whose id is `request_id` (others are kept for later)."""
        deadline = time.monotonic() + timeout
        key = json.dumps(request_id)
        while key not in self.pending:
            message = self.next(max(0.1, deadline - time.monotonic()))
            if message is None:
                raise AssertionError(f"output ended before the answer to {key}")
            self.pending[json.dumps(message.get("id")) if isinstance(message, dict) else "batch"] = message
        return self.pending.pop(key)

    def start(self):
        self.send(INITIALIZE, INITIALIZED)
        return self.answer(1)

    def wait(self, timeout=LIMIT):
        return self.proc.wait(timeout=timeout)

    def kill(self):
        kivtest.end_process_group(self.proc)


def call(request_id, arguments, name="invoke"):
    return {"jsonrpc": "2.0", "id": request_id, "method": "tools/call",
            "params": {"name": name, "arguments": arguments}}


class McpServerTest(DesktopCommandTest):
    desktop_options = {}

    def serve(self, cwd=None):
        return Server(self, cwd or self.work)

    def overlays_built(self, server):
        server.send(call("probe", {"command_id": "overlay.cursor", "dry_run": True}))
        content = server.answer("probe")["result"]["structuredContent"]
        return content.get("failure_details", {}).get("code") != "unsupported"

    def records(self):
        path = self.work / ".kiv" / "store" / "records.jsonl"
        if not path.exists():
            return []
        return [json.loads(text)["record"] for text in path.read_text().splitlines()]

    def frontend_events(self, run_id):
        return [(r["schema"]["name"], r["payload"]) for r in self.records()
                if r["type"] == "event" and r["run_id"] == run_id and r["schema"]["name"].startswith("kiv.frontend.")]

    def test_handshake_must_come_first(self):
        cases = [
            ("", "the input ended before the initialize request"),
            (line({"jsonrpc": "2.0", "id": 1, "method": "tools/list"}) + "\n", None),
            (line(INITIALIZE) + "\n", "the input ended before notifications/initialized"),
            (line({key: value for key, value in INITIALIZE.items() if key != "id"}) + "\n",
             "expected the initialize request first, received `initialize` without an id (a notification); "
             "the request needs an id"),
        ]
        for text, reason in cases:
            with self.subTest(text=text):
                result = kivtest.run_kiv(["mcp", "serve"], cwd=self.work, env=self.env, input=text)
                self.assertEqual(result.returncode, 1)
                self.assertTrue(result.stderr.startswith(b"error: failed to serve MCP stdio transport: "),
                                result.stderr)
                if reason:
                    self.assertIn(reason.encode(), result.stderr)
        result = kivtest.run_kiv(["mcp", "serve"], cwd=self.work, env=self.env, input=None)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr,
                         b"error: failed to serve MCP stdio transport: the input ended before the initialize request\n")

    def test_scripted_session_answers_every_request(self):
        lines = [
            INITIALIZE, INITIALIZED,
            {"jsonrpc": "2.0", "id": 2, "method": "ping"},
            {"jsonrpc": "2.0", "id": 3, "method": "tools/list"},
            call(4, {}, name="nope"),
            {"jsonrpc": "2.0", "id": 5, "method": "resources/read", "params": {"uri": "x"}},
            {"jsonrpc": "2.0", "id": 6, "method": "prompts/list"},
            {"jsonrpc": "2.0", "id": 7, "method": "logging/setLevel", "params": {"level": "info"}},
            {"jsonrpc": "2.0", "id": 8, "method": "completion/complete",
             "params": {"ref": {"type": "ref/prompt", "name": "p"}, "argument": {"name": "a", "value": ""}}},
            {"jsonrpc": "2.0", "id": 9, "method": "resources/templates/list"},
            {"jsonrpc": "2.0", "id": 10, "method": "prompts/get", "params": {"name": "p"}},
            {"jsonrpc": "2.0", "id": 11, "method": "resources/list"},
            {"jsonrpc": "2.0", "id": 12, "method": "resources/subscribe", "params": {"uri": "x"}},
            {"jsonrpc": "2.0", "method": "notifications/progress", "params": {"progressToken": 1, "progress": 1}},
            {"jsonrpc": "2.0", "id": 99, "result": {}},
        ]
        (self.tmp / "in.jsonl").write_text("".join(line(m) + "\n" for m in lines))
        with open(self.tmp / "in.jsonl", "rb") as stdin, open(self.tmp / "out.jsonl", "wb") as stdout:
            proc = subprocess.run([kivtest.kiv_bin(), "mcp", "serve"], cwd=self.work, env=self.env, stdin=stdin,
                                  stdout=stdout, stderr=subprocess.PIPE, timeout=120)
        self.assertEqual((proc.returncode, proc.stderr), (0, b""))
        out = [json.loads(text) for text in (self.tmp / "out.jsonl").read_text().splitlines()]
        answers = {m["id"]: m for m in out}
        self.assertEqual(sorted(answers), list(range(1, 13)))
        for message in out:
            self.assertEqual(message["jsonrpc"], "2.0")

        init = answers[1]["result"]
        self.assertEqual(init["protocolVersion"], "2024-11-05")
        self.assertEqual(init["capabilities"], {"tools": {}})
        self.assertEqual(init["instructions"], INSTRUCTIONS)
        self.assertEqual(init["serverInfo"], {"name": "kiv", "version": "0.0.16"})
        self.assertEqual(answers[2]["result"], {})

        tools = answers[3]["result"]
        self.assertEqual(list(tools), ["tools"])
        self.assertEqual(len(tools["tools"]), 1)
        tool = tools["tools"][0]
        self.assertEqual(sorted(tool), ["description", "inputSchema", "name"])
        self.assertEqual((tool["name"], tool["description"]), ("invoke", DESCRIPTION))
        schema = tool["inputSchema"]
        self.assertEqual((schema["title"], schema["$schema"]),
                         ("InvokeToolRequest", "http://json-schema.org/draft-07/schema#"))
        ids = schema["properties"]["command_id"]["enum"]
        self.assertEqual(len(ids), 35)
        self.assertEqual([c["id"] for c in schema["x-kiv-commands"]], ids)
        self.assertEqual(schema["required"], ["command_id"])
        self.assertEqual(schema["properties"]["command_id"]["description"],
                         "Registry command id. See x-kiv-commands on this schema for descriptions and argument "
                         "metadata.")
        # Keys as written, and the catalogue's rules.
        raw = [json.loads(text, object_pairs_hook=lambda p: p)
               for text in (self.tmp / "out.jsonl").read_text().splitlines()]
        listed = next(dict(m) for m in raw if dict(m)["id"] == 3)
        written = dict(dict(listed["result"])["tools"][0])["inputSchema"]
        self.assertEqual([k for k, _ in written],
                         ["$schema", "definitions", "properties", "required", "title", "type", "x-kiv-commands"])
        arguments = [a for c in schema["x-kiv-commands"] for a in c["arguments"]]
        self.assertNotIn("help", [a["input_key"] for a in arguments])
        self.assertTrue(any(a["flag"] is None and a["input_key"] for a in arguments))
        self.assertTrue(any(a["repeated"] for a in arguments))
        keyboard = [c for c in schema["x-kiv-commands"] if c["target_policy"] == "optional_keyboard"]
        self.assertTrue(keyboard)
        for command in keyboard:
            self.assertEqual(command["target"], {"accepted_types": ["application", "window"], "required": False})

        self.assertEqual(answers[4]["error"], {"code": -32602, "message": "tool not found"})
        for request_id, method in ((5, "resources/read"), (7, "logging/setLevel"), (10, "prompts/get"),
                                   (12, "resources/subscribe")):
            self.assertEqual(answers[request_id]["error"], {"code": -32601, "message": method})
        self.assertEqual(answers[6]["result"], {"prompts": []})
        self.assertEqual(answers[8]["result"], {"completion": {"values": []}})
        self.assertEqual(answers[9]["result"], {"resourceTemplates": []})
        self.assertEqual(answers[11]["result"], {"resources": []})

    def test_protocol_version_negotiation(self):
        # Only the versions it knows are agreed to, whatever sorts before its own.
        for asked, answered in (("2099-01-01", "2025-03-26"), ("2025-03-26", "2025-03-26"),
                                ("2024-11-05", "2024-11-05"), ("", "2025-03-26"), ("0", "2025-03-26"),
                                ("2024-10-07", "2025-03-26")):
            with self.subTest(asked=asked):
                server = self.serve()
                request = json.loads(json.dumps(INITIALIZE))
                request["params"]["protocolVersion"] = asked
                server.send(request, INITIALIZED)
                self.assertEqual(server.answer(1)["result"]["protocolVersion"], answered)
                server.close()
                self.assertEqual(server.wait(), 0)

    def test_ping_before_the_handshake_is_answered(self):
        server = self.serve()
        server.send({"jsonrpc": "2.0", "id": "early", "method": "ping"})
        self.assertEqual(server.answer("early")["result"], {})
        self.assertEqual(server.start()["result"]["protocolVersion"], "2024-11-05")
        server.send({"jsonrpc": "2.0", "id": "late", "method": "ping"})
        self.assertEqual(server.answer("late")["result"], {})
        server.close()
        self.assertEqual(server.wait(), 0)

    def test_ids_come_back_as_written(self):
        server = self.serve()
        server.start()
        # Integers beyond 64 bits, each its own; Python reads them exactly.
        wide = [18446744073709551616, 18446744073709551617, -9223372036854775809, 10 ** 30]
        for request_id in wide:
            server.send({"jsonrpc": "2.0", "id": request_id, "method": "ping"})
        server.send(call(18446744073709551618, {"command_id": "no.such"}))
        answers = [server.next() for _ in range(len(wide) + 1)]
        self.assertEqual(sorted(a["id"] for a in answers), sorted([*wide, 18446744073709551618]))
        server.send([{"jsonrpc": "2.0", "id": 36893488147419103232, "method": "ping"},
                     {"jsonrpc": "2.0", "id": 36893488147419103233, "method": "ping"}])
        self.assertEqual(sorted(m["id"] for m in server.next()), [36893488147419103232, 36893488147419103233])
        # A key repeated in params outside the arguments: the id was read, so it is answered.
        server.send('{"jsonrpc":"2.0","id":41,"method":"tools/call","params":'
                    '{"name":"invoke","name":"invoke","arguments":{"command_id":"display.list"}}}')
        refused = server.answer(41)
        self.assertEqual(refused["error"], {"code": -32600, "message": "Invalid Request: duplicate field `name`"})
        server.send('{"jsonrpc":"2.0","id":42,"method":"ping","params":{"a":1,"a":2}}')
        self.assertEqual(server.answer(42)["error"]["code"], -32600)
        server.close()
        self.assertEqual(server.wait(), 0)
        self.assertIn(b'"id":18446744073709551617,', b"".join(server.raw))

    def test_an_answer_that_cannot_be_written_ends_serving(self):
        # Nothing reaches a client through a full device, a read-only or a
        # closed output: serving ends with exit 1 and no call runs.
        messages = (INITIALIZE, INITIALIZED, call(2, {"command_id": "display.capture"}))
        (self.tmp / "in.jsonl").write_text("".join(line(m) + "\n" for m in messages))
        (self.tmp / "read-only").write_text("")
        cases = [
            ("/dev/full", "cannot write to standard output: No space left on device"),
            ("read-only", "cannot write to standard output: Bad file descriptor"),
            ("closed", "standard output is closed"),
        ]
        for output, reason in cases:
            with self.subTest(output=output):
                work = self.tmp / ("work-" + output.replace("/", "-"))
                work.mkdir()
                if output == "closed":
                    command, target, mode = ["/bin/sh", "-c", '"$KIV" mcp serve >&-'], "/dev/null", "wb"
                else:
                    command = [kivtest.kiv_bin(), "mcp", "serve"]
                    target, mode = ("/dev/full", "wb") if output == "/dev/full" else (self.tmp / "read-only", "rb")
                with open(self.tmp / "in.jsonl", "rb") as stdin, open(target, mode) as stdout:
                    done = subprocess.run(command, cwd=work, env=dict(self.env, KIV=kivtest.kiv_bin()), stdin=stdin,
                                          stdout=stdout, stderr=subprocess.PIPE, timeout=120)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertTrue(done.stderr.decode().startswith(
                    f"error: failed to serve MCP stdio transport: {reason}"), done.stderr)
                self.assertFalse((work / ".kiv").exists(), list(work.rglob("*")))

    def test_tool_arguments(self):
        server = self.serve()
        server.start()
        errors = [
            ('{}', "failed to deserialize parameters: missing field `command_id`"),
            ('{"command_id":"a","command_id":"b"}', "failed to deserialize parameters: duplicate field `command_id`"),
            ('{"command_id":"no.such"}', "unknown invoke command: no.such"),
            ('{"command_id":"display.list","target":{"application_id":"a","display_id":" "}}',
             "target must set at most one of application_id, window_id, or display_id"),
            ('{"command_id":"window.list","target":{"window_id":"   "}}', "target.window_id cannot be empty"),
            ('{"command_id":"display.list","target":null}',
             "failed to deserialize parameters: invalid type: null, expected struct McpInvokeTarget"),
            ('{"command_id":"display.list","target":{"foo":"x"}}',
             "failed to deserialize parameters: unknown field `foo`, expected one of `application_id`, "
             "`window_id`, `display_id`"),
            ('{"command_id":"display.list","target":{"window_id":"1","window_id":"2"}}',
             "failed to deserialize parameters: duplicate field `window_id`"),
            ('{"command_id":"display.list","inputs":{"x":"1","x":"2"}}',
             "failed to deserialize parameters: duplicate field `x`"),
        ]
        for index, (arguments, message) in enumerate(errors):
            with self.subTest(arguments=arguments):
                server.send('{"jsonrpc":"2.0","id":%d,"method":"tools/call","params":{"name":"invoke",'
                            '"arguments":%s}}' % (100 + index, arguments))
                self.assertEqual(server.answer(100 + index)["error"], {"code": -32602, "message": message})
        # The server's own fault: never the client's invalid parameters.
        server.send(call(200, {"command_id": "display.list", "store_root": "/proc/x"}))
        error = server.answer(200)["error"]
        self.assertEqual(error["code"], -32603)
        self.assertTrue(error["message"].startswith("failed to open MCP tracing store /proc/x: "), error)
        self.assertEqual(self.records(), [])

        server.send(call(201, {"command_id": "app.activate"}))
        result = server.answer(201)["result"]
        self.assertIs(result["isError"], True)
        content = dict(result["structuredContent"])
        self.assertRegex(content.pop("run_id"), r"^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
        self.assertEqual(content, {"command_id": "app.activate", "failure": "app.activate requires --target app:",
                                   "failure_details": {"code": "invalid_target",
                                                       "message": "app.activate requires --target app:"},
                                   "status": "failed"})
        self.assertEqual(result["content"], [{"type": "text", "text": canonical(result["structuredContent"])}])

        runs = []
        for request_id, target in ((202, None), (203, [None, None, None])):
            arguments = {"command_id": "display.list"}
            if target is not None:
                arguments["target"] = target
            server.send(call(request_id, arguments))
            result = server.answer(request_id)["result"]
            self.assertIs(result["isError"], False)
            content = result["structuredContent"]
            self.assertEqual(content["status"], "completed")
            self.assertIn("displays", content["result"])
            self.assertEqual(result["content"][0]["text"], canonical(content))
            self.assertEqual(self.frontend_events(content["run_id"]),
                             [("kiv.frontend.lifecycle", {"frontend": "mcp"})])
            runs.append(content["run_id"])
        self.assertNotEqual(runs[0], runs[1])
        server.close()
        self.assertEqual(server.wait(), 0)

    def test_keys_the_command_does_not_take_are_refused(self):
        # A misspelled key must never act: `dry-run` in the inputs, `dryrun` at the top.
        server = self.serve()
        server.start()
        before = self.desktop.run(["xdotool", "getmouselocation"], capture_output=True, text=True).stdout
        cases = [
            ({"command_id": "input.moveMouse", "inputs": {"x": "321", "y": "222", "dry-run": "true"}},
             'unknown input "dry-run" for input.moveMouse, expected one of `x`, `y`'),
            ({"command_id": "input.moveMouse", "inputs": {"x": "321", "y": "222"}, "dryrun": True},
             "failed to deserialize parameters: unknown field `dryrun`, expected one of `command_id`, `target`, "
             "`inputs`, `dry_run`, `store_root`"),
            ({"command_id": "display.list", "inputs": {"json": "true"}},
             'unknown input "json" for display.list, which takes no inputs'),
            # One input under both its spellings, with two values: which one is meant cannot be told.
            ({"command_id": "overlay.status", "dry_run": True,
              "inputs": {"text": "a", "x": "1", "y": "2", "hold_duration_ms": "100", "hold-duration-ms": "200"}},
             'inputs "hold_duration_ms" and "hold-duration-ms" of overlay.status are the same input with different '
             'values; give one of them'),
        ]
        for index, (arguments, message) in enumerate(cases):
            with self.subTest(arguments=arguments):
                server.send(call(300 + index, arguments))
                error = server.answer(300 + index)["error"]
                self.assertEqual(error["code"], -32602)
                self.assertTrue(error["message"].startswith(message), error)
        self.assertEqual(self.desktop.run(["xdotool", "getmouselocation"], capture_output=True, text=True).stdout,
                         before)
        self.assertEqual(self.records(), [])
        # Both spellings of a key it takes are taken; a value that does not parse names its input.
        server.send(call(310, {"command_id": "input.clickPoint", "dry_run": True,
                               "inputs": {"x": "1", "y": "2", "click_count": "2"}}))
        self.assertEqual(server.answer(310)["result"]["structuredContent"]["status"], "completed")
        # ...and both at once when they agree.
        server.send(call(312, {"command_id": "input.clickPoint", "dry_run": True,
                               "inputs": {"x": "1", "y": "2", "click_count": "2", "click-count": "2"}}))
        self.assertEqual(server.answer(312)["result"]["structuredContent"]["status"], "completed")
        server.send(call(311, {"command_id": "input.moveMouse", "inputs": {"x": "abc", "y": "2"}}))
        self.assertEqual(server.answer(311)["result"]["structuredContent"]["failure"], "x: invalid float literal")
        server.close()
        self.assertEqual(server.wait(), 0)

    def test_calls_leave_no_thread_or_descriptor_behind(self):
        server = self.serve()
        server.start()
        pid = server.proc.pid

        def settled_counts():
            """Descriptors and threads once no call's recording thread is
            left. The call pool's own threads (kept for the next calls, at
            most 16) are counted apart."""
            deadline = time.monotonic() + LIMIT
            while True:
                names = []
                for task in os.listdir(f"/proc/{pid}/task"):
                    try:
                        names.append(open(f"/proc/{pid}/task/{task}/comm").read().strip())
                    except OSError:
                        pass
                if "kiv-tracing" not in names or time.monotonic() > deadline:
                    break
                time.sleep(0.05)
            pool = names.count("kiv-mcp-call")
            self.assertLessEqual(pool, 16)
            return len(os.listdir(f"/proc/{pid}/fd")), len(names) - pool

        arguments = [{"command_id": "display.list"}, {"command_id": "display.list", "dry_run": True},
                     {"command_id": "app.activate"}]
        # The threads and files a kind of call opens once stay for the next
        # calls: counted after one call of each kind.
        for k in range(3):
            server.send(call(1000 + k, arguments[k]))
            self.assertIn("result", server.answer(1000 + k))
        first = settled_counts()
        for k in range(3, 303):
            server.send(call(1000 + k, arguments[k % 3]))
            self.assertIn("result", server.answer(1000 + k))
        self.assertEqual(settled_counts(), first)
        server.close()
        self.assertEqual(server.wait(), 0)

    def test_unknown_command_opens_no_store(self):
        fresh = self.tmp / "fresh"
        fresh.mkdir()
        server = self.serve(fresh)
        server.start()
        server.send(call(2, {"command_id": "no.such"}))
        self.assertEqual(server.answer(2)["error"]["message"], "unknown invoke command: no.such")
        server.close()
        self.assertEqual(server.wait(), 0)
        self.assertFalse((fresh / ".kiv").exists())

    def test_framing(self):
        server = self.serve()
        server.start()
        server.send("{not json", '{"jsonrpc":"2.0","id":1,"method":"ping","id":2}', "[]", "17",
                    '{"jsonrpc":"1.0","id":3,"method":"ping"}')
        for _ in range(5):
            message = server.next()
            self.assertIsNone(message["id"])
            self.assertEqual(message["error"]["code"], -32700 if _ == 0 else -32600, message)
        server.proc.stdin.write(b'{"jsonrpc":"2.0","id":"big","method":"ping","params":{"pad":"' +
                                b"x" * (5 * 1024 * 1024) + b'"}}\n')
        server.send({"jsonrpc": "2.0", "id": "after", "method": "ping"})
        too_long = server.next()
        self.assertIsNone(too_long["id"])
        self.assertEqual(too_long["error"]["code"], -32600)
        self.assertEqual(server.answer("after")["result"], {})
        # Ids come back exactly; batches are answered with one array.
        for request_id in ("abc", 0, -5, 18446744073709551615, "7"):
            server.send({"jsonrpc": "2.0", "id": request_id, "method": "ping"})
            self.assertEqual(server.answer(request_id)["id"], request_id)
        server.send([{"jsonrpc": "2.0", "id": "b1", "method": "ping"},
                     {"jsonrpc": "2.0", "method": "notifications/whatever"},
                     {"jsonrpc": "2.0", "id": "b2", "method": "prompts/list"}, 5])
        batch = server.next()
        self.assertIsInstance(batch, list)
        self.assertEqual(sorted(json.dumps(m["id"]) for m in batch), ['"b1"', '"b2"', "null"])
        server.close()
        self.assertEqual(server.wait(), 0)
        for raw in server.raw:
            json.loads(raw)

    def test_a_line_of_many_values_or_messages_gets_one_error(self):
        server = self.serve()
        server.start()
        # A 4 MB batch of 2,000,000 messages: one error for the line, not one for each.
        server.proc.stdin.write(b"[" + b",".join([b"1"] * 2_000_000) + b"]\n")
        server.send({"jsonrpc": "2.0", "id": "after", "method": "ping"})
        self.assertEqual(server.next(), {"jsonrpc": "2.0", "id": None, "error": {
            "code": -32600, "message": "Invalid Request: a message holds at most 100000 JSON values"}})
        self.assertEqual(server.answer("after")["result"], {})
        with open("/proc/%d/status" % server.proc.pid) as status:
            peak = next(int(row.split()[1]) for row in status if row.startswith("VmHWM:"))
        self.assertLess(peak, 100 * 1024, "peak resident kB of the server")
        # A batch of up to 100 messages is answered in one array; a longer one with one error.
        pings = [{"jsonrpc": "2.0", "id": k, "method": "ping"} for k in range(101)]
        server.send(pings[:100])
        self.assertEqual(sorted(answer["id"] for answer in server.next()), list(range(100)))
        server.send(pings)
        self.assertEqual(server.next(), {"jsonrpc": "2.0", "id": None, "error": {
            "code": -32600, "message": "Invalid Request: a batch holds at most 100 messages"}})
        server.close()
        self.assertEqual(server.wait(), 0)

    def test_end_of_input_lets_calls_in_flight_answer(self):
        server = self.serve()
        server.start()
        overlay = self.overlays_built(server)
        arguments = ({"command_id": "overlay.cursor", "inputs": {"x": "50", "y": "50", "hold-duration-ms": "1000"}}
                     if overlay else {"command_id": "display.capture"})
        server.send(call(2, arguments))
        server.close()
        self.assertEqual(server.answer(2)["result"]["structuredContent"]["status"], "completed")
        self.assertEqual(server.wait(), 0)
        self.assertEqual(server.stderr, b"")

    def test_cancelled_call_answers_at_once(self):
        server = self.serve()
        server.start()
        if not self.overlays_built(server):
            self.skipTest("overlay commands are not in this build yet")
        server.send(call(20, {"command_id": "overlay.cursor",
                              "inputs": {"x": "100", "y": "100", "hold-duration-ms": "600000"}}))
        deadline = time.monotonic() + LIMIT
        while "kiv-cursor-0" not in self.desktop.run(["xwininfo", "-root", "-tree"], capture_output=True,
                                                      text=True).stdout:
            self.assertLess(time.monotonic(), deadline, "the cursor overlay never showed")
            time.sleep(0.05)
        server.send({"jsonrpc": "2.0", "method": "notifications/cancelled", "params": {"requestId": 20}})
        result = server.answer(20)["result"]
        self.assertIs(result["isError"], True)
        content = result["structuredContent"]
        self.assertEqual(content["failure"], "invoke cancelled")
        self.assertEqual(content["failure_details"]["code"], "command_failed")
        self.assertEqual(self.frontend_events(content["run_id"]),
                         [("kiv.frontend.lifecycle", {"frontend": "mcp"}),
                          ("kiv.frontend.cancelled", {"frontend": "mcp", "reason": "request_cancelled"})])
        server.close()
        self.assertEqual(server.wait(), 0)


if __name__ == "__main__":
    unittest.main()
