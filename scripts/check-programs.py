#!/usr/bin/env python3
"""Checks that every program the tests, the benches and the main job run is
installed by the project's own files.

scripts/programs.txt names each program with the Debian package that
installs it. scripts/packages.txt lists what kiv needs (the main job,
./scripts/kiv.sh, installs only these), scripts/test-packages.txt what only
the tests and benches need. The check fails, naming program and package,
when:
- a listed package is in neither list;
- a program the main job runs (scripts/kiv.sh and the private desktop it
  starts, tests/support/desktop.py) comes from a package that
  scripts/packages.txt does not name;
- a package is in both lists;
- a listed program is not on this machine;
- a test or bench runs a program that the list does not name (a program is
  a word in a command position of a Python, JavaScript, shell or C++ test
  or bench that names an executable here and is not part of Debian's
  essential set, which every Debian machine has).

Usage: check-programs.py [ROOT]   (the repository root; default: this
script's parent folder)"""

import ast
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

WORD = re.compile(r"^(?:/[A-Za-z0-9_.+/-]+|[A-Za-z][A-Za-z0-9_.+-]*)$")
# Wrappers whose command is a later word.
WRAPPERS = {"stdbuf", "timeout", "env", "nice", "setsid", "taskset", "sudo", "exec", "unshare", "setpriv",
            "dbus-run-session", "xvfb-run"}
SHELL_WORDS = {"if", "then", "else", "elif", "fi", "for", "while", "until", "do", "done", "case", "esac", "in",
               "function", "select", "time", "!", "{", "}", "[[", "]]"}
SHELL_BUILTINS = {"cd", "echo", "printf", "exit", "export", "set", "unset", "trap", "wait", "read", "local",
                  "return", "shift", "source", ".", "eval", "command", "type", "kill", "test", "true",
                  "false", "pwd", "mapfile", "declare", "let", "break", "continue", "ulimit", "umask"}
JS_CALL = re.compile(r"\b(?:spawn|spawnSync|execFile|execFileSync)\(\s*['\"]([^'\"]+)['\"]")
CPP_RUN_LIST = re.compile(r"\b(?:desktop\.run|desktop\.spawn|run_tool)\(\s*\{\s*(\")")
CPP_EXEC = re.compile(r"\bexecl?v?p?e?\(\s*\"([^\"]+)\"")
CPP_SHELL = re.compile(r"\b(?:system|popen)\(\(?\s*\"(?:command -v )?([A-Za-z/][\w./+-]*)")
CPP_ABSOLUTE = re.compile(r"\"(/(?:usr/)?(?:s?bin|libexec|lib)/[A-Za-z0-9_.+/-]+)\"")
CPP_CHECKED_LINE = re.compile(r"\b(?:tool|exists|access|exec[lv]p?e?)\b")
HEREDOC = re.compile(r"<<-?\s*'?([A-Z]+)'?")


def read_list(path):
    """(program, package, line number) of each line of programs.txt."""
    entries = []
    for number, line in enumerate(path.read_text().splitlines(), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        words = line.split()
        if len(words) != 2:
            raise SystemExit(f"{path}:{number}: expected a program and its package, found {line!r}")
        entries.append((words[0], words[1], number))
    return entries


MAIN_LIST = "scripts/packages.txt"
TEST_LIST = "scripts/test-packages.txt"
# The main job's scripts: what they run must come from MAIN_LIST.
MAIN_JOB = ("scripts/kiv.sh", "tests/support/desktop.py")


def read_package_list(path):
    if not path.exists():
        return set()
    return {line.strip() for line in path.read_text().splitlines()
            if line.strip() and not line.strip().startswith("#")}


def read_packages(root):
    """The packages of the main job's list, and those of the tests' list
    with those scripts/setup.sh adds itself for the tests (`missing+=(...)`)."""
    main = read_package_list(root / MAIN_LIST)
    tests = read_package_list(root / TEST_LIST)
    for words in re.findall(r"missing\+=\(([^)$]*)\)", (root / "scripts/setup.sh").read_text()):
        tests.update(words.split())
    return main, tests


def words_of_command(words):
    """The programs of one command's words: the first, and past wrappers
    (with their options and their numeric or VAR=value words) the next."""
    found = []
    words = [w for w in words if w is not None]
    i = 0
    while i < len(words):
        word = words[i]
        if not WORD.match(word):
            return found
        found.append(word)
        if os.path.basename(word) not in WRAPPERS:
            return found
        i += 1
        while i < len(words) and (words[i].startswith("-") or "=" in words[i]
                                  or re.match(r"^[0-9.,x]+[smhd]?$", words[i])):
            i += 1
    return found


def constant_text(node):
    return node.value if isinstance(node, ast.Constant) and isinstance(node.value, str) else None


def command_list(node):
    if isinstance(node, (ast.List, ast.Tuple)) and node.elts and constant_text(node.elts[0]) is not None:
        return words_of_command([constant_text(e) for e in node.elts])
    return []


def python_programs(text):
    """(program, strong) pairs: strong when the word is surely run (the
    head of a command list handed to a runner, a `which` look-up), weak
    for the head of any other list of words."""
    programs = set()
    try:
        tree = ast.parse(text)
    except SyntaxError:
        return programs
    structures = set()
    for node in ast.walk(tree):
        if isinstance(node, ast.Assign) and any(getattr(t, "id", "") == "_fields_" for t in node.targets):
            structures.update(id(n) for n in ast.walk(node.value))
    for node in ast.walk(tree):
        if isinstance(node, (ast.List, ast.Tuple)) and id(node) not in structures:
            programs.update((word, False) for word in command_list(node))
        elif isinstance(node, ast.Call):
            func = node.func
            name = func.attr if isinstance(func, ast.Attribute) else getattr(func, "id", "")
            owner = ast.unparse(func.value) if isinstance(func, ast.Attribute) else ""
            if owner == "subprocess" or name == "Popen" or ("desktop" in owner and name in ("run", "spawn")):
                for arg in node.args[:2]:
                    programs.update((word, True) for word in command_list(arg))
                first = constant_text(node.args[0]) if node.args else None
                if first is not None and owner == "subprocess":
                    programs.update((word, True) for word, _ in shell_programs(first))
            elif name == "which" and node.args and constant_text(node.args[0]) is not None:
                programs.add((constant_text(node.args[0]), True))
            elif name in ("access", "exists", "is_file") and node.args:
                first = constant_text(node.args[0])
                if first is not None and first.startswith("/"):
                    programs.add((first, False))
    return programs


def shell_programs(text):
    """(program, strong) pairs of shell text (less the file's own
    functions); here-documents read by Python or node are read as such."""
    programs = set()
    functions = set(re.findall(r"^\s*(?:function\s+)?([\w-]+)\s*\(\)", text, re.M))
    lines = text.splitlines()
    i = 0
    while i < len(lines):
        line = lines[i]
        heredoc = HEREDOC.search(line)
        if heredoc and "<<<" not in line:
            end = heredoc.group(1)
            body = []
            i += 1
            while i < len(lines) and lines[i].strip() != end:
                body.append(lines[i])
                i += 1
            body_text = "\n".join(body)
            if "python3" in line:
                programs |= python_programs(body_text)
            elif re.search(r"\bnode\b", line):
                programs |= js_programs(body_text)
        programs |= {(word, surely) for word, surely in shell_line_programs(line) if word not in functions}
        i += 1
    return programs


def shell_line_programs(line):
    """(program, strong) pairs of one line: strong for the programs a
    script checks for (`for tool in ...`, `command -v`), weak for the other
    words in command positions."""
    programs = set()
    line = re.sub(r"(^|\s)#.*$", "", line)
    loop = re.search(r"\bfor\s+\w+\s+in\s+([^;]*);", line)
    if loop and re.search(r"\b(tool|program|cmd)\b", line):
        programs.update((w, True) for w in loop.group(1).split() if WORD.match(w))
    programs.update((w, True) for w in re.findall(r"command -v \"?([A-Za-z][\w.+-]*)", line))
    # Quoted text is not a command.
    line = re.sub(r"'[^']*'", " ", line)
    for piece in re.split(r"\|\||&&|[|;&`\"]|\$\(|\(", line):
        words = piece.split()
        while words and (words[0] in SHELL_WORDS or re.match(r"^\w+=", words[0])):
            words = words[1:]
        if words and words[0] not in SHELL_BUILTINS:
            programs.update((w, False) for w in words_of_command(words))
    return programs


def js_programs(text):
    return {(word, True) for word in JS_CALL.findall(text)}


def cpp_programs(text):
    """(program, strong) pairs of C++ text: the head of a word list handed
    to a runner, execlp's program, the first word of system and popen, and
    (weak) absolute paths of executables."""
    programs = {(path, False) for line in text.splitlines() if CPP_CHECKED_LINE.search(line)
                for path in CPP_ABSOLUTE.findall(line)}
    for match in CPP_RUN_LIST.finditer(text):
        words = re.findall(r"\"([^\"\\]*)\"", text[match.start(1):match.start(1) + 200])
        programs.update((word, True) for word in words_of_command(words))
    programs.update((word, True) for word in CPP_EXEC.findall(text))
    programs.update((word, True) for word in CPP_SHELL.findall(text))
    return programs


def source_files(root):
    """The tests, test supports, benches and the main job's script, with the
    reader of each."""
    if (root / "scripts/kiv.sh").is_file():
        yield root / "scripts/kiv.sh", shell_programs
    places = [root / "tests", root / "bench", *sorted((root / "components").glob("*/tests")),
              *sorted((root / "components").glob("*/bench"))]
    for place in places:
        if not place.is_dir():
            continue
        for path in sorted(place.rglob("*")):
            if not path.is_file() or "node_modules" in path.parts:
                continue
            if path.suffix == ".py":
                yield path, python_programs
            elif path.suffix in (".mjs", ".js"):
                yield path, js_programs
            elif path.suffix in (".cpp", ".hpp", ".c"):
                yield path, cpp_programs
            elif path.suffix == ".sh":
                yield path, shell_programs
            elif path.suffix == "":
                head = path.read_bytes()[:64]
                if head.startswith(b"#!") and b"python" in head.split(b"\n", 1)[0]:
                    yield path, python_programs
                elif head.startswith(b"#!") and (b"sh" in head.split(b"\n", 1)[0]):
                    yield path, shell_programs


def main_job_programs(root):
    """{program: the main job's file that runs it}, by name and by path."""
    found = {}
    for name in MAIN_JOB:
        path = root / name
        if not path.exists():
            continue
        reader = python_programs if path.suffix == ".py" else shell_programs
        for program, _ in reader(path.read_text(errors="replace")):
            found.setdefault(program, name)
            found.setdefault(os.path.basename(program), name)
    return found


def owning_packages(paths):
    """The Debian package of each executable path (None when dpkg knows none)."""
    owners = {}
    queries = {}
    for path in paths:
        real = os.path.realpath(path)
        names = {path, real}
        for name in list(names):
            if name.startswith("/usr/"):
                names.add(name[4:])
            elif name.startswith(("/bin/", "/sbin/", "/lib/")):
                names.add("/usr" + name)
        queries[path] = names
    every = sorted({name for names in queries.values() for name in names})
    if not every:
        return owners
    found = subprocess.run(["dpkg-query", "-S", *every], capture_output=True, text=True).stdout
    by_file = {}
    for line in found.splitlines():
        if ": " not in line:
            continue
        package, file = line.split(": ", 1)
        by_file[file.strip()] = package.split(",")[0].split(":")[0].strip()
    for path, names in queries.items():
        owners[path] = next((by_file[n] for n in sorted(names) if n in by_file), None)
    return owners


def essential(packages):
    if not packages:
        return set()
    out = subprocess.run(["dpkg-query", "-W", "-f=${Package} ${Essential}\n", *sorted(packages)],
                         capture_output=True, text=True).stdout
    return {line.split()[0] for line in out.splitlines() if line.endswith(" yes")}


def main():
    root = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parents[1]
    listed = read_list(root / "scripts/programs.txt")
    main_packages, test_packages = read_packages(root)
    packages = main_packages | test_packages
    problems = [f"{package} is in both {MAIN_LIST} and {TEST_LIST}"
                for package in sorted(main_packages & read_package_list(root / TEST_LIST))]

    main_job = main_job_programs(root)
    for program, package, number in listed:
        if package not in packages:
            problems.append(f"{program} (package {package}) is run by the tests, but {package} is not in "
                            f"{MAIN_LIST} or {TEST_LIST}")
        elif program in main_job and package not in main_packages:
            problems.append(f"{program} (package {package}) is run by {main_job[program]}, but {package} is not "
                            f"in {MAIN_LIST}, which the main job installs")
        elif shutil.which(program) is None and not (program.startswith("/") and os.access(program, os.X_OK)):
            problems.append(f"{program} (package {package}) is not installed on this machine: "
                            f"run scripts/setup.sh")

    names = {program for program, _, _ in listed}
    used = {}
    strong = set()
    for path, reader in source_files(root):
        for program, surely in reader(path.read_text(errors="replace")):
            if program in names or os.path.basename(program) in names:
                continue
            used.setdefault(program, set()).add(str(path.relative_to(root)))
            if surely:
                strong.add(program)
    executables = {}
    for program in used:
        found = program if program.startswith("/") else shutil.which(program)
        if found and os.path.isfile(found) and os.access(found, os.X_OK):
            executables[program] = found
        elif program in strong and "/" not in program:
            where = ", ".join(sorted(used[program])[:3])
            problems.append(f"{program} (package unknown) is run by {where}, but it is not on this machine and "
                            f"scripts/programs.txt does not name its package")
    owners = owning_packages(executables.values())
    required = essential({p for p in owners.values() if p})
    for program, path in sorted(executables.items()):
        package = owners.get(path)
        if package in required or path.startswith(str(root)):
            continue
        where = ", ".join(sorted(used[program])[:3])
        problems.append(f"{program} (package {package or 'unknown'}) is run by {where}, but scripts/programs.txt "
                        f"does not name it")

    for problem in problems:
        print(f"check-programs: {problem}", file=sys.stderr)
    if problems:
        return 1
    print(f"check-programs: {len(listed)} programs, each installed by {MAIN_LIST} or {TEST_LIST}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
