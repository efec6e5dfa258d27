"""`kiv devices profiles`: the paired-device profiles saved on this machine,
edited without a daemon; the credential from a word, a file or standard
input, and never shown."""

import json
import os
import socket
import subprocess
import unittest

from kivtest import TempDir, assert_fails, assert_ok, base_env, kiv_bin, run_kiv

ID_A = "a" * 64
ID_B = "b" * 64
SECRET = "s3cr3t-credential"
HEADER = b"PROFILE  DEVICE ID  NAME  ENDPOINT\n"


class DeviceProfilesTest(unittest.TestCase):
    def setUp(self):
        self.tmp = TempDir()
        self.store = self.tmp.path / "profiles.json"
        self.env = base_env(home=self.tmp.path)
        self.env.update(KIV_CONFIG_PROFILES_FILE=str(self.store), KIV_DISCOVERY_FILE=str(self.tmp.path / "none.json"))
        self.env.pop("KIV_ENDPOINT", None)

    def tearDown(self):
        self.tmp.cleanup()

    def kiv(self, *args, input=None):
        return run_kiv(["devices", "profiles", *args], env=self.env, input=input)

    def create(self, name, device_id=ID_A, *, name_text="m", endpoint="http://127.0.0.1:9", credential=("--device-credential", SECRET), command="create", input=None):
        return self.kiv(command, name, "--device-id", device_id, "--device-name", name_text, "--endpoint", endpoint,
                        *credential, input=input)

    def stored(self):
        return json.loads(self.store.read_text())["profiles"]

    def test_without_a_store_file(self):
        self.assertEqual(assert_ok(self, self.kiv("list")), HEADER + b"(no device profiles)\n")
        self.assertEqual(assert_ok(self, self.kiv("list", "--json")), b"[]\n")
        err = assert_fails(self, self.kiv("get", "n1"))
        self.assertTrue(err.startswith(b"error: failed to open config profile store " + bytes(self.store) + b": "), err)
        self.assertEqual(assert_fails(self, self.kiv("update", "zz", "--device-id", "x", "--device-name", "",
                                                     "--endpoint", "x", "--device-credential", "c")),
                         b'error: unknown configuration profile "zz"\n')
        self.assertEqual(assert_fails(self, self.kiv("delete", "zz")), b'error: unknown configuration profile "zz"\n')
        self.assertFalse(self.store.exists())

    def test_create_get_list_update_delete(self):
        self.assertEqual(assert_ok(self, self.create("n1")), b"")
        shown = json.loads(assert_ok(self, self.kiv("get", "n1", "--json")))
        self.assertEqual(shown, {"config_profile": "n1", "device_id": ID_A, "endpoint": "http://127.0.0.1:9/",
                                 "labels": None, "local": False, "name": "m", "platform": None,
                                 "source": "configured_profile", "status": "configured"})
        self.assertEqual(list(shown), sorted(shown))
        self.assertEqual(self.stored()["n1"]["device_credential"], SECRET)

        assert_ok(self, self.create("n2", ID_B, name_text=""))
        table = assert_ok(self, self.kiv("list"))
        self.assertEqual(table, b"PROFILE  DEVICE ID     NAME  ENDPOINT\n"
                                b"n1       aaaaaaaaaaaa  m     http://127.0.0.1:9/\n"
                                b"n2       bbbbbbbbbbbb        http://127.0.0.1:9/\n")
        self.assertEqual([p["config_profile"] for p in json.loads(assert_ok(self, self.kiv("list", "--json")))],
                         ["n1", "n2"])
        self.assertEqual(assert_ok(self, self.kiv("get", "n2")),
                         b"PROFILE  DEVICE ID     NAME  ENDPOINT\nn2       bbbbbbbbbbbb        http://127.0.0.1:9/\n")
        for out in (table, assert_ok(self, self.kiv("list", "--json")), assert_ok(self, self.kiv("get", "n1"))):
            self.assertNotIn(SECRET.encode(), out)

        assert_ok(self, self.create("n2", ID_B, name_text="renamed", command="update"))
        self.assertEqual(self.stored()["n2"]["device_name"], "renamed")
        self.assertEqual(assert_ok(self, self.kiv("delete", "n1")), b"")
        self.assertEqual(list(self.stored()), ["n2"])

    def test_refusals_leave_the_file_unchanged(self):
        assert_ok(self, self.create("n1"))
        before = self.store.read_bytes()
        cases = [
            (self.create("n1", ID_B), b'error: configuration profile "n1" already exists\n'),
            (self.create("n2"), b'error: canonical Device ID "' + ID_A.encode() +
             b'" is assigned to more than one config profile: n1, n2\n'),
        ]
        for endpoint in ("https://x", "http://h:1/api", "http://h:1?q", "http://h:1?"):
            cases.append((self.create("n3", ID_B, endpoint=endpoint),
                          b"error: paired endpoint must be an http URI with an authority and no path or query: \"" +
                          endpoint.encode() + b"\"\n"))
        for device_id in ("a" * 63, "a" * 65, " " + "c" * 64 + " "):
            cases.append((self.create("n3", device_id), b"error: Device ID must be exactly 64 hexadecimal characters\n"))
        for result, expected in cases:
            with self.subTest(expected=expected):
                self.assertEqual(assert_fails(self, result), expected)
                self.assertNotIn(SECRET.encode(), result.stderr)
        self.assertEqual(self.store.read_bytes(), before)

    def test_credential_from_a_file_or_standard_input(self):
        piped = self.create("n2", ID_B, credential=("--device-credential-file", "-"), input=b"c\n")
        self.assertEqual(assert_ok(self, piped), b"")
        self.assertEqual(self.stored()["n2"]["device_credential"], "c")

        cases = [(b"crlf\r\n", "crlf"), (b"x" * 65536, "x" * 65536)]
        for content, expected in cases:
            with self.subTest(content=content[:8]):
                path = self.tmp.path / "cred"
                path.write_bytes(content)
                assert_ok(self, self.create("n2", ID_B, command="update",
                                            credential=("--device-credential-file", str(path))))
                self.assertEqual(self.stored()["n2"]["device_credential"], expected)

    def test_values_that_cannot_work_or_would_leak_are_refused_naming_the_option(self):
        assert_ok(self, self.create("n1"))
        before = self.store.read_bytes()
        path = self.tmp.path / "cred"
        control = b"error: the credential of %s holds a line break or another control character\n"
        cases = [
            (("--device-credential-file", str(path)), b"two\n\n", control % b"--device-credential-file"),
            (("--device-credential-file", str(path)), b"in\x1bside", control % b"--device-credential-file"),
            (("--device-credential", "tab\tinside"), None, control % b"--device-credential"),
            (("--device-credential", "caf\u00e9"), None,
             b"error: the credential of --device-credential holds a character outside ASCII, which a request header "
             b"cannot carry\n"),
        ]
        for credential, content, expected in cases:
            for command in ("create", "update"):
                with self.subTest(credential=credential[1], content=content, command=command):
                    if content is not None:
                        path.write_bytes(content)
                    name = "n2" if command == "create" else "n1"
                    err = assert_fails(self, self.create(name, ID_B, credential=credential, command=command))
                    self.assertEqual(err, expected)
        leaked = self.create("n2", ID_B, endpoint="http://me:hunter2@127.0.0.1:9")
        err = assert_fails(self, leaked)
        self.assertEqual(err, b'error: --endpoint must not hold user information ("user:password@"): `kiv devices '
                              b'profiles list` shows the endpoint; give the credential with --device-credential-file\n')
        self.assertNotIn(b"hunter2", err)
        self.assertEqual(self.store.read_bytes(), before)

    def test_unreadable_credential_files_are_refused_before_the_store(self):
        big = self.tmp.path / "big"
        big.write_bytes(b"c" * 65537)
        err = assert_fails(self, self.create("n1", credential=("--device-credential-file", str(big))))
        self.assertEqual(err, b"error: failed to read credential file " + bytes(big) + b": more than 65536 bytes\n")
        self.assertFalse(self.store.exists())
        self.assertFalse(self.store.with_suffix(".lock").exists())

        err = assert_fails(self, self.create("n1", credential=("--device-credential-file", str(self.tmp.path / "none"))))
        self.assertTrue(err.startswith(b"error: failed to read credential file " + bytes(self.tmp.path / "none") +
                                       b": No such file or directory"), err)
        err = assert_fails(self, self.create("n1", credential=("--device-credential-file", "-"), input=b"\xff\xfe"))
        self.assertEqual(err, b"error: failed to read credential file standard input: the content is not valid UTF-8\n")
        self.assertFalse(self.store.exists())

    def test_exactly_one_credential_form(self):
        neither = assert_fails(self, self.create("n1", credential=()))
        self.assertIn(b"the following required arguments were not provided:", neither)
        self.assertIn(b"--device-credential <DEVICE_CREDENTIAL>|--device-credential-file <PATH>", neither)
        both = assert_fails(self, self.create("n1", credential=("--device-credential", "c", "--device-credential-file", "-")))
        self.assertIn(b"cannot be used with", both)
        self.assertFalse(self.store.exists())

    def test_help_lists_both_credential_forms(self):
        for command in ("create", "update"):
            with self.subTest(command=command):
                out = assert_ok(self, self.kiv(command, "--help"))
                self.assertIn(b"--device-credential <DEVICE_CREDENTIAL>", out)
                self.assertIn(b"Opaque credential saved by `kiv devices pair connect`", out)
                self.assertIn(b"--device-credential-file <PATH>", out)
                self.assertIn(b"Read the Device credential from this file, or from standard input with -", out)

    def test_a_saved_profile_without_its_daemon_is_listed_offline(self):
        assert_ok(self, self.create("n1"))
        out = assert_ok(self, run_kiv(["devices", "list"], env=self.env))
        self.assertEqual(out, b"DEVICE ID     NAME  PLATFORM  LOCAL  STATUS   PROFILE\n"
                              b"aaaaaaaaaaaa  m     -         false  offline  n1\n")

    def test_the_profile_commands_open_no_network_module(self):
        env = dict(self.env, LD_DEBUG="files")
        for args in (["create", "n1", "--device-id", ID_A, "--device-name", "m", "--endpoint", "http://127.0.0.1:9",
                      "--device-credential", "c"], ["list"], ["get", "n1", "--json"], ["delete", "n1"]):
            with self.subTest(args=args[0]):
                result = subprocess.run([kiv_bin(), "devices", "profiles", *args], capture_output=True, text=True,
                                        timeout=60, env=env)
                self.assertEqual(result.returncode, 0, result.stderr[-2000:])
                self.assertIn("file=", result.stderr)
                self.assertNotIn("libgrpc++.so", result.stderr)  # comes only with the network module



class FifoInPlaceOfAFileTest(unittest.TestCase):
    """A FIFO where the client reads a whole file, with no writer at its
    other end, is refused at once in the daemon's words for a FIFO store;
    it never holds the command (the run's time-out fails the test without
    the mend). A listening Unix socket there is refused in the same words,
    not as "No such device or address"."""

    def test_a_fifo_or_socket_as_the_discovery_descriptor_or_profile_store_is_refused_at_once(self):
        tmp = TempDir()
        self.addCleanup(tmp.cleanup)
        fifo = tmp.path / "fifo"
        os.mkfifo(fifo)
        listening = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(listening.close)
        listening.bind(str(tmp.path / "socket"))
        listening.listen()
        env = base_env(home=tmp.path)
        env.pop("KIV_ENDPOINT", None)
        env.update(KIV_CONFIG_PROFILES_FILE=str(tmp.path / "profiles.json"), KIV_DISCOVERY_FILE=str(tmp.path / "none"))
        for special in (fifo, tmp.path / "socket"):
            descriptor = "failed to read daemon descriptor %s: it is not a regular file" % special
            store = "failed to open config profile store %s: it is not a regular file" % special
            rows = [
                ("KIV_DISCOVERY_FILE", ["--device", "NAME", "invoke", "display.list"], 1, descriptor),
                # The saved profiles are still listed.
                ("KIV_DISCOVERY_FILE", ["devices", "list"], 0, "warning: local KIV daemon is unavailable: " + descriptor),
                ("KIV_CONFIG_PROFILES_FILE", ["devices", "profiles", "get", "n1"], 1, store),
                ("KIV_CONFIG_PROFILES_FILE", ["--device", "NAME", "invoke", "display.list"], 1, store),
            ]
            for variable, args, code, text in rows:
                with self.subTest(special=special.name, variable=variable, args=args):
                    # In a folder of its own: `invoke` opens its trace store before the selection fails.
                    done = run_kiv(args, env=dict(env, **{variable: str(special)}), cwd=tmp.path, timeout=120)
                    self.assertEqual(done.returncode, code, done.stderr)
                    self.assertIn(text.encode(), done.stderr)

if __name__ == "__main__":
    unittest.main()
