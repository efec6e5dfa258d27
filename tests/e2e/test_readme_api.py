"""The README's API examples, run as a newcomer runs them: the section's `$`
lines through bash (the daemon they start included) and its Python examples
as the section says to run them (`PYTHONPATH=… /usr/bin/python3`), in a
fresh home on a private desktop, with the modules the section's own protoc
line makes from the shipped .proto files (not the build's). Only the TCP
port is changed, to a free one."""

import json
import os
import re
import signal
import socket
import subprocess
import unittest
from pathlib import Path

from desktop import Desktop
from kivtest import TempDir, base_env, kiv_bin, wait_until

REPO = Path(__file__).resolve().parents[2]
README = REPO / "README.md"
HEADING = "## The APIs"
PORT = "9847"
LIMIT = 120


def section(text):
    start = text.index(HEADING + "\n")
    end = text.find("\n## ", start + 1)
    return text[start:end if end >= 0 else None]


def indented_blocks(text):
    """The indented blocks of a Markdown text, each as one text less the indent."""
    blocks = ["\n".join(line[4:] for line in block.strip("\n").splitlines())
              for block in re.findall(r"((?:^    .*\n|^\n)+)", text, re.M)]
    return [block for block in blocks if block.strip()]


def examples(text):
    """("shell", command) for each `$` line and ("program", text) for each
    other block, in the README's order."""
    found = []
    for block in indented_blocks(section(text)):
        if block.startswith("$ "):
            found += [("shell", line[2:]) for line in block.splitlines() if line.startswith("$ ")]
        else:
            found.append(("program", block))
    return found


def python_path(text):
    """The folder the section puts on the Python examples' path."""
    found = re.findall(r"`PYTHONPATH=(\S+) /usr/bin/python3`", section(text))
    if len(found) != 1:
        raise AssertionError(f"the section says once how to run its Python: {found}")
    return found[0]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return str(s.getsockname()[1])


class ReadmeApiTest(unittest.TestCase):
    def setUp(self):
        self.tmp = TempDir()
        self.work = Path(os.path.realpath(self.tmp.path))
        self.home = self.work / "home"
        self.home.mkdir()
        # The shipped .proto files, where the README's protoc line looks for them.
        (self.work / "components").symlink_to(REPO / "components")
        self.desktop = Desktop(window_manager=False, compositor=False).start()
        env = base_env(home=self.home)
        # A newcomer's session: kiv on PATH, no state folder set, no test modules.
        for name in ("XDG_STATE_HOME", "PYTHONPATH", "KIV_ENDPOINT", "KIV_DISCOVERY_FILE", "KIV_CONFIG_PROFILES_FILE"):
            env.pop(name, None)
        env["HOME"] = str(self.home)
        env["PATH"] = str(Path(kiv_bin()).parent) + os.pathsep + env.get("PATH", "")
        env["HOSTNAME"] = "apibox"
        self.env = self.desktop.env(env)
        self.port = free_port()
        self.daemon = None

    def tearDown(self):
        if self.daemon is not None and self.daemon.poll() is None:
            os.killpg(self.daemon.pid, signal.SIGINT)
            self.daemon.communicate(timeout=LIMIT)
        self.desktop.stop()
        self.tmp.cleanup()

    def start(self, command):
        self.daemon = subprocess.Popen(["bash", "-c", command[:-2]], cwd=self.work, env=self.env,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       start_new_session=True)
        # Ready once it has printed a line for each listener it was given.
        for _ in range(command.count("--listen")):
            line = self.daemon.stdout.readline()
            if not line:
                self.fail(f"the daemon ended: {self.daemon.communicate(timeout=LIMIT)[1]!r}")

    def run_example(self, kind, text):
        env = self.env
        if kind == "shell":
            args = ["bash", "-o", "pipefail", "-c", text]
        else:
            args = ["/usr/bin/python3", "-c", text]
            env = dict(self.env, PYTHONPATH=python_path(README.read_text()))
        done = subprocess.run(args, cwd=self.work, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=LIMIT)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        return done.stdout.decode()

    def test_every_api_example_works(self):
        found = examples(README.read_text())
        outputs = []
        for kind, text in found:
            text = text.replace(PORT, self.port)
            with self.subTest(example=text.splitlines()[0]):
                if kind == "shell" and text.endswith(" &"):
                    self.start(text)
                    outputs.append("")
                else:
                    outputs.append(self.run_example(kind, text))
        kinds = [kind for kind, _ in found]
        self.assertEqual(kinds, ["shell"] * 5 + ["program"] * 2, found)
        devices = json.loads(outputs[1])["devices"]
        self.assertEqual([d["name"] for d in devices], ["apibox"])
        run = json.loads(outputs[2])["run"]
        self.assertEqual(run["phase"], "RUN_PHASE_RUNNING")
        # The raw answer of ListDisplays: one display of the private desktop.
        self.assertRegex(outputs[3], r"(?m)^1 \{")
        device_id = devices[0]["ref"]["deviceId"]
        self.assertEqual(outputs[5], f"{device_id} apibox\n")
        self.assertIn("displays {", outputs[6])
        self.assertTrue(outputs[6].endswith("status 0 \n"), outputs[6])
        # The modules land in the build folder, none in the clone's root.
        self.assertEqual([name for name in ("kiv", "google") if (self.work / name).exists()], [])


if __name__ == "__main__":
    unittest.main()
