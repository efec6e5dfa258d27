"""The stored descriptor set and its cuts, read by protoc and by Debian's
python3-protobuf."""

import re
import tempfile
import unittest
from pathlib import Path

from google.protobuf import descriptor_database, descriptor_pb2, descriptor_pool

from probe_support import decode_set, kiv_files, probe, protoc

STORED_ORDER = """google/api/http.proto google/protobuf/descriptor.proto google/api/annotations.proto
kiv/api/daemon/v1/health.proto kiv/api/daemon/v1/discovery.proto kiv/api/daemon/v1/resource.proto
kiv/api/daemon/v1/device.proto google/protobuf/duration.proto google/protobuf/timestamp.proto
kiv/api/daemon/v1/pairing.proto kiv/api/annotations/v1/annotations.proto kiv/api/daemon/v1/run.proto
kiv/api/daemon/v1/runner.proto kiv/api/transport/websocket/v1/websocket.proto kiv/api/driver/v1/geometry.proto
kiv/api/driver/v1/display.proto kiv/api/driver/v1/window.proto kiv/api/image/v1/image.proto
kiv/api/driver/v1/capture.proto kiv/api/driver/v1/input.proto google/protobuf/empty.proto
kiv/api/driver/v1/overlay.proto kiv/api/image/v1/region.proto kiv/api/driver/v1/text_recognition.proto
kiv/api/driver/macos/v1/permission.proto kiv/api/driver/macos/v1/accessibility.proto
kiv/api/driver/macos/v1/application.proto kiv/api/driver/macos/v1/media_control.proto""".split()

RUNNER_SERVICES = ["kiv.api.driver.v1.DisplayService", "kiv.api.driver.v1.WindowService",
                   "kiv.api.driver.v1.CaptureService", "kiv.api.driver.v1.TextRecognitionService",
                   "kiv.api.driver.v1.InputService", "kiv.api.driver.macos.v1.PermissionService",
                   "kiv.api.driver.macos.v1.ApplicationService", "kiv.api.driver.macos.v1.AccessibilityService",
                   "kiv.api.driver.macos.v1.MediaControlService", "kiv.api.driver.v1.OverlayService"]

RUNNER_FILES = """google/protobuf/descriptor.proto google/protobuf/duration.proto google/protobuf/empty.proto
kiv/api/annotations/v1/annotations.proto kiv/api/driver/macos/v1/accessibility.proto
kiv/api/driver/macos/v1/application.proto kiv/api/driver/macos/v1/media_control.proto
kiv/api/driver/macos/v1/permission.proto kiv/api/driver/v1/capture.proto kiv/api/driver/v1/display.proto
kiv/api/driver/v1/geometry.proto kiv/api/driver/v1/input.proto kiv/api/driver/v1/overlay.proto
kiv/api/driver/v1/text_recognition.proto kiv/api/driver/v1/window.proto kiv/api/image/v1/image.proto
kiv/api/image/v1/region.proto""".split()


def names(text):
    return re.findall(r'^  name: "([^"]+)"$', text, re.M)


def parsed(data):
    file_set = descriptor_pb2.FileDescriptorSet()
    file_set.ParseFromString(data)
    return file_set


def records(data):
    """Each file's record bytes, by name."""
    out, pos = {}, 0
    for file in parsed(data).file:
        assert data[pos] == 0x0A
        pos += 1
        length, shift = 0, 0
        while True:
            byte = data[pos]
            pos += 1
            length |= (byte & 0x7F) << shift
            shift += 7
            if byte < 0x80:
                break
        out[file.name] = data[pos:pos + length]
        pos += length
    return out


class DescriptorSetTest(unittest.TestCase):
    def test_the_schema_files_build_with_protoc(self):
        files = kiv_files()
        self.assertEqual(len(files), 22)
        with tempfile.TemporaryDirectory() as folder:
            out = Path(folder) / "d.pb"
            protoc("--include_imports", "--include_source_info", f"--descriptor_set_out={out}", *files)
            self.assertGreater(out.stat().st_size, 0)

    def test_the_stored_set_holds_the_files_in_order_with_options_and_comments(self):
        _, data, _ = probe("descriptor-set")
        text = decode_set(data)
        self.assertEqual(names(text), STORED_ORDER)
        for file in parsed(data).file:
            if file.name.startswith("kiv/"):
                comments = " ".join(loc.leading_comments for loc in file.source_code_info.location)
                self.assertEqual("EXPERIMENTAL / UNSTABLE" in comments, "websocket" not in file.name, file.name)
        self.assertEqual(len(re.findall(r"^        72295728 \{$", text, re.M)), 21)
        self.assertEqual(len(re.findall(r"^        51001: 1\n        51002: [123]$", text, re.M)), 29)
        self.assertEqual(len(re.findall(r"^        51002: 3$", text, re.M)), 16)
        self.assertEqual(len(re.findall(r"^        51002: 2$", text, re.M)), 2)
        self.assertIn('72295728 {\n          4: "/apis/kiv/daemon/v1/devices:get"\n          7: "*"\n        }', text)
        self.assertIn('72295728 {\n          2: "/apis/{namespace}/{group}/{version}"\n        }', text)

    def test_the_runner_cut_holds_seventeen_files_that_build_in_a_fresh_pool(self):
        _, data, _ = probe("cut", *RUNNER_SERVICES)
        text = decode_set(data)
        self.assertEqual(names(text), RUNNER_FILES)
        self.assertEqual(len(re.findall(r"^        51001: 1$", text, re.M)), 29)
        self.assertIn("leading_comments", text)
        # The cut is in name order, not import order: the pool reads it from a database.
        database = descriptor_database.DescriptorDatabase()
        for file in parsed(data).file:
            database.Add(file)
        pool = descriptor_pool.DescriptorPool(database)
        for file in parsed(data).file:
            self.assertEqual(pool.FindFileByName(file.name).name, file.name)
        service = pool.FindServiceByName("kiv.api.driver.v1.InputService")
        self.assertEqual(len(service.methods), 9)
        _, stored, _ = probe("descriptor-set")
        stored_records = records(stored)
        for name, record in records(data).items():
            self.assertEqual(record, stored_records[name], name)

    def test_small_cuts_and_refused_names(self):
        _, data, _ = probe("cut", "kiv.api.driver.v1.DisplayService")
        self.assertEqual(names(decode_set(data)), ["google/protobuf/descriptor.proto",
                                                   "kiv/api/annotations/v1/annotations.proto",
                                                   "kiv/api/driver/v1/display.proto",
                                                   "kiv/api/driver/v1/geometry.proto"])
        _, twice, _ = probe("cut", "kiv.api.driver.v1.DisplayService", "kiv.api.driver.v1.DisplayService")
        self.assertEqual(twice, data)
        _, run, _ = probe("cut", "kiv.api.daemon.v1.RunService")
        self.assertEqual(len(names(decode_set(run))), 6)
        _, nothing, _ = probe("cut")
        self.assertEqual(nothing, b"")
        for name in ["kiv.api.driver.v1.Display", "DisplayService"]:
            code, out, err = probe("cut", name, check=False)
            self.assertEqual((code, out, err), (1, b"", f"unknown gRPC service: {name}\n"))


if __name__ == "__main__":
    unittest.main()
