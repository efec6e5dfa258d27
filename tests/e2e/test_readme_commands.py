"""The README's list of commands and its key names, held to what kiv takes:
the table of `kiv invoke` commands names every command `kiv invoke --help`
lists and no other, and every key name of the key-name table is taken by
`input.key`, while the names it says are none are refused."""

import re
import unittest
from pathlib import Path

import kivtest

REPO = Path(__file__).resolve().parents[2]
README = REPO / "README.md"


def section(text, heading):
    start = text.index(heading + "\n")
    end = re.compile(r"\n#{2,3} ").search(text, start + 1)
    return text[start:end.start() if end else None]


def table_rows(text):
    """The first column of each row of the first Markdown table in `text`."""
    rows = re.findall(r"^\|(.*?)\|.*\|$", text, re.M)
    return [row.strip() for row in rows[2:]] if rows else []


def commands(text):
    """The commands the README's table names; a short name after a full one
    (`mediaControl.play`, `pause`) shares its namespace."""
    found = []
    for cell in table_rows(section(text, "## The commands")):
        namespace = None
        for name in re.findall(r"`([^`]+)`", cell):
            if "." in name:
                namespace = name.split(".")[0]
                found.append(name)
            else:
                found.append(f"{namespace}.{name}")
    return found


def key_names(text):
    """The names of the README's key-name table (`f1` … `f20` spelled out)
    and the names it says are no key names."""
    names = []
    table = section(text, "### Key names")
    said = re.compile(r"((?:`\w+`(?:, | and ))+`\w+`) are no key names")
    for cell in table_rows(table):
        names += re.findall(r"`([^`]+)`", said.sub("", cell))
        if re.search(r"`f1` … `f20`", cell):
            names += [f"f{n}" for n in range(2, 20)]
    found = said.search(table)
    refused = re.findall(r"`(\w+)`", found.group(1)) if found else []
    return names, refused


class ReadmeCommandsTest(unittest.TestCase):
    def setUp(self):
        self.tmp = kivtest.TempDir()
        self.addCleanup(self.tmp.cleanup)
        (self.tmp / "home").mkdir()
        self.env = kivtest.base_env(home=self.tmp / "home")

    def kiv(self, *args):
        return kivtest.run_kiv(list(args), cwd=self.tmp.path, env=self.env)

    def test_the_table_names_every_invoke_command(self):
        listed = self.kiv("invoke", "--help")
        self.assertEqual(listed.returncode, 0, listed.stderr)
        help_text = listed.stdout.decode()
        block = help_text[help_text.index("Commands:\n"):help_text.index("\nOptions:")]
        known = [line.split()[0] for line in block.splitlines()[1:] if line.strip()]
        known.remove("help")
        self.assertEqual(sorted(commands(README.read_text())), sorted(known))

    def test_every_key_name_is_taken_and_the_others_refused(self):
        names, refused = key_names(README.read_text())
        self.assertIn("return", names)
        self.assertIn("f20", names)
        self.assertEqual(refused, ["super", "win", "meta"])
        for name in names:
            with self.subTest(name=name):
                done = self.kiv("invoke", "input.key", name, "--dry-run", "--json")
                self.assertEqual(done.returncode, 0, done.stdout)
        for name in refused:
            with self.subTest(name=name):
                done = self.kiv("invoke", "input.key", name, "--dry-run")
                self.assertEqual(done.returncode, 1, done.stdout)
                self.assertIn(f'invalid key "{name}"', done.stdout.decode())


class ParseTest(unittest.TestCase):
    def test_tables_are_read_as_written(self):
        text = ("## The commands\n\n| command | what |\n|---|---|\n| `a.one` | x |\n"
                "| `b.two`, `three` | y |\n\n### Key names\n\n| names | key |\n|---|---|\n"
                "| `ctrl`, `control` | Control_L |\n| `cmd` | Super_L (`super` and `win` are no key names) |\n"
                "| `f1` … `f20` | F1 … F20 |\n\n## Next\n\n| `not.this` | z |\n")
        self.assertEqual(commands(text), ["a.one", "b.two", "b.three"])
        names, refused = key_names(text)
        self.assertEqual(names[:4], ["ctrl", "control", "cmd", "f1"])
        self.assertNotIn("super", names)
        self.assertEqual(len(names), 4 + 19)
        self.assertEqual(refused, ["super", "win"])


if __name__ == "__main__":
    unittest.main()
