"""The grpcio fake daemon of the client library's tests as the discovered
local daemon of a fresh HOME: one local Device and one running Run on it. It
also stands in for the Run's Runner, answering the driver calls it is given."""

import json
import os
import sys
import unittest
from pathlib import Path

from kivtest import TempDir, base_env

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "components/kiv/tests/shell"))
import fake_daemon as fd  # noqa: E402

DEVICE = "0a1b" + "c" * 60
RUN = "0a0b0c0d0e0f40a0b0c0d0e0f0a0b0c0"


def artifact_purposes(folder):
    """The purposes of the artifacts recorded in `folder`'s store, in order."""
    store = Path(folder) / ".kiv/store/records.jsonl"
    if not store.exists():
        return []
    records = [json.loads(line)["record"] for line in store.read_text().splitlines()]
    return [r["metadata"]["purpose"] for r in records if r.get("type") == "artifact"]


class LocalFakeDaemonTest(unittest.TestCase):
    """Each test gets `self.root`, `self.daemon` (its script answering the
    selection, the implicit Run and its stop) and `self.env`, which finds the
    daemon through its discovery file and no other way."""

    def setUp(self):
        self.tmp = TempDir()
        self.addCleanup(self.tmp.cleanup)
        self.root = Path(os.path.realpath(self.tmp.path))
        self.daemon = fd.FakeDaemon(str(self.root), "kiv")
        self.addCleanup(self.daemon.stop)
        running = fd.run_message(RUN, device_ids=[DEVICE])
        self.daemon.script.update({
            "ListDevices": fd.devices(fd.device_message(DEVICE, "box", local=True)),
            "CreateRun": fd.run.CreateRunResponse(run=running),
            "ListRuns": fd.runs(running),
            "GetRun": fd.run.GetRunResponse(run=running),
            "StopRun": lambda request: fd.run.StopRunResponse(run=running),
        })
        state = self.root / "state"
        state.mkdir()
        (state / "api-server.json").write_text(json.dumps({"endpoint": self.daemon.endpoint, "instance_id": "x"}))
        (self.root / "home").mkdir()
        self.env = base_env(home=self.root / "home")
        self.env.update(KIV_DISCOVERY_FILE=str(state / "api-server.json"),
                        KIV_CONFIG_PROFILES_FILE=str(self.root / "profiles.json"))
        self.env.pop("KIV_ENDPOINT", None)
