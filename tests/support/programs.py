"""The programs a test needs: a missing one fails the test, naming the
package of scripts/programs.txt that installs it (never a silent skip)."""

import os
import shutil
from pathlib import Path

LIST = Path(__file__).resolve().parents[2] / "scripts" / "programs.txt"


def package_of(program):
    """The package scripts/programs.txt names for `program` (by name or path)."""
    for line in LIST.read_text().splitlines():
        words = line.split("#", 1)[0].split()
        if len(words) == 2 and program in (words[0], os.path.basename(words[0])):
            return words[1]
    return None


def missing(*programs):
    """A sentence naming each absent program and its package, or None."""
    absent = []
    for program in programs:
        found = os.access(program, os.X_OK) if program.startswith("/") else shutil.which(program)
        if not found:
            package = package_of(program)
            absent.append(f"{program} (package {package or 'not in scripts/programs.txt'})")
    if not absent:
        return None
    return "not installed: " + ", ".join(absent) + "; run scripts/setup.sh"


def require(*programs):
    """Raises AssertionError naming every absent program and its package."""
    why = missing(*programs)
    if why:
        raise AssertionError(why)
