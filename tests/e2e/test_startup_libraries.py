"""What kiv maps when it starts: the C library alone, the X libraries being
linked in and xkbcommon loaded on first use. Text recognition comes from a
module beside the program, accessibility, approval and teach-click from a
second, the media players of the session bus from a third, the overlays'
drawing from a fourth, each loaded on first use; so do gRPC, protobuf and
HTTP/2, which only the commands that talk to a daemon or serve one need."""

import os
import re
import subprocess
import tempfile
import unittest
from pathlib import Path

from desktop import Desktop
from kivtest import TempDir, assert_ok, base_env, kiv_bin, run_kiv

# Libraries only the desktop services need, each large or slow to bind.
SERVICE_LIBRARIES = ["libtesseract", "liblept", "libglib-2.0", "libgio-2.0", "libgobject-2.0",
                     "libpango", "libcairo", "libpolkit", "libfontconfig", "libharfbuzz", "libcurl",
                     "libarchive", "libgomp", "libXi.", "librsvg"]

# The network libraries: they reach the program only through lib/kiv/libkiv-network.so.
NETWORK_LIBRARIES = ["libgrpc", "libgrpc++", "libgpr", "libupb", "libprotobuf", "libnghttp2", "libabsl_",
                     "libre2", "libcares", "libaddress_sorting"]


def mapped_libraries(path):
    """The shared libraries the dynamic loader maps for `path`, by file name."""
    out = subprocess.run(["ldd", str(path)], check=True, capture_output=True, text=True).stdout
    return [re.split(r"\s+", line.strip())[0] for line in out.splitlines() if line.strip()]


def service_libraries_in(names, libraries=SERVICE_LIBRARIES):
    return sorted(name for name in names if any(name.startswith(lib) for lib in libraries))


class StartupLibrariesTest(unittest.TestCase):
    def test_the_program_maps_none_of_the_services_libraries(self):
        self.assertEqual(service_libraries_in(mapped_libraries(kiv_bin())), [])
        result = run_kiv(["--version"])
        assert_ok(self, result)

    def test_the_program_maps_none_of_the_network_libraries(self):
        self.assertEqual(service_libraries_in(mapped_libraries(kiv_bin()), NETWORK_LIBRARIES), [])
        symbols = subprocess.run(["nm", "-C", str(kiv_bin())], check=True, capture_output=True, text=True).stdout
        self.assertNotIn("google::protobuf", symbols)
        self.assertNotIn("grpc::", symbols)
        self.assertNotIn("grpc_", symbols)
        self.assertNotIn("kiv::daemon", symbols)
        # The client library's model is in; its transport is not.
        self.assertIn("kiv::profile::ProfileStore::list_devices", symbols)
        self.assertNotIn("kiv::client::Client::", symbols)

    def test_the_program_carries_its_own_digest_code(self):
        # The shared libcrypto alone costs more start-up than all the X libraries.
        self.assertEqual(service_libraries_in(mapped_libraries(kiv_bin()), ["libcrypto", "libssl"]), [])

    def test_the_services_module_lies_beside_the_program_with_those_libraries(self):
        module = Path(kiv_bin()).resolve().parent.parent / "lib" / "kiv" / "libkiv-desktop-services.so"
        self.assertTrue(module.is_file(), module)
        found = service_libraries_in(mapped_libraries(module))
        for lib in ["libgio-2.0", "libpango", "libpolkit"]:
            self.assertTrue(any(name.startswith(lib) for name in found), (lib, found))
        self.assertFalse(any(name.startswith("libtesseract") for name in found), found)

    def test_the_text_recognition_module_maps_tesseract_and_no_glib(self):
        # A text read loads this module alone: GLib, polkit, pango and cairo
        # would double what loading it costs.
        module = Path(kiv_bin()).resolve().parent.parent / "lib" / "kiv" / "libkiv-text-recognition.so"
        self.assertTrue(module.is_file(), module)
        names = mapped_libraries(module)
        for lib in ["libtesseract", "liblept"]:
            self.assertTrue(any(name.startswith(lib) for name in names), (lib, names))
        for lib in ["libglib-2.0", "libgobject-2.0", "libgio-2.0", "libpango", "libcairo", "libpolkit", "libX"]:
            self.assertFalse(any(name.startswith(lib) for name in names), (lib, names))

    def test_the_media_module_maps_gio_and_none_of_the_heavy_services(self):
        module = Path(kiv_bin()).resolve().parent.parent / "lib" / "kiv" / "libkiv-media-services.so"
        self.assertTrue(module.is_file(), module)
        found = service_libraries_in(mapped_libraries(module))
        self.assertTrue(any(name.startswith("libgio-2.0") for name in found), found)
        # GLib needs no C++ runtime: the module carries what it uses of it.
        for lib in ["libtesseract", "liblept", "libpango", "libcairo", "libpolkit", "libX", "libstdc++"]:
            self.assertFalse(any(name.startswith(lib) for name in mapped_libraries(module)), (lib, found))

    def test_the_program_carries_the_x_libraries(self):
        # Mapping and binding a dozen X libraries cost each start more than
        # the rest of it; xkbcommon (no archive) is loaded when a layout first
        # needs its keysym table.
        x_libraries = ["libX", "libxcb", "libXau", "libXdmcp", "libxkbcommon"]
        self.assertEqual(service_libraries_in(mapped_libraries(kiv_bin()), x_libraries), [])

    def test_the_network_module_holds_nghttp2_and_none_of_the_desktop_libraries(self):
        module = Path(kiv_bin()).resolve().parent.parent / "lib" / "kiv" / "libkiv-network.so"
        self.assertTrue(module.is_file(), module)
        names = mapped_libraries(module)
        self.assertTrue(any(name.startswith("libnghttp2") for name in names), names)
        # The Runner child's driver calls come back to the program: the X and
        # desktop libraries stay out.
        for lib in ["libX", "libtesseract", "libgio-2.0", "libcairo", "libatspi"]:
            self.assertFalse(any(name.startswith(lib) for name in names), lib)

    def test_the_version_opens_no_network_module(self):
        result = subprocess.run([kiv_bin(), "--version"], capture_output=True, text=True, timeout=60,
                                env=dict(base_env(), LD_DEBUG="files"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("file=", result.stderr)  # the loader did report its files
        self.assertNotIn("libgrpc++.so", result.stderr)  # comes only with the network module

    def test_commands_that_need_no_daemon_open_no_network_module(self):
        # A dry run without a keyboard policy stays in-process even with a
        # selection; a plug-in without a selection contacts no daemon; the
        # profile store is edited in this process.
        with tempfile.TemporaryDirectory() as tmp:
            plugin = Path(tmp) / "kiv-hello"
            plugin.write_text("#!/bin/sh\nexit 0\n")
            plugin.chmod(0o755)
            env = dict(base_env(), LD_DEBUG="files", PATH=tmp + ":" + os.environ.get("PATH", ""),
                       KIV_CONFIG_PROFILES_FILE=str(Path(tmp) / "profiles.json"))
            for args in (["invoke", "display.list"], ["--device", "x", "invoke", "display.list", "--dry-run"], ["hello"],
                         ["api-server", "serve", "--remote-listen", "0.0.0.0"], ["devices", "profiles", "list"]):
                with self.subTest(args=args):
                    result = subprocess.run([kiv_bin(), *args], capture_output=True, text=True, timeout=60, cwd=tmp,
                                            env=env)
                    self.assertIn("file=", result.stderr)
                    self.assertNotIn("libgrpc++.so", result.stderr)  # comes only with the network module

    def test_the_program_holds_none_of_the_network_half_of_the_command_line(self):
        symbols = subprocess.run(["nm", "-C", str(kiv_bin())], check=True, capture_output=True, text=True).stdout
        self.assertNotIn("kiv::cli_network", symbols)

    def test_the_overlay_module_lies_beside_the_program_with_its_drawing_libraries(self):
        module = Path(kiv_bin()).resolve().parent.parent / "lib" / "kiv" / "libkiv-overlay-native.so"
        self.assertTrue(module.is_file(), module)
        found = service_libraries_in(mapped_libraries(module))
        for lib in ["libcairo", "libpango", "librsvg"]:
            self.assertTrue(any(name.startswith(lib) for name in found), (lib, found))

    def test_each_module_exports_only_its_entry_point(self):
        # Text recognition also exports the one tesseract loader it stands in
        # for (its legacy ambiguity table, which no LSTM engine reads).
        ambiguities = "_ZN9tesseract13UnicharAmbigs13LoadUniversalERKNS_10UNICHARSETEPS1_"
        for file_name, exported in [("libkiv-text-recognition.so", [ambiguities, "kiv_text_recognition"]),
                                    ("libkiv-desktop-services.so", ["kiv_desktop_services"]),
                                    ("libkiv-media-services.so", ["kiv_media_services"]),
                                    ("libkiv-network.so", ["kiv_network_module"]),
                                    ("libkiv-overlay-native.so", ["kiv_overlay_native"])]:
            with self.subTest(module=file_name):
                module = Path(kiv_bin()).resolve().parent.parent / "lib" / "kiv" / file_name
                symbols = subprocess.run(["nm", "-D", "--defined-only", str(module)], check=True,
                                         capture_output=True, text=True).stdout
                functions = [line.split()[2] for line in symbols.splitlines()
                             if len(line.split()) == 3 and line.split()[1] == "T"]
                self.assertEqual(sorted(functions), sorted(exported))


class TextReadLibrariesTest(unittest.TestCase):
    def test_a_text_read_maps_tesseract_and_no_glib(self):
        # What the dynamic loader reports mapping for a screen text find: the
        # recognition engine, none of what accessibility, approval and
        # teach-click need.
        desktop = Desktop(window_manager=False, compositor=False, screen="320x200x24").start()
        try:
            with tempfile.TemporaryDirectory() as tmp:
                result = subprocess.run([kiv_bin(), "invoke", "screen.findText", "kiv", "--no-overlay"], cwd=tmp,
                                        capture_output=True, text=True, timeout=120,
                                        env=dict(base_env(home=tmp, display=desktop.display), LD_DEBUG="files"))
        finally:
            desktop.stop()
        mapped = set(re.findall(r"file=(\S+)", result.stderr))
        self.assertTrue(any("libtesseract" in name for name in mapped), sorted(mapped))
        for lib in ["libglib-2.0", "libgio-2.0", "libpolkit", "libpango", "libcairo", "libXi."]:
            self.assertFalse(any(lib in name for name in mapped), (lib, sorted(mapped)))


if __name__ == "__main__":
    unittest.main()
