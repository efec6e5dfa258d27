"""`kiv invoke scan.frame` and `scan.coverage` on fixture directories made
here, with no desktop; checked against the fixture files, cmp, sha256sum
and ImageMagick's identify."""

import hashlib
import json
import os
import resource
import subprocess
import unittest
from pathlib import Path

import kivtest
from desktop_witness import DesktopCommandTest

FRAME_MANIFEST = {
    "scenario": "login-basic",
    "frame_id": "frame-a",
    "sequence_index": 0,
    "captured_at_millis": 250,
    "window_bounds": {"x": 0, "y": 0, "width": 640, "height": 480},
    "viewport_bounds": {"x": 0, "y": 40, "width": 640, "height": 440},
    "image": {"file_name": "frame-a.png"},
}

FRAME_ROWS = ["Frame ID: frame-a", "Sequence: 0", "Captured At: 250 ms", "Image: 640x480",
              "Window Bounds: 0,0 640x480", "Viewport Bounds: 0,40 640x440"]

COMPLETE = "incomplete: open uncertainties or negative evidence remain"


def write_json(path, value):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(value if isinstance(value, str) else json.dumps(value))


def make_png(path, size="640x480"):
    path.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run(["convert", "-size", size, "xc:white", str(path)], check=True)


def sparse_png(path, source, header_chunks=0, data_chunks=0):
    """The PNG `source` with `header_chunks` ancillary chunks of 1 GiB after
    its IHDR chunk and `data_chunks` image data chunks of 2 GiB - 1 bytes
    before its IEND chunk, each chunk's data left as a hole in the file."""
    png = source.read_bytes()
    ihdr_end, iend = 8 + 25, len(png) - 12
    with open(path, "wb") as out:
        out.write(png[:ihdr_end])
        for _ in range(header_chunks):
            out.write((1 << 30).to_bytes(4, "big") + b"prVt")
            out.seek(1 << 30, os.SEEK_CUR)
            out.write(b"\0\0\0\0")
        out.write(png[ihdr_end:iend])
        for _ in range(data_chunks):
            out.write((2**31 - 1).to_bytes(4, "big") + b"IDAT")
            out.seek(2**31 - 1, os.SEEK_CUR)
            out.write(b"\0\0\0\0")
        out.write(png[iend:])


def frame_entry(frame_id, index, file_name=None):
    return {"frame_id": frame_id, "sequence_index": index, "captured_at_millis": 100 + index,
            "window_bounds": {"x": 0, "y": 0, "width": 64, "height": 48},
            "image": {"file_name": file_name or frame_id + ".png"}}


def observations(*frames):
    """[[(id, label), ...], ...] as observation records."""
    return [[{"observation_id": i, "label": label} for i, label in frame] for frame in frames]


class ScanCommandsTest(DesktopCommandTest):
    def setUp(self):
        super().setUp()
        self.assertNotIn("DISPLAY", self.env)
        self.fx = self.work / "fx"
        write_json(self.fx / "frame" / "manifest.json", FRAME_MANIFEST)
        make_png(self.fx / "frame" / "frame-a.png")
        self.frames("login", [("f1", 0), ("f2", 1)])
        self.scenario("login-basic", "frames/login", observations([("o1", "Submit"), ("o2", "Cancel")],
                                                                  [("p1", "Submit")]))

    def frames(self, name, frames):
        folder = self.fx / "frames" / name
        for frame_id, _ in frames:
            make_png(folder / (frame_id + ".png"), "64x48")
        write_json(folder / "manifest.json",
                   {"scenario": name, "frames": [frame_entry(i, index) for i, index in frames]})

    def scenario(self, name, frame_fixture, observed):
        write_json(self.fx / "coverage" / name / "manifest.json",
                   {"scenario": name, "frame_fixture": frame_fixture, "observations_by_frame": observed})
        return self.fx / "coverage" / name

    def kiv_in(self, cwd, *args):
        from kivtest import run_kiv
        return run_kiv(["invoke", *args], cwd=cwd, env=self.env)

    def records(self):
        path = self.work / ".kiv" / "store" / "records.jsonl"
        return [json.loads(line) for line in path.read_text().splitlines()]

    def frame_failure(self, directory):
        document = self.kiv_json("scan.frame", "--fixture-dir", str(directory), returncode=1)
        self.assertEqual(document["status"], "failed")
        self.assertEqual(document["failure_details"]["code"], "command_failed")
        self.assertIsNone(document["result"])
        self.assertNotIn("artifacts", document)
        return document["failure"]

    # scan.frame

    def test_frame_report(self):
        lines = self.kiv_human("scan.frame", "--fixture-dir", str(self.fx / "frame"))
        self.assertEqual([line.strip() for line in lines[:6]], FRAME_ROWS)
        self.assertEqual(lines[6:8], ["", "  Artifacts"])
        self.assertRegex(lines[8], r"^  kiv\.scan\.frame_image: /.*\.png$")
        self.assertRegex(lines[9], r"^  Artifact URI: kiv://runs/")
        self.assertRegex(lines[10], r"^  kiv\.scan\.frame: /.*\.json$")

    def test_frame_json_and_artifacts(self):
        fixture_png = self.fx / "frame" / "frame-a.png"
        document = self.kiv_json("scan.frame", "--fixture-dir", str(self.fx / "frame"))
        self.assertEqual(document["status"], "completed")
        image, frame = document["artifacts"]
        self.assertEqual((image["purpose"], image["content_type"]), ("kiv.scan.frame_image", "image/png"))
        self.assertEqual(subprocess.run(["cmp", image["file_path"], str(fixture_png)]).returncode, 0)
        witness = subprocess.run(["sha256sum", str(fixture_png)], capture_output=True, text=True, check=True)
        self.assertEqual(image["sha256"], witness.stdout.split()[0])
        self.assertEqual((frame["purpose"], frame["content_type"]), ("kiv.scan.frame", "application/json"))
        self.assertEqual(
            Path(frame["file_path"]).read_text(),
            '{"frame_id":"frame-a","sequence_index":0,"captured_at_millis":250,'
            '"window_bounds":{"x":0,"y":0,"width":640,"height":480},'
            '"viewport_bounds":{"x":0,"y":40,"width":640,"height":440},'
            '"image":{"artifact_uri":"' + image["uri"] + '","width":640,"height":480}}')
        self.assertEqual(document["result"], {
            "captured_at_millis": 250, "frame_id": "frame-a",
            "image_dimensions": {"height": 480, "width": 640}, "schema_version": "scan-frame-v0",
            "sequence_index": 0, "viewport_bounds": {"height": 440, "width": 640, "x": 0, "y": 40},
            "window_bounds": {"height": 480, "width": 640, "x": 0, "y": 0}})
        result = self.kiv("scan.frame", "--fixture-dir", str(self.fx / "frame"), "--json")
        text = result.stdout.decode()
        self.assertLess(text.index('"captured_at_millis"'), text.index('"frame_id"'))
        identify = subprocess.run(["identify", "-format", "%wx%h", str(fixture_png)],
                                  capture_output=True, text=True, check=True).stdout
        dims = document["result"]["image_dimensions"]
        self.assertEqual(f"{dims['width']}x{dims['height']}", identify)

    def test_a_folder_name_that_is_not_utf8_is_written_with_replacements(self):
        # The run completed: its --json document is written, the path's
        # stray byte as U+FFFD.
        folder = Path(os.fsdecode(os.fsencode(self.work) + b"/caf\xe9"))
        folder.mkdir()
        result = self.kiv_in(folder, "scan.frame", "--fixture-dir", str(self.fx / "frame"), "--json")
        self.assertEqual((result.returncode, result.stderr), (0, b""), result.stdout)
        document = json.loads(result.stdout)
        self.assertEqual(document["status"], "completed")
        image = document["artifacts"][0]
        self.assertIn("caf\ufffd/.kiv/store/artifacts/", image["file_path"])
        stored = os.fsencode(image["file_path"]).replace("caf\ufffd".encode(), b"caf\xe9")
        self.assertEqual(subprocess.run(["cmp", stored, str(self.fx / "frame" / "frame-a.png")]).returncode, 0)

    def test_frame_without_viewport(self):
        manifest = dict(FRAME_MANIFEST)
        del manifest["viewport_bounds"]
        write_json(self.fx / "frame" / "manifest.json", manifest)
        lines = self.kiv_human("scan.frame", "--fixture-dir", str(self.fx / "frame"))
        self.assertEqual([line.strip() for line in lines[:6]], FRAME_ROWS[:5] + [""])
        document = self.kiv_json("scan.frame", "--fixture-dir", str(self.fx / "frame"))
        self.assertNotIn("viewport_bounds", document["result"])
        self.assertNotIn("viewport_bounds", json.loads(Path(document["artifacts"][1]["file_path"]).read_text()))

    def test_label_changes_nothing_but_the_run(self):
        plain = self.kiv_json("scan.frame", "--fixture-dir", str(self.fx / "frame"))
        labelled = self.kiv_json("scan.frame", "--fixture-dir", str(self.fx / "frame"), "--label", "baseline")
        self.assertEqual(plain["result"], labelled["result"])
        self.assertEqual([a["purpose"] for a in plain["artifacts"]], [a["purpose"] for a in labelled["artifacts"]])
        self.assertEqual(plain["artifacts"][0]["sha256"], labelled["artifacts"][0]["sha256"])
        self.assertEqual(self.kiv_human("scan.frame", "--fixture-dir", str(self.fx / "frame"))[:6],
                         self.kiv_human("scan.frame", "--fixture-dir", str(self.fx / "frame"),
                                        "--label", "baseline")[:6])

    def test_frame_directory_failures(self):
        nope = self.tmp / "nope"
        self.assertEqual(self.frame_failure(nope), f"scan.frame fixture directory does not exist: {nope}")
        a_file = self.fx / "frame" / "manifest.json"
        self.assertEqual(self.frame_failure(a_file), f"scan.frame fixture directory does not exist: {a_file}")
        empty = self.fx / "empty"
        empty.mkdir()
        self.assertTrue(self.frame_failure(empty).startswith(
            "scan.frame fixture decode failed: No such file or directory"))
        os.symlink(self.fx / "frame", self.fx / "linked")
        self.assertEqual(self.kiv_json("scan.frame", "--fixture-dir", str(self.fx / "linked"))["status"], "completed")

    def test_frame_manifest_failures(self):
        folder = self.fx / "frame"
        (folder / "a-directory").mkdir()
        subprocess.run(["convert", "-size", "8x8", "xc:white", str(folder / "photo.jpg")], check=True)
        damaged = bytearray((folder / "frame-a.png").read_bytes())
        damaged[20] ^= 0x40  # inside the header chunk
        (folder / "damaged.png").write_bytes(bytes(damaged))

        def replaced(**members):
            manifest = dict(FRAME_MANIFEST)
            for key, value in members.items():
                if value is None:
                    del manifest[key]
                else:
                    manifest[key] = value
            return manifest

        prefix = "scan.frame fixture decode failed: "
        position = r" at line 1 column \d+$"
        text = json.dumps(FRAME_MANIFEST)
        cases = [
            ("missing image", replaced(image=None), r"json parse error: missing field `image`" + position),
            ("key twice", text[:-1] + ', "frame_id": "b"}', r"json parse error: duplicate field `frame_id`" + position),
            ("window of three", replaced(window_bounds=[0, 0, 640]),
             r"json parse error: invalid length 3, expected struct ScanBounds with 4 elements" + position),
            ("sequence -1", replaced(sequence_index=-1),
             r"json parse error: invalid value: integer `-1`, expected u32" + position),
            ("sequence 1.5", replaced(sequence_index=1.5),
             r"json parse error: invalid type: floating point `1\.5`, expected u32" + position),
            ("sequence 2^32", replaced(sequence_index=4294967296),
             r"json parse error: invalid value: integer `4294967296`, expected u32" + position),
            ("window width 0", replaced(window_bounds={"x": 0, "y": 0, "width": 0, "height": 480}),
             r"invalid bounds for window_bounds$"),
            ("both bounds bad", replaced(window_bounds={"x": 0, "y": 0, "width": 0, "height": 480},
                                         viewport_bounds={"x": 0, "y": 0, "width": 5, "height": -1}),
             r"invalid bounds for window_bounds$"),
            ("viewport height -1", replaced(viewport_bounds={"x": 0, "y": 40, "width": 640, "height": -1}),
             r"invalid bounds for viewport_bounds$"),
            ("image is a directory", replaced(image={"file_name": "a-directory"}),
             "fixture image missing: " + str(folder / "a-directory").replace(".", r"\.") + "$"),
            ("jpeg", replaced(image={"file_name": "photo.jpg"}), r"Not a PNG file$"),
            ("damaged header", replaced(image={"file_name": "damaged.png"}), r"IHDR: CRC error$"),
        ]
        for name, manifest, expected in cases:
            with self.subTest(name):
                write_json(folder / "manifest.json", manifest)
                failure = self.frame_failure(folder)
                self.assertTrue(failure.startswith(prefix), failure)
                self.assertRegex(failure[len(prefix):], "^" + expected)
        write_json(folder / "manifest.json", replaced(unknown={"deep": [1, None]}))
        document = self.kiv_json("scan.frame", "--fixture-dir", str(folder))
        self.assertEqual(document["result"]["frame_id"], "frame-a")

    def test_hostile_fixture_files_fail_at_once(self):
        # A FIFO would block the read for ever, /dev/zero would fill memory;
        # each is named for what it is. A PNG cut short is no frame.
        folder = self.fx / "frame"
        manifest = folder / "manifest.json"
        prefix = "scan.frame fixture decode failed: "
        manifest.unlink()
        os.mkfifo(manifest)
        self.assertEqual(self.frame_failure(folder), f"{prefix}not a regular file: {manifest}")
        manifest.unlink()
        os.symlink("/dev/zero", manifest)
        self.assertEqual(self.frame_failure(folder), f"{prefix}not a regular file: {manifest}")
        manifest.unlink()
        scenario = self.fx / "coverage" / "login-basic"
        (scenario / "manifest.json").unlink()
        os.mkfifo(scenario / "manifest.json")
        document = self.kiv_json("scan.coverage", "--fixture-dir", str(scenario), returncode=1)
        self.assertEqual(document["failure"], "scan.coverage fixture build failed: coverage fixture manifest "
                                              f"missing: {scenario / 'manifest.json'}")

        os.mkfifo(folder / "fifo.png")
        os.symlink("/dev/zero", folder / "zero.png")
        png = (folder / "frame-a.png").read_bytes()
        (folder / "short.png").write_bytes(png[:-5])
        cases = [
            ("fifo.png", f"fixture image refused: {folder / 'fifo.png'} is a FIFO, not a regular file"),
            ("zero.png", f"fixture image refused: {folder / 'zero.png'} is a character device, not a regular file"),
            ("frame-a.png\u0000x", "fixture image refused: the name holds a NUL character"),
            ("short.png", "PNG file is cut short: it ends before its IEND chunk"),
        ]
        for name, expected in cases:
            with self.subTest(name=name):
                write_json(manifest, json.dumps(dict(FRAME_MANIFEST, image={"file_name": name})))
                self.assertEqual(self.frame_failure(folder), prefix + expected)

    def test_image_names_are_joined_to_the_fixture_folder(self):
        # An absolute name stands by itself; `..` and links may lead out.
        folder = self.fx / "frame"
        outside = self.tmp / "outside.png"
        make_png(outside, "32x16")
        os.symlink(outside, folder / "link.png")
        for name in (str(outside), "../../../outside.png", "link.png"):
            with self.subTest(name=name):
                write_json(folder / "manifest.json", dict(FRAME_MANIFEST, image={"file_name": name}))
                document = self.kiv_json("scan.frame", "--fixture-dir", str(folder))
                self.assertEqual(document["result"]["image_dimensions"], {"height": 16, "width": 32})
                witness = subprocess.run(["sha256sum", str(outside)], capture_output=True, text=True, check=True)
                self.assertEqual(document["artifacts"][0]["sha256"], witness.stdout.split()[0])

    def test_huge_header_chunks_are_refused_without_reading_them(self):
        # 3 GiB of chunks before the image data, holes in the file: refused
        # in a process that may not map 1 GB, by the command line and by an
        # MCP server, which answers and goes on.
        folder = self.fx / "huge"
        write_json(folder / "manifest.json", FRAME_MANIFEST)
        sparse_png(folder / "frame-a.png", self.fx / "frame" / "frame-a.png", header_chunks=3)
        expected = (f"scan.frame fixture decode failed: fixture image refused: {folder / 'frame-a.png'} holds at "
                    "least 1073741869 bytes of chunks before its image data, more than the 64 MiB limit")
        result = subprocess.run([kivtest.kiv_bin(), "invoke", "scan.frame", "--fixture-dir", str(folder), "--json"],
                                cwd=self.work, env=self.env, capture_output=True, timeout=60,
                                preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (1024000000, 1024000000)))
        self.assertEqual((result.returncode, result.stderr), (1, b""), result.stdout)
        self.assertEqual(json.loads(result.stdout)["failure"], expected)

        server = subprocess.Popen([kivtest.kiv_bin(), "mcp", "serve"], cwd=self.work, env=self.env,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30)))
        self.addCleanup(lambda: server.poll() is None and (server.kill(), server.wait()))
        calls = [{"jsonrpc": "2.0", "id": 1, "method": "initialize",
                  "params": {"protocolVersion": "2024-11-05", "capabilities": {}, "clientInfo": {"name": "t", "version": "0"}}},
                 {"jsonrpc": "2.0", "method": "notifications/initialized"}]
        for request_id, directory in ((2, folder), (3, self.fx / "frame")):
            calls.append({"jsonrpc": "2.0", "id": request_id, "method": "tools/call",
                          "params": {"name": "invoke", "arguments": {"command_id": "scan.frame",
                                                                    "inputs": {"fixture-dir": str(directory)}}}})
        stdout, stderr = server.communicate("".join(json.dumps(c) + "\n" for c in calls).encode(), timeout=60)
        self.assertEqual(server.returncode, 0, stderr)
        answers = {a["id"]: a for a in map(json.loads, stdout.splitlines())}
        refused = answers[2]["result"]["structuredContent"]
        self.assertEqual((refused["status"], refused["failure"]), ("failed", expected))
        self.assertEqual(answers[3]["result"]["structuredContent"]["status"], "completed")

    def test_an_image_over_the_artifact_limit_fails_like_a_capture(self):
        # 20 GiB of image data, holes in the file: its size is checked
        # before a byte of it is read for the store.
        folder = self.fx / "big"
        write_json(folder / "manifest.json", FRAME_MANIFEST)
        sparse_png(folder / "frame-a.png", self.fx / "frame" / "frame-a.png", data_chunks=10)
        document = self.kiv_json("scan.frame", "--fixture-dir", str(folder), returncode=1)
        self.assert_failure(document, "scan.frame",
                            "the scan frame image could not be stored: invalid kiv.scan.frame_image artifact "
                            "bytes: byte length exceeds the 512 MiB artifact limit")
        self.assertNotIn("artifacts", document)
        failures = [r for r in self.records()
                    if r["record"].get("schema", {}).get("name") == "kiv.invoke.artifact_preparation_failed"]
        self.assertEqual([f["record"]["payload"]["purpose"] for f in failures], ["kiv.scan.frame_image"])

    def test_help_target_and_dry_run(self):
        cases = [
            ("scan.frame", ["  --fixture-dir <PATH>", "Directory containing a single-frame scan fixture",
                            "  --label <LABEL>", "Human-readable label for this scan fixture invocation"],
             "Examples:\n  kiv invoke scan.frame --fixture-dir fixtures/frame --label baseline\n"),
            ("scan.coverage", ["  --fixture-dir <PATH>", "Directory containing a coverage scenario manifest; frame "
                               "PNGs are resolved through its frame_fixture cross-reference"],
             "Examples:\n  kiv invoke scan.coverage --fixture-dir fixtures/coverage --json\n"),
        ]
        for command, pieces, ending in cases:
            with self.subTest(command):
                result = self.kiv(command, "--help")
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                text = result.stdout.decode()
                for piece in pieces:
                    self.assertIn(piece, text)
                self.assertTrue(text.endswith(ending), text)
                document = self.kiv_json(command, "--fixture-dir", "x", "--target", "x", returncode=1)
                self.assertEqual(document["failure"], f"{command} forbids --target")
                self.assertEqual(document["failure_details"]["code"], "invalid_target")
                dry = self.kiv_json(command, "--fixture-dir", str(self.tmp / "nope"), "--dry-run")
                self.assertEqual(dry["status"], "completed")
                self.assertIsNone(dry["result"])
                self.assertNotIn("artifacts", dry)

    # scan.coverage

    def coverage_json(self, directory, returncode=0):
        return self.kiv_json("scan.coverage", "--fixture-dir", str(directory), returncode=returncode)

    def test_coverage_login_example(self):
        document = self.coverage_json(self.fx / "coverage" / "login-basic")
        self.assertEqual(document["result"], {
            "entries": [{"last_seen_frame_id": "f2", "observation_count": 2, "track_id": "track-Submit"}],
            "status": {"state": "complete"}})
        [artifact] = document["artifacts"]
        self.assertEqual((artifact["purpose"], artifact["content_type"]),
                         ("kiv.runtime.scan_coverage", "application/json"))
        self.assertEqual(
            Path(artifact["file_path"]).read_text(),
            '{"schema":"kiv.scan.coverage.v1","coverage":{"entries":[{"track_id":"track-Submit",'
            '"last_seen_frame_id":"f2","observation_count":2}],"status":{"state":"complete"}}}')
        lines = self.kiv_human("scan.coverage", "--fixture-dir", str(self.fx / "coverage" / "login-basic"))
        self.assertEqual([line.strip() for line in lines[:4]],
                         ["Entries: 1", "Open Uncertainties: 0", "Negative Evidence: 0", "Completeness: complete"])
        self.assertRegex(lines[6], r"^  kiv\.runtime\.scan_coverage: /.*\.json$")

    def test_coverage_outcomes(self):
        empty_last = self.scenario("empty-last", "frames/login", observations([("o1", "Submit")], []))
        lines = self.kiv_human("scan.coverage", "--fixture-dir", str(empty_last))
        self.assertEqual([line.strip() for line in lines[:4]],
                         ["Entries: 0", "Open Uncertainties: 0", "Negative Evidence: 1", "Completeness: " + COMPLETE])

        self.frames("shuffled", [("h30", 30), ("h10", 10), ("h20", 20)])
        shuffled = self.scenario("shuffled", "frames/shuffled", observations(
            [("a", "Only10")], [("b", "Keep")], [("c", "Keep"), ("d", "Only10")]))
        self.assertEqual(self.coverage_json(shuffled)["result"]["entries"], [
            {"last_seen_frame_id": "h30", "observation_count": 2, "track_id": "track-Keep"},
            {"last_seen_frame_id": "h30", "observation_count": 1, "track_id": "track-Only10"}])

        self.frames("three", [("g1", 0), ("g2", 1), ("g3", 2)])
        write_json(self.fx / "frames" / "duplicate" / "manifest.json",
                   {"scenario": "d", "frames": [frame_entry("f1", 0), frame_entry("f1", 1)]})
        make_png(self.fx / "frames" / "duplicate" / "f1.png", "8x8")
        (self.fx / "coverage" / "bare").mkdir()
        prefix = "scan.coverage fixture build failed: "
        cases = [
            (self.scenario("three", "frames/three", [[], []]),
             prefix + "observations_by_frame length 2 does not match bundle frame count 3"),
            (self.scenario("duplicate", "frames/duplicate", [[], []]),
             prefix + "duplicate frame_id in fixture: f1"),
            (self.fx / "coverage" / "bare",
             prefix + f"coverage fixture manifest missing: {self.fx / 'coverage' / 'bare' / 'manifest.json'}"),
            (self.tmp / "nope", f"scan.coverage fixture directory does not exist: {self.tmp / 'nope'}"),
        ]
        for directory, message in cases:
            with self.subTest(directory.name):
                document = self.coverage_json(directory, returncode=1)
                self.assert_failure(document, "scan.coverage", message)

    def test_coverage_path_resolution(self):
        cases = [
            (self.fx / "coverage", "login-basic",
             "scan.coverage fixture build failed: frame fixture not found at resolved path "
             "(frame_fixture=frames/login, resolved_path=login-basic)"),
            (self.fx, "coverage/login-basic", None),
            (self.work, "fx/coverage/login-basic", None),
            (self.work, str(self.fx / "coverage" / "login-basic") + "/", None),
            # An absolute frame_fixture stands by itself, with no root to join it to.
            (self.fx / "coverage", "absolute", None),
        ]
        self.scenario("absolute", str(self.fx / "frames" / "login"),
                      observations([("o1", "Submit"), ("o2", "Cancel")], [("p1", "Submit")]))
        for cwd, directory, failure in cases:
            with self.subTest(directory):
                result = self.kiv_in(cwd, "scan.coverage", "--fixture-dir", directory, "--json")
                self.assertEqual(result.stderr, b"")
                document = json.loads(result.stdout)
                if failure is None:
                    self.assertEqual(result.returncode, 0, document)
                    self.assertEqual(document["result"]["entries"][0]["track_id"], "track-Submit")
                else:
                    self.assertEqual(result.returncode, 1)
                    self.assertEqual(document["failure"], failure)

    def test_coverage_document_over_the_limit(self):
        # The manifest stays under its own 4 MiB limit; the document made
        # from it does not.
        count = 60000
        last = [(f"p{k}", f"label-{k:06d}-{'x' * 12}") for k in range(count)]
        big = self.scenario("big", "frames/login", observations([], last))
        manifest = big / "manifest.json"
        manifest.write_text(json.dumps(json.loads(manifest.read_text()), separators=(",", ":")))
        self.assertLess(manifest.stat().st_size, 4 * 1024 * 1024)
        result = self.kiv("scan.coverage", "--fixture-dir", str(big), "--json")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        document = json.loads(result.stdout)
        self.assertEqual(len(document["result"]["entries"]), count)
        self.assertEqual(document["result"]["status"], {"state": "complete"})
        self.assertNotIn("artifacts", document)
        lines = self.kiv_human("scan.coverage", "--fixture-dir", str(big))
        self.assertEqual([line.strip() for line in lines[:4]],
                         [f"Entries: {count}", "Open Uncertainties: 0", "Negative Evidence: 0",
                          "Completeness: complete"])
        events = [r for r in self.records() if "kiv.invoke.artifact_preparation_failed" in json.dumps(r)]
        self.assertEqual(len(events), 2, events)
        text = json.dumps(events[0])
        self.assertIn('"purpose": "kiv.runtime.scan_coverage"', text)
        self.assertIn('"error": "failed to construct kiv.runtime.scan_coverage artifact: '
                      'JSON artifact exceeds the 4194304-byte limit"', text)


if __name__ == "__main__":
    unittest.main()
