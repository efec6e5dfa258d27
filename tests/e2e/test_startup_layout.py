"""How bin/kiv is laid out for a cheap start: a position-independent
executable with its relocated data write-protected (RELRO) over more pages
than the kernel invalidates one by one, shared libraries found in the C
library's folder without the loader's cache, and the code small commands run
gathered at the head of the text."""

import re
import subprocess
import unittest

from kivtest import base_env, kiv_bin

PAGE = 4096
# Linux flushes a range of up to this many pages page by page.
SINGLE_PAGE_FLUSH_CEILING = 33


def program_headers(path):
    """readelf's program headers of `path`: (type, virtual address, memory size) each."""
    out = subprocess.run(["readelf", "-lW", str(path)], check=True, capture_output=True, text=True).stdout
    headers = []
    for line in out.splitlines():
        fields = line.split()
        if len(fields) >= 6 and fields[1].startswith("0x") and fields[2].startswith("0x"):
            headers.append((fields[0], int(fields[2], 16), int(fields[5], 16)))
    return out, headers


def section_bounds(path, name):
    """(start, end) of section `name` of `path`."""
    out = subprocess.run(["readelf", "-SW", str(path)], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        fields = line.replace("[ ", "[").split()
        if len(fields) > 5 and fields[1] == name:
            start = int(fields[3], 16)
            return start, start + int(fields[5], 16)
    return None


def loader_report(args, what):
    """What the dynamic loader reports (LD_DEBUG=`what`) while kiv runs `args`."""
    result = subprocess.run([kiv_bin(), *args], capture_output=True, text=True, timeout=60,
                            env=dict(base_env(), LD_DEBUG=what))
    return result


class StartupLayoutTest(unittest.TestCase):
    def test_the_program_stays_position_independent_with_its_data_write_protected(self):
        out, headers = program_headers(kiv_bin())
        self.assertIn("DYN (Position-Independent Executable file)", out)
        relro = [(address, size) for kind, address, size in headers if kind == "GNU_RELRO"]
        self.assertEqual(len(relro), 1, out)
        address, size = relro[0]
        # The loader protects whole pages: from the first page to the last
        # one the region fills.
        first, end = address // PAGE, (address + size) // PAGE
        self.assertGreater(end - first, SINGLE_PAGE_FLUSH_CEILING, out)
        stack = [kind for kind, _, _ in headers if kind == "GNU_STACK"]
        self.assertEqual(stack, ["GNU_STACK"], out)
        self.assertNotRegex(out, r"GNU_STACK\s.*RWE")

    def test_the_loader_finds_the_libraries_without_its_cache(self):
        result = loader_report(["--version"], "libs")
        self.assertEqual(result.returncode, 0, result.stderr)
        found = re.findall(r"find library=(\S+)", result.stderr)
        self.assertIn("libc.so.6", [name.rstrip(";") for name in found], result.stderr)
        self.assertIn("search path=", result.stderr)
        self.assertNotIn("search cache=", result.stderr)
        self.assertIn("kiv", result.stdout)

    def test_the_code_of_a_small_command_lies_at_the_head_of_the_text(self):
        gathered = section_bounds(kiv_bin(), ".text.startup_order")
        self.assertIsNotNone(gathered)
        start, end = gathered
        symbols = subprocess.run(["nm", "-C", str(kiv_bin())], check=True, capture_output=True, text=True).stdout
        addresses = {}
        for line in symbols.splitlines():
            fields = line.split(" ", 2)
            if len(fields) == 3 and fields[1] in ("T", "t"):
                addresses.setdefault(fields[2], int(fields[0], 16))
        # The command line's entry, the store, the X connection and a listing.
        for name in ("kiv::cli::run_main(int, char**)", "XOpenDisplay",
                     "kiv::tracing::FileTracingStore::open(std::filesystem::__cxx11::path const&)",
                     "kiv::platform::linux_x11::read_displays(kiv::platform::linux_x11::XConnection&)"):
            with self.subTest(function=name):
                self.assertIn(name, addresses)
                self.assertTrue(start <= addresses[name] < end, hex(addresses[name]))
        # Together: a small part of the whole text.
        self.assertLess(end - start, section_bounds(kiv_bin(), ".text")[1] - start)


if __name__ == "__main__":
    unittest.main()
