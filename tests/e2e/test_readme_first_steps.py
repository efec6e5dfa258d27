"""The README's first steps, run as a new user runs them: the shell that
`./scripts/kiv.sh --shell` opens on its own desktop (a private Xvfb with the
sample window, and a session bus with the sample player), and every `$` line
of the section typed into that shell, with nothing the README does not give,
each printing what the README shows (IDs, times and paths masked); and the
README's MCP configuration for an agent, started as an MCP client starts it
(the configuration's environment and little else) and spoken to."""

import json
import os
import re
import signal
import subprocess
import threading
import unittest
from pathlib import Path

import kivtest
from desktop import Desktop
from desktop_witness import DesktopCommandTest

REPO = Path(__file__).resolve().parents[2]
README = REPO / "README.md"
HEADING = "## First steps"
LIMIT = 120
# What an MCP client passes to a server of its own accord (the MCP SDK's stdio client).
CLIENT_ENVIRONMENT = ["HOME", "LOGNAME", "PATH", "SHELL", "TERM", "USER"]

MASKS = [
    (re.compile(r"[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"), "<ID>"),
    (re.compile(r"\b[0-9a-f]{12}\b"), "<ID>"),
    (re.compile(r"\b\d{6,}\b"), "<ID>"),  # window numbers (X resource IDs)
    (re.compile(r"(?<![\w.])/[^\s,\"']+"), "<PATH>"),
    (re.compile(r"\b\d{4}-\d\d-\d\dT[\d:.]+Z?"), "<TIME>"),
]


def masked(text):
    """The text with IDs, paths and times replaced by placeholders, and
    runs of blanks made two (a table's columns are as wide as the IDs in
    them), none at the ends of lines."""
    for pattern, placeholder in MASKS:
        text = pattern.sub(placeholder, text)
    return "\n".join(re.sub(r"(?<=\S)  +", "  ", line.rstrip()) for line in text.splitlines()).strip("\n")


class Example:
    def __init__(self, command, shown):
        self.background = command.endswith(" &")
        self.command = command[:-2] if self.background else command
        self.shown = "\n".join(shown).rstrip("\n")

    def __repr__(self):
        return f"$ {self.command}"


def section(text):
    """The README's first-steps section."""
    start = text.index(HEADING + "\n")
    end = text.find("\n## ", start + 1)
    return text[start:end if end >= 0 else None]


def first_steps(text):
    """The examples of the README's first-steps section: its $ lines with the
    lines they print (a block that starts with no $ line is no example)."""
    examples = []
    for block in indented_blocks(section(text)):
        if not block or not block[0].startswith("$ "):
            continue
        for line in block:
            if line.startswith("$ "):
                examples.append([line[2:], []])
            elif examples:
                examples[-1][1].append(line)
    return [Example(command, shown) for command, shown in examples]


def indented_blocks(text):
    """The indented blocks of a Markdown text, each as its lines less the indent."""
    return [[line[4:] if line.startswith("    ") else "" for line in block.strip("\n").splitlines()]
            for block in re.findall(r"((?:^    .*\n|^\n)+)", text, re.M)]


def mcp_configurations(text):
    """The README's runs of indented lines that are JSON objects naming MCP servers."""
    blocks = [re.sub(r"^    ", "", block, flags=re.M) for block in re.findall(r"(?:^    .*\n)+", text, re.M)]
    return [json.loads(block) for block in blocks if block.startswith("{") and '"mcpServers"' in block]


def main_job(root):
    """./scripts/kiv.sh as the tests use it: the script itself, pointed at
    this repository and the kiv under test, without its set-up step (the
    build is done)."""
    text = (REPO / "scripts" / "kiv.sh").read_text()
    edits = [('root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)', f"root={REPO}"),
             ('"$root/scripts/setup.sh" --kiv\n', ""),
             ('kiv="${KIV_BUILD_DIR:-$root/build}/bin/kiv"', f"kiv={kivtest.kiv_bin()}")]
    for old, new in edits:
        if text.count(old) != 1:
            raise AssertionError(f"scripts/kiv.sh no longer has the line {old!r}")
        text = text.replace(old, new)
    script = root / "scripts" / "kiv.sh"
    script.parent.mkdir()
    script.write_text(text)
    script.chmod(0o755)


class Shell:
    """The shell a command opens, its commands written to its standard input
    as a user types them, what it prints (standard output and error) read on
    a thread."""

    MARK = "@@readme-command-ended"

    def __init__(self, command, cwd, env):
        self.proc = subprocess.Popen(["bash", "-c", command], cwd=cwd, env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
        self.text = ""
        self.taken = 0
        self.ended = False
        self.changed = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while chunk := os.read(self.proc.stdout.fileno(), 65536):
            with self.changed:
                self.text += chunk.decode(errors="replace")
                self.changed.notify_all()
        with self.changed:
            self.ended = True
            self.changed.notify_all()

    def _take(self, end):
        taken, self.taken = self.text[self.taken:end], end
        return taken

    def _type(self, line):
        self.proc.stdin.write(line.encode() + b"\n")
        self.proc.stdin.flush()

    def lines(self, count):
        """The next `count` lines it prints (fewer if it ends first)."""
        def end():
            at = self.taken
            for _ in range(count):
                at = self.text.find("\n", at) + 1
                if at == 0:
                    return None
            return at
        with self.changed:
            self.changed.wait_for(lambda: end() is not None or self.ended, timeout=LIMIT)
            return self._take(end() or len(self.text))

    def start(self, command):
        """A command left running in the background."""
        self._type(command + " &")

    def run(self, command):
        """What the command prints and its exit status."""
        self._type(command)
        self._type(f"echo {self.MARK} $?")
        mark = re.compile(re.escape(self.MARK) + r" (\d+)\n")
        with self.changed:
            if not self.changed.wait_for(lambda: mark.search(self.text, self.taken) or self.ended, timeout=LIMIT):
                raise AssertionError(f"{command} did not end within {LIMIT} s: {self.text[self.taken:]!r}")
            found = mark.search(self.text, self.taken)
            if found is None:
                raise AssertionError(f"the shell ended during {command}: {self.text[self.taken:]!r}")
            printed = self._take(found.start())
            self.taken = found.end()
            return printed, int(found.group(1))

    def exit(self, command):
        """What the shell prints after its last command (`exit`), and its exit code."""
        self._type(command)
        self.proc.stdin.close()
        returncode = self.proc.wait(timeout=LIMIT)
        self.reader.join(timeout=LIMIT)
        with self.changed:
            return self._take(len(self.text)), returncode

    def kill(self):
        """Ends what is left of it (a failed test's shell, desktop and daemon)."""
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(timeout=LIMIT)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.reader.join(timeout=LIMIT)
        self.proc.stdout.close()


class FirstStepsTest(DesktopCommandTest):
    """Without a desktop of its own: the examples run on the main job's."""

    def setUp(self):
        super().setUp()
        main_job(self.work)
        # Nothing of the machine's own session: the media player comes with
        # the main job's desktop or not at all.
        for name in ("HOSTNAME", "KIV_DISCOVERY_FILE", "KIV_CONFIG_PROFILES_FILE", "DBUS_SESSION_BUS_ADDRESS",
                     "XAUTHORITY"):
            self.env.pop(name, None)

    def test_every_example_prints_what_the_readme_shows(self):
        text = README.read_text()
        examples = first_steps(text)
        # Every command line of the section is run: the first opens the
        # shell, the last leaves it, the others are typed into it.
        self.assertEqual(len(examples), section(text).count("\n    $ "), examples)
        self.assertEqual(examples[0].command, "./scripts/kiv.sh --shell", examples)
        self.assertEqual(examples[-1].command, "exit", examples)
        shell = Shell(examples[0].command, self.work, self.env)
        self.addCleanup(shell.kill)
        for example in examples:
            with self.subTest(example=example):
                if example is examples[0] or example.background:
                    if example is not examples[0]:
                        shell.start(example.command)
                    printed = shell.lines(len(example.shown.splitlines()))
                elif example is examples[-1]:
                    printed, returncode = shell.exit(example.command)
                    self.assertEqual(returncode, 0, printed)
                else:
                    printed, returncode = shell.run(example.command)
                    self.assertEqual(returncode, 0, printed)
                self.assertEqual(masked(printed), masked(example.shown))

    def test_the_agent_configuration_starts_the_mcp_server(self):
        configurations = mcp_configurations(README.read_text())
        self.assertEqual(len(configurations), 1, configurations)
        server = configurations[0]["mcpServers"]["kiv"]
        self.assertTrue(server["command"].endswith("/build/bin/kiv"), server)
        requests = [{"jsonrpc": "2.0", "id": 1, "method": "initialize",
                     "params": {"protocolVersion": "2024-11-05", "capabilities": {},
                                "clientInfo": {"name": "agent", "version": "1"}}},
                    {"jsonrpc": "2.0", "method": "notifications/initialized"},
                    {"jsonrpc": "2.0", "id": 2, "method": "tools/call",
                     "params": {"name": "invoke", "arguments": {"command_id": "display.list"}}},
                    {"jsonrpc": "2.0", "id": 3, "method": "tools/call",
                     "params": {"name": "invoke", "arguments": {"command_id": "mediaControl.nowPlaying"}}}]
        runtime = self.work / "runtime"
        runtime.mkdir(mode=0o700)
        with Desktop(sample_window=True, auth=True, sample_player=True) as desktop:
            # Only what a client passes of its own accord, and the
            # configuration's variables with this desktop's values.
            session = desktop.env({"XDG_RUNTIME_DIR": str(runtime)})
            env = {name: os.environ[name] for name in CLIENT_ENVIRONMENT if name in os.environ}
            env["HOME"] = str(self.work)  # where the server keeps its records
            for name in server["env"]:
                self.assertIn(name, session, f"the configuration sets {name}, which this test does not know")
                env[name] = session[name]
            done = subprocess.run([kivtest.kiv_bin(), *server["args"]], cwd=self.work, env=env,
                                  input="".join(json.dumps(r) + "\n" for r in requests).encode(),
                                  capture_output=True, timeout=LIMIT)
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        answers = {a["id"]: a for a in map(json.loads, done.stdout.decode().splitlines())}
        self.assertEqual(answers[1]["result"]["serverInfo"]["name"], "kiv")
        listed = answers[2]["result"]["structuredContent"]
        self.assertEqual(listed["status"], "completed", listed)
        self.assertEqual(len(listed["result"]["displays"]), 1, listed)
        playing = answers[3]["result"]["structuredContent"]
        self.assertEqual(playing["status"], "completed", playing)
        self.assertIn("Morning Light", json.dumps(playing["result"]), playing)


class ShellScriptTest(DesktopCommandTest):
    """`./scripts/kiv.sh --shell -c SCRIPT`, as a script runs several commands
    on one desktop: what one command opens, the next one sees."""

    def setUp(self):
        super().setUp()
        main_job(self.work)

    def test_a_scripts_commands_share_one_desktop(self):
        script = ("xmessage -title second second & "
                  "kiv invoke screen.waitForText second >/dev/null && kiv invoke window.list --json; "
                  "status=$?; kill $!; exit $status")
        done = subprocess.run(["./scripts/kiv.sh", "--shell", "-c", script], cwd=self.work, env=self.env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=LIMIT)
        # Nothing on standard error: no greeting for a script.
        self.assertEqual((done.returncode, done.stderr), (0, b""), done.stdout)
        titles = sorted(window["title"] for window in json.loads(done.stdout)["result"])
        self.assertEqual(titles, ["KIV sample window", "second"])


class MaskTest(unittest.TestCase):
    def test_masks_and_what_they_leave(self):
        cases = [
            ("run_id: 019b2a5e-7c1d-7e3a-9f00-1a2b3c4d5e6f", "run_id: <ID>"),
            ("RUN ID        PHASE\n3f2a9c0e17d4  running  ", "RUN ID  PHASE\n<ID>  running"),
            ("kiv serve: unix:///home/me/.local/state/kiv/kiv.sock", "kiv serve: unix:<PATH>"),
            ("  6291494  Xmessage  KIV sample window  101,120 400x200", "  <ID>  Xmessage  KIV sample window  101,120 400x200"),
            ("  Hold: 2000 ms, at 2025-01-02T03:04:05.678Z", "  Hold: 2000 ms, at <TIME>"),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(masked(text), expected)

    def test_the_section_is_read_as_written(self):
        text = ("# kiv\n\n## First steps\n\nList:\n\n    $ ./scripts/kiv.sh invoke display.list\n    one\n\n"
                "    two\n    $ ./scripts/kiv.sh serve &\n    up\n\nOr:\n\n    ./scripts/kiv.sh --help\n\n## Agents\n\n    {\"mcpServers\": {\n"
                "      \"kiv\": {}\n    }}\n\n    {\"other\": 1}\n\n    $ not this\n")
        examples = first_steps(text)
        self.assertEqual([(e.command, e.shown, e.background) for e in examples],
                         [("./scripts/kiv.sh invoke display.list", "one\n\ntwo", False),
                          ("./scripts/kiv.sh serve", "up", True)])
        self.assertEqual(mcp_configurations(text), [{"mcpServers": {"kiv": {}}}])


if __name__ == "__main__":
    unittest.main()
