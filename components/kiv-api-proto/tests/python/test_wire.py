"""protoc's encoder and the probe's recode agree on the bytes, except where
the codec deliberately differs."""

import unittest

from probe_support import probe, protoc

CASES = [
    ("kiv.api.daemon.v1.DeleteRunnerRequest", 'runner { runner_id: "r1" }', "0a040a027231"),
    ("kiv.api.daemon.v1.DeleteRunnerRequest", 'runner { runner_id: "r1" } grace_period {}', "0a040a0272311200"),
    ("kiv.api.daemon.v1.DeleteRunnerRequest", 'runner { runner_id: "r1" } force: true', "0a040a0272311801"),
    ("kiv.api.daemon.v1.RunnerClass", "supported_lifecycles: [1, 2, 3]", "2203010203"),
    ("kiv.api.daemon.v1.GetRunRequest", "run {}", "0a00"),
    ("kiv.api.daemon.v1.GetRunnerResponse", "runner {}", "0a00"),
    ("kiv.api.daemon.v1.CreatePairingTokenRequest", "ttl { seconds: 600 }", "0a0308d804"),
    ("kiv.api.daemon.v1.SetPairedDeviceEnabledRequest", 'device_selector: "lab" enabled: true', "0a036c61621001"),
    ("kiv.api.daemon.v1.ApiResource", "operations: [1, 2]", "1a020102"),
    ("kiv.api.daemon.v1.ApiGroup", 'versions: ""', "1200"),
    ("kiv.api.daemon.v1.StopRunRequest", "outcome: 7", "1007"),
    ("kiv.api.driver.macos.v1.ProbePermissionsResponse",
     "screen_recording: 1 screen_capture_kit: 1 accessibility: 1 automation_to_system_events: 1", "0801100118012001"),
    ("kiv.api.driver.macos.v1.GetNowPlayingResponse", "state {}", "0a00"),
    ("kiv.api.driver.macos.v1.NowPlayingState", 'title: ""', "2200"),
    ("kiv.api.driver.macos.v1.NowPlayingState", "supports_like: false", "5800"),
    ("kiv.api.driver.macos.v1.NowPlayingState", "duration_seconds: 0", "390000000000000000"),
    ("kiv.api.driver.v1.RecognizedText", "confidence: 0", "1d00000000"),
    ("kiv.api.driver.v1.StreamMouseMotionResponse", "accepted {}", "0a00"),
    ("kiv.api.driver.v1.LifecycleOptions", "manual {}", "0a00"),
    ("kiv.api.driver.v1.KeyboardInputProgress", "action_index: 0", "1000"),
    ("kiv.api.driver.v1.InputTarget", "foreground: false", "1800"),
    ("kiv.api.driver.v1.Window", 'title: ""', "1200"),
    ("kiv.api.driver.v1.Display", "builtin: false", "3000"),
    ("kiv.api.driver.v1.ScreenPoint", "x: 0 y: 0", ""),
]

FILES = {
    "kiv.api.daemon.v1": ["kiv/api/daemon/v1/runner.proto", "kiv/api/daemon/v1/run.proto",
                          "kiv/api/daemon/v1/pairing.proto", "kiv/api/daemon/v1/discovery.proto"],
    "kiv.api.driver.macos.v1": ["kiv/api/driver/macos/v1/permission.proto",
                                "kiv/api/driver/macos/v1/media_control.proto"],
    "kiv.api.driver.v1": ["kiv/api/driver/v1/text_recognition.proto", "kiv/api/driver/v1/input.proto",
                          "kiv/api/driver/v1/overlay.proto"],
}


def encode_with_protoc(message, text):
    package = message.rsplit(".", 1)[0]
    return protoc(f"--encode={message}", *FILES[package], data=text.encode())


class WireTest(unittest.TestCase):
    def test_protoc_and_the_probe_write_the_same_bytes(self):
        for message, text, expected in CASES:
            with self.subTest(message=message, text=text):
                ours = encode_with_protoc(message, text)
                self.assertEqual(ours.hex(), expected)
                _, recoded, _ = probe("recode", message, data=ours)
                self.assertEqual(recoded.hex(), expected)

    def test_where_the_codec_differs_from_protoc(self):
        negative_zero = encode_with_protoc("kiv.api.driver.v1.ScreenPoint", "x: -0.0")
        self.assertEqual(negative_zero.hex(), "090000000000000080")
        _, recoded, _ = probe("recode", "kiv.api.driver.v1.ScreenPoint", data=negative_zero)
        self.assertEqual(recoded, b"")
        labels = encode_with_protoc("kiv.api.daemon.v1.Runner", 'labels { key: "k" value: "" }')
        self.assertEqual(labels.hex(), "22050a016b1200")
        _, recoded, _ = probe("recode", "kiv.api.daemon.v1.Runner", data=labels)
        self.assertEqual(recoded.hex(), "22030a016b")

    def test_unknown_fields_are_dropped_and_failures_named(self):
        for field in ["9806 05", "9906 0102030405060708", "9a06 02 6162", "9b06 0801 9c06", "9d06 01020304"]:
            data = bytes.fromhex("0a00" + field.replace(" ", ""))
            _, recoded, _ = probe("recode", "kiv.api.daemon.v1.GetRunRequest", data=data)
            self.assertEqual(recoded.hex(), "0a00", field)
        code, out, err = probe("recode", "kiv.api.daemon.v1.GetRunRequest", data=bytes.fromhex("0a030a01ff"),
                               check=False)
        self.assertEqual((code, out), (1, b""))
        self.assertEqual(err, "failed to decode Protobuf message: RunRef.run_id: GetRunRequest.run: "
                              "invalid string value: data is not UTF-8 encoded\n")
        code, _, err = probe("recode", "kiv.api.daemon.v1.NoSuchMessage", check=False)
        self.assertEqual(code, 2)
        self.assertIn("unknown message", err)


if __name__ == "__main__":
    unittest.main()
