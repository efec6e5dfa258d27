#!/usr/bin/env python3
"""Writes components/kiv/app/startup_order.ld: the code that kiv's small
commands run, gathered at the head of bin/kiv's text.

Left where the link puts it, that code is spread over the whole text (some
7 MB), and a command's start touches a page of it here and there: dozens of
page faults and hundreds of pages to map. Gathered, it fills a few hundred
contiguous kilobytes. The script links bin/kiv once more with a link map
(the build's own link command, into a temporary folder), runs the commands
of bench/small_commands under valgrind's lackey on a private desktop, and
lists the input sections that hold the instructions they ran: whole objects
where the code sits in an object's .text, single functions where the
compiler gave them sections of their own (inline and template functions, the
C++ runtime's).

Run it after changes that move much of that code (the result is a layout
hint: a stale list only places less of it together).

Usage: scripts/startup-order.py [BUILD]   (the build folder; default build)
Needs: a Ninja build of kiv_app, valgrind, Xvfb and openbox."""

import bisect
import os
import re
import shlex
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "support"))
from desktop import Desktop  # noqa: E402

OUTPUT = ROOT / "components" / "kiv" / "app" / "startup_order.ld"
COMMANDS = [["input.moveMouse", "100", "100"], ["input.clickPoint", "500", "500"], ["input.key", "shift"],
            ["display.list"]]
# Where valgrind loads a position-independent executable on x86-64.
VALGRIND_BASE = 0x108000
# Sections the default link script already gathers at the head of .text.
GATHERED = (".text.startup", ".text.unlikely", ".text.exit", ".text.hot")


def link_with_map(build, work):
    """Links kiv_app's objects as the build does, into `work`; the map's path."""
    commands = subprocess.run(["ninja", "-C", str(build), "-t", "commands", "kiv_app"], check=True,
                              capture_output=True, text=True).stdout.strip().splitlines()
    link = commands[-1].removeprefix(": && ").removesuffix(" && :")
    words = shlex.split(link)
    out = words.index("-o")
    words[out + 1] = str(work / "kiv")
    words.insert(out, f"-Wl,-Map={work / 'kiv.map'}")
    subprocess.run(words, check=True, cwd=build)
    return work / "kiv", work / "kiv.map"


def text_sections(map_path):
    """The input sections of the text output sections: (start, size, name, file), by start."""
    sections, in_text, pending = [], False, None
    for line in map_path.read_text().splitlines():
        if re.match(r"^\.\S", line):
            in_text = line.split()[0].startswith(".text")
            continue
        if not in_text:
            continue
        whole = re.match(r"^ (\.text\S*)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(.+)$", line)
        if whole:
            sections.append((int(whole[2], 16), int(whole[3], 16), whole[1], whole[4].strip()))
            pending = None
            continue
        named = re.match(r"^ (\.text\S*)\s*$", line)
        if named:
            pending = named[1]
            continue
        rest = re.match(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(.+)$", line) if pending else None
        if rest:
            sections.append((int(rest[1], 16), int(rest[2], 16), pending, rest[3].strip()))
        pending = None
    return sorted(sections)


def executed_addresses(program, env, store):
    """The program's addresses (from its load address) of the instructions
    the commands ran, to 16 bytes."""
    instruction = re.compile(r"^I  ([0-9a-f]+),\d+$")
    addresses = set()
    for words in COMMANDS:
        with subprocess.Popen(["valgrind", "--tool=lackey", "--trace-mem=yes", "--log-fd=1", str(program),
                               "invoke", *words, "--store-root", str(store)],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=env) as run:
            for line in run.stdout:
                found = instruction.match(line)
                if found:
                    addresses.add((int(found[1], 16) - VALGRIND_BASE) & ~0xf)
        if run.returncode != 0:
            raise SystemExit(f"startup-order: kiv invoke {' '.join(words)} failed under valgrind")
    return addresses


def pattern(name, path):
    """The link script's selector of one input section."""
    if name != ".text":
        return f"*({name})"
    member = re.match(r"^(?:.*/)?([^/(]+\.a)\(([^)]+)\)$", path)
    return f"*{member[1]}:{member[2]}(.text)" if member else f"*{Path(path).name}(.text)"


def main(argv):
    build = Path(argv[1] if len(argv) > 1 else ROOT / "build").resolve()
    with tempfile.TemporaryDirectory(prefix="kiv-startup-order-") as tmp:
        work = Path(tmp)
        program, map_path = link_with_map(build, work)
        sections = text_sections(map_path)
        starts = [start for start, _, _, _ in sections]
        with Desktop(compositor=False) as desktop:
            addresses = executed_addresses(program, desktop.env(), work / "store")
    hit = set()
    for address in addresses:
        i = bisect.bisect_right(starts, address) - 1
        if i >= 0 and address < sections[i][0] + sections[i][1]:
            hit.add(i)
    selectors, size = [], 0
    for i in sorted(hit):
        _, length, name, path = sections[i]
        if name.startswith(GATHERED) or pattern(name, path) in selectors:
            continue
        selectors.append(pattern(name, path))
        size += length
    body = "".join(f"    {selector}\n" for selector in selectors)
    OUTPUT.write_text("/* Written by scripts/startup-order.py: the code that kiv's small commands\n"
                      "   run, gathered at the head of the text. */\n"
                      f"SECTIONS\n{{\n  .text.startup_order :\n  {{\n{body}  }}\n}}\nINSERT BEFORE .text;\n")
    print(f"{OUTPUT.relative_to(ROOT)}: {len(selectors)} sections, {size // 1024} KiB of code")


if __name__ == "__main__":
    main(sys.argv)
