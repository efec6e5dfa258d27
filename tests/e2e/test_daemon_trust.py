"""What the daemon trusts on a machine shared with other users: the folders
and files that hold its secrets and identity (the pairing store's folder
and file, the store root's `control`) are refused when another user could
have written them; the runtime folder is used only when it is private; the
parent sockets of killed daemons are removed at the next start. Witnesses:
a second Unix user made with useradd, the files themselves, and the
daemon's own readiness lines and diagnostics."""

import json
import os
import shutil
import signal
import stat
import subprocess
import unittest
from pathlib import Path

from kivtest import TempDir, base_env, kiv_bin, run_kiv


def mode(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


def owner_text(uid):
    import pwd
    return "%s (%d)" % (pwd.getpwuid(uid).pw_name, uid)


def foreign(uid):
    """The refusal's words for a file of user `uid`."""
    return "belongs to user %s, not to %s, the user kiv runs as" % (owner_text(uid), owner_text(os.geteuid()))


class Serving:
    """A `kiv` daemon that printed its readiness lines."""

    def __init__(self, args, env, cwd=None, lines=2):
        self.process = subprocess.Popen([kiv_bin(), *args], env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.lines = [self.process.stdout.readline().decode().rstrip("\n") for _ in range(lines)]
        if not all(self.lines):
            self.process.kill()
            raise AssertionError("daemon ended: %r" % (self.process.communicate(timeout=60),))
        self.parent = Path(self.lines[-1][len("kiv serve: unix://"):])

    def stop(self, signum=signal.SIGINT):
        self.process.send_signal(signum)
        out, err = self.process.communicate(timeout=120)
        return self.process.returncode, err.decode()


class Sandbox(unittest.TestCase):
    def setUp(self):
        self.tmp = TempDir()
        self.addCleanup(self.tmp.cleanup)
        self.t = self.tmp.path
        (self.t / "run").mkdir(mode=0o700)
        self.env = base_env()
        for name in ("KIV_ENDPOINT", "KIV_CONTEXT", "TMPDIR"):
            self.env.pop(name, None)
        self.env.update(XDG_RUNTIME_DIR=str(self.t / "run"), KIV_DISCOVERY_FILE=str(self.t / "state" / "api-server.json"),
                        KIV_CONFIG_PROFILES_FILE=str(self.t / "profiles.json"))

    def serve_args(self, name):
        return ["serve", "--listen", "unix://%s" % (self.t / ("%s.sock" % name)), "--no-discovery",
                "--store-root", str(self.t / "own-store")]


class OtherUser(Sandbox):
    """A second Unix user and a sticky folder both users can write."""

    def setUp(self):
        super().setUp()
        from second_user import SecondUser
        self.other = SecondUser()
        self.addCleanup(self.other.close)
        os.chmod(self.t, 0o755)
        self.shared = self.t / "shared"
        self.shared.mkdir()
        os.chmod(self.shared, 0o1777)

    def as_other(self, script):
        subprocess.run(self.other.command(["sh", "-c", script]), check=True, capture_output=True)

    def plant(self, path, text=None, mode_bits=0o777):
        """A folder (or, with `text`, a file) of the other user at `path`."""
        if text is None:
            path.mkdir()
        else:
            path.write_text(text)
        os.chmod(path, mode_bits)
        os.chown(path, self.other.uid, self.other.gid)


@unittest.skipUnless(os.geteuid() == 0, "needs root to create a second Unix user")
class PlantedState(OtherUser):
    """Another user prepares folders in a place both users can write, before
    the owner starts the daemon there."""

    def test_a_planted_pairing_store_is_refused_and_its_credential_never_used(self):
        # The other user pairs a Device of theirs in the store the help's example names.
        digest = "ab" * 32
        store = {"version": 1, "revision": 1, "tokens": [],
                 "devices": [{"pair_id": "intruder", "label": "", "enabled": True,
                              "device_credentials": [{"credential_sha256": digest, "state": "active"}]}]}
        self.plant(self.shared / ".kiv")
        self.plant(self.shared / ".kiv" / "pairings.json", json.dumps(store), 0o666)
        serve = ["api-server", "serve", "--remote-listen", "127.0.0.1", "--port", "0", "--pairing-store",
                 ".kiv/pairings.json", "--store-root", str(self.t / "own-store")]

        def refusal():
            result = run_kiv(serve, cwd=self.shared, env=self.env)
            self.assertEqual((result.returncode, result.stdout), (1, b""))
            return result.stderr.decode()

        store_path, folder = self.shared / ".kiv" / "pairings.json", self.shared / ".kiv"
        self.assertEqual(refusal(), "error: failed to open pairing store: refusing pairing store %s: its folder %s %s\n"
                         % (store_path, folder, foreign(self.other.uid)))
        self.assertEqual(sorted(os.listdir(self.shared / ".kiv")), ["pairings.json"])
        self.assertEqual(mode(self.shared / ".kiv"), 0o777)

        # The folder made the owner's: the file the other user put there is still theirs.
        os.chown(self.shared / ".kiv", 0, 0)
        self.assertEqual(refusal(), "error: failed to open pairing store: refusing pairing store %s: it %s\n"
                         % (store_path, foreign(self.other.uid)))
        self.assertEqual(mode(self.shared / ".kiv"), 0o700)
        os.chown(self.shared / ".kiv" / "pairings.json", 0, 0)
        self.assertEqual(refusal(), "error: failed to open pairing store: refusing pairing store %s: it is readable and "
                                    "writable by group and others (mode 0666); run chmod go-rw %s\n"
                         % (store_path, store_path))

    def test_a_planted_socket_folder_is_refused(self):
        # The help's example, run where the other user planted `.kiv` first.
        self.plant(self.shared / ".kiv")
        serve = ["api-server", "serve", "--unix-socket", ".kiv/kiv.sock", "--store-root", str(self.t / "own-store")]

        def refusal():
            result = run_kiv(serve, cwd=self.shared, env=self.env)
            self.assertEqual((result.returncode, result.stdout), (1, b""))
            self.assertEqual(os.listdir(self.shared / ".kiv"), [])
            return result.stderr.decode()

        folder = self.shared / ".kiv"
        socket_path = folder / "kiv.sock"
        self.assertEqual(refusal(), "error: refusing API Unix socket %s: its folder %s %s\n"
                         % (socket_path, folder, foreign(self.other.uid)))
        os.chown(folder, 0, 0)
        self.assertEqual(refusal(), "error: refusing API Unix socket %s: its folder %s is writable by group and others "
                                    "(mode 0777); run chmod go-w %s\n" % (socket_path, folder, folder))
        os.chmod(folder, 0o700)
        daemon = Serving(serve, self.env, cwd=self.shared)
        self.assertEqual(daemon.lines[0], "kiv serve: unix://%s" % socket_path)
        self.assertTrue(stat.S_ISSOCK(os.lstat(self.shared / ".kiv" / "kiv.sock").st_mode))
        code, err = daemon.stop()
        self.assertEqual(code, 0, err)

    def test_a_planted_control_folder_is_refused(self):
        # The other user's store root, and their control folder in a sticky store root of the owner's.
        theirs = self.shared / "store"
        self.plant(theirs)
        self.plant(theirs / "control")
        planted_id = "f" * 64 + "\n"
        self.plant(theirs / "control" / "device-id", planted_id, 0o666)
        sticky = self.shared / "own-store"
        sticky.mkdir()
        os.chmod(sticky, 0o1777)
        self.plant(sticky / "control")
        self.plant(sticky / "control" / "device-id", planted_id, 0o666)
        for root, refusal in ((theirs, "the folder above it %s %s" % (theirs, foreign(self.other.uid))),
                              (sticky, "it %s" % foreign(self.other.uid))):
            with self.subTest(root=root):
                result = run_kiv(["serve", "--listen", "unix://%s" % (self.t / "k.sock"), "--no-discovery",
                                  "--store-root", str(root)], env=self.env)
                self.assertEqual((result.returncode, result.stdout), (1, b""))
                self.assertEqual(result.stderr.decode(), "error: refusing control-plane directory %s: %s\n"
                                 % (root / "control", refusal))
                self.assertEqual((root / "control" / "device-id").read_text(), planted_id)
                self.assertFalse((self.t / "k.sock").exists())

        # A control folder that is a link to the other user's folder is not followed.
        own = self.t / "own-root"
        own.mkdir()
        self.plant(self.shared / "chosen")
        (own / "control").symlink_to(self.shared / "chosen")
        result = run_kiv(["serve", "--listen", "unix://%s" % (self.t / "k.sock"), "--no-discovery", "--store-root",
                          str(own)], env=self.env)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(), "error: refusing control-plane directory %s: it is a symbolic link\n"
                         % (own / "control"))
        self.assertEqual(os.listdir(self.shared / "chosen"), [])

    def test_another_users_link_above_the_control_folder_or_pairing_store_is_named_a_link(self):
        # In the sticky folder, the other user's link to a folder of the owner's.
        mine = self.t / "mine"
        (mine / "kiv").mkdir(parents=True, mode=0o700)
        link = self.shared / "link"
        self.as_other("ln -s %s %s" % (mine, link))
        refused_at = "the folder above it %s is a symbolic link that %s" % (link, foreign(self.other.uid))
        store = link / "kiv" / "pairings.json"
        rows = (
            (["serve", "--listen", "unix://%s" % (self.t / "k.sock"), "--no-discovery", "--store-root",
              str(link / "store")],
             "error: refusing control-plane directory %s: %s\n" % (link / "store" / "control", refused_at)),
            (["api-server", "serve", "--remote-listen", "127.0.0.1", "--port", "0", "--pairing-store", str(store),
              "--store-root", str(self.t / "own-store")],
             "error: failed to open pairing store: refusing pairing store %s: %s\n" % (store, refused_at)),
        )
        for args, refusal in rows:
            with self.subTest(args=args[:2]):
                result = run_kiv(args, env=self.env)
                self.assertEqual((result.returncode, result.stdout, result.stderr.decode()), (1, b"", refusal))
        self.assertEqual(sorted(os.listdir(mine)), ["kiv"])
        self.assertEqual(os.listdir(mine / "kiv"), [])


@unittest.skipUnless(os.geteuid() == 0, "needs root to create a second Unix user")
class SwappedFolders(OtherUser):
    """In a folder others may write (root's, mode 0777, not sticky), another
    user renames the owner's folder away and puts a link to another folder
    of the owner's in its place: the daemon must not use what the link
    leads to, whether the swap came before the check or never happens."""

    def test_a_folder_above_the_store_root_or_pairing_store_that_others_may_write_is_refused(self):
        open_folder = self.t / "open"
        open_folder.mkdir()
        os.chmod(open_folder, 0o777)
        # The owner's folders: the one to be swapped, and one the link will lead to.
        for folder in (open_folder / "mine", self.t / "elsewhere"):
            (folder / "kiv").mkdir(parents=True, mode=0o700)
        self.as_other("mv %s %s && ln -s %s %s" % (open_folder / "mine", open_folder / "gone",
                                                          self.t / "elsewhere", open_folder / "mine"))
        refused_at = "the folder above it %s is writable by group and others (mode 0777); run chmod go-w %s" % (
            open_folder, open_folder)
        store_root = open_folder / "mine" / "store"
        store = open_folder / "mine" / "kiv" / "pairings.json"
        rows = (
            (["serve", "--listen", "unix://%s" % (self.t / "k.sock"), "--no-discovery", "--store-root", str(store_root)],
             "error: refusing control-plane directory %s: %s\n" % (store_root / "control", refused_at)),
            (["api-server", "serve", "--remote-listen", "127.0.0.1", "--port", "0", "--pairing-store", str(store),
              "--store-root", str(self.t / "own-store")],
             "error: failed to open pairing store: refusing pairing store %s: %s\n" % (store, refused_at)),
        )
        for args, refusal in rows:
            with self.subTest(args=args[:2]):
                result = run_kiv(args, env=self.env)
                self.assertEqual((result.returncode, result.stdout, result.stderr.decode()), (1, b"", refusal))
        # Nothing was made through the link.
        self.assertEqual(sorted(os.listdir(self.t / "elsewhere")), ["kiv"])
        self.assertEqual(os.listdir(self.t / "elsewhere" / "kiv"), [])

        # In a sticky folder others may write, they cannot rename what is the owner's: it is used.
        own_root = self.shared / "mine"
        daemon = Serving(["serve", "--listen", "unix://%s" % (self.t / "k.sock"), "--no-discovery", "--store-root",
                          str(own_root / "store"), "--pairing-store", str(own_root / "kiv" / "pairings.json")], self.env)
        code, err = daemon.stop()
        self.assertEqual(code, 0, err)
        self.assertEqual(mode(own_root / "store" / "control"), 0o700)
        self.assertEqual(sorted(os.listdir(own_root / "kiv")), ["pairings.lock"])

@unittest.skipUnless(os.geteuid() == 0, "needs root to create a second Unix user")
class OwnSocketPath(OtherUser):
    """A socket path of the owner's choosing, as the default one: a socket
    nobody answers on any more (a killed daemon's) is taken back; one that
    answers, or another user's, stays and is named."""

    def test_a_daemon_at_its_own_socket_path_starts_again_after_a_crash_and_takes_nothing_else(self):
        path = self.t / "run" / "kiv.sock"
        args = ["serve", "--listen", "unix://%s" % path, "--store-root", str(self.t / "own-store")]
        Serving(args, self.env).stop(signal.SIGKILL)
        self.assertTrue(stat.S_ISSOCK(os.lstat(path).st_mode))
        again = Serving(args, self.env)
        self.addCleanup(lambda: again.process.poll() is None and again.stop())
        self.assertEqual(again.lines[0], "kiv serve: unix://%s" % path)

        theirs = self.shared / "k.sock"
        self.as_other("python3 -c 'import socket; socket.socket(socket.AF_UNIX).bind(\"%s\")'" % theirs)
        rows = ((path, "; process %d (kiv) listens on it" % again.process.pid),
                (theirs, "; it %s" % foreign(self.other.uid)))
        for taken, named in rows:
            with self.subTest(path=taken):
                inode = os.lstat(taken).st_ino
                result = run_kiv(["serve", "--listen", "unix://%s" % taken, "--no-discovery", "--store-root",
                                  str(self.t / "other-store")], env=self.env)
                self.assertEqual((result.returncode, result.stdout, result.stderr.decode()),
                                 (1, b"", "error: API Unix socket path already exists: %s%s\n" % (taken, named)))
                self.assertEqual(os.lstat(taken).st_ino, inode)
        code, err = again.stop()
        self.assertEqual(code, 0, err)


@unittest.skipUnless(os.geteuid() == 0, "needs root to create a second Unix user")
class ProviderPrograms(OtherUser):
    """The program a Runner provider manifest names, against another user who
    can create, repoint or replace it: refused when the manifest is read,
    and again at the start of every Runner once the way to it has opened.
    Witness: a file the other user's script would write."""

    def setUp(self):
        super().setUp()
        self.witness = self.t / "witness"
        self.theirs = self.t / "their-script"
        self.theirs.write_text("#!/bin/sh\necho ran > %s\n" % self.witness)
        os.chmod(self.theirs, 0o755)
        os.chown(self.theirs, self.other.uid, self.other.gid)

    def manifest(self, executable, environment=None):
        path = self.t / "m.json"
        config = {"executable": str(executable), "environment": environment or {}}
        path.write_text(json.dumps({"runner_class": "team.runner", "runtime": {"type": "executable", "config": config}}))
        return path

    def with_manifest(self, manifest):
        serve = self.serve_args("k")
        return [serve[0], "--runner-provider", str(manifest), *serve[1:]]

    def load_refusal(self, executable, environment=None):
        manifest = self.manifest(executable, environment)
        result = run_kiv(self.with_manifest(manifest), env=self.env)
        self.assertEqual((result.returncode, result.stdout), (1, b""))
        return result.stderr.decode().replace("error: failed to load --runner-provider %s: refusing Runner provider "
                                              "config %s: " % (manifest, manifest), "")

    def create_runner(self):
        """CreateRunner of the manifest's class: None, or the refusal's text."""
        import grpc
        from test_daemon_launch import call
        from kiv.api.daemon.v1 import runner_pb2
        request = runner_pb2.CreateRunnerRequest(runner_class={"runner_class": "team.runner"},
                                                 lifecycle=runner_pb2.RUNNER_LIFECYCLE_EPHEMERAL)
        try:
            call(self.t / "k.sock", "/kiv.api.daemon.v1.RunnerService/CreateRunner", request,
                 runner_pb2.CreateRunnerResponse)
            return None
        except grpc.RpcError as error:
            return error.details()

    def serve(self, executable):
        daemon = Serving(self.with_manifest(self.manifest(executable)), self.env)
        self.addCleanup(lambda: daemon.process.poll() is None and daemon.stop())
        return daemon

    def runner_program(self, folder, name="runner", interpreter="/bin/sh"):
        """kiv-test-runner started by a script of the owner's in `folder`."""
        folder.mkdir(exist_ok=True)
        program = folder / name
        program.write_text("#!%s\nexec %s \"$@\"\n" % (interpreter, os.environ["KIV_TEST_RUNNER"]))
        os.chmod(program, 0o755)
        return program

    def test_a_program_missing_when_the_manifest_is_read_is_refused(self):
        planned = self.shared / "runner"
        self.assertEqual(self.load_refusal(planned), "its executable %s does not exist\n" % planned)
        self.as_other("cp %s %s" % (self.theirs, planned))
        self.assertEqual(self.load_refusal(planned), "its executable %s %s\n" % (planned, foreign_or_root(self.other.uid)))
        self.assertFalse(self.witness.exists())

    def test_another_users_link_is_refused_and_a_link_repointed_later_is_not_followed(self):
        their_link = self.shared / "link"
        self.as_other("ln -s /bin/true %s" % their_link)
        self.assertEqual(self.load_refusal(their_link), "its executable %s is reached through the symbolic link %s, "
                         "which %s\n" % (their_link, their_link, foreign_or_root(self.other.uid)))

        # The owner's link in the owner's folder, to a program that serves.
        folder = self.t / "links"
        folder.mkdir()
        link = folder / "runner"
        link.symlink_to(self.runner_program(self.t / "own"))
        self.serve(link)
        self.assertIsNone(self.create_runner())
        os.chmod(folder, 0o777)
        self.as_other("ln -sfn %s %s" % (self.theirs, link))
        self.assertEqual(self.create_runner(), "Runner operation failed: failed to start Runner: the Runner program %s "
                         "is in the folder %s, which is writable by group and others (mode 0777); run chmod go-w %s"
                         % (link, folder, folder))
        self.assertFalse(self.witness.exists())

    def test_a_script_in_a_folder_others_may_write_is_refused_then_and_later(self):
        team = self.t / "team"
        program = self.runner_program(team)
        os.chmod(team, 0o777)
        self.assertEqual(self.load_refusal(program), "its executable %s is in the folder %s, which is writable by group "
                         "and others (mode 0777); run chmod go-w %s\n" % (program, team, team))

        # Loaded while the folder was closed; opened afterwards and the script replaced.
        os.chmod(team, 0o755)
        self.serve(program)
        self.assertIsNone(self.create_runner(), "an owner's script runs from the file checked")
        os.chmod(team, 0o777)
        self.as_other("cp %s %s/new && mv %s/new %s" % (self.theirs, team, team, program))
        self.assertEqual(self.create_runner(), "Runner operation failed: failed to start Runner: the Runner program %s "
                         "is in the folder %s, which is writable by group and others (mode 0777); run chmod go-w %s"
                         % (program, team, team))
        self.assertFalse(self.witness.exists())

    def test_a_scripts_interpreter_others_may_replace_is_refused_then_and_later(self):
        # The owner's script names an interpreter of the owner's, in a folder that is closed at first.
        team = self.t / "team"
        team.mkdir()
        interpreter = team / "interp"
        shutil.copy("/bin/sh", interpreter)
        program = self.runner_program(self.t / "own", interpreter=interpreter)
        self.serve(program)
        self.assertIsNone(self.create_runner(), "an owner's interpreter runs the owner's script")

        # The folder opened, the other user puts their program in the interpreter's place.
        os.chmod(team, 0o777)
        self.as_other("cp %s %s/new && mv %s/new %s" % (self.theirs, team, team, interpreter))
        opened = "is in the folder %s, which is writable by group and others (mode 0777); run chmod go-w %s" % (team, team)
        self.assertEqual(self.create_runner(), "Runner operation failed: failed to start Runner: the Runner program %s "
                         "names the interpreter %s, which %s" % (program, interpreter, opened))
        self.assertEqual(self.load_refusal(program), "its executable %s names the interpreter %s, which %s\n"
                         % (program, interpreter, opened))
        # Through env, the command it would find on the manifest's PATH is held to the same rule.
        by_name = self.runner_program(self.t / "own", "by-name", "/usr/bin/env interp")
        self.assertEqual(self.load_refusal(by_name, {"PATH": "%s:/usr/bin:/bin" % team}),
                         "its executable %s names the interpreter interp through /usr/bin/env, found on its PATH as "
                         "%s, which %s\n" % (by_name, interpreter, opened))
        self.assertFalse(self.witness.exists())

    def test_no_launcher_on_a_scripts_line_runs_a_name_planted_on_its_path(self):
        # A folder on the Runner's PATH that the other user can write, with their NAME in it.
        team = self.t / "team"
        team.mkdir()
        os.chmod(team, 0o777)
        self.as_other("cp %s %s/planted" % (self.theirs, team))
        own = self.t / "own"
        own.mkdir()
        (own / "env").symlink_to("/usr/bin/env")
        opened = "writable by group and others (mode 0777); run chmod go-w %s" % team
        through_env = ("names the interpreter planted through %%s, found on its PATH as %s/planted, which is in the "
                       "folder %s, which is %s" % (team, team, opened))
        # Any other launcher, and whatever else looks a name up, meets the PATH's own refusal.
        launcher = ("its Runner's PATH, set by its manifest, holds the folder %s, which is %s, or take it out of PATH; "
                    "the launcher %%s it runs looks commands up there" % (team, opened))
        rows = [
            ("//usr/bin/env planted", "its executable %s " + through_env % "//usr/bin/env"),
            ("/usr/bin/../bin/env planted", "its executable %s " + through_env % "/usr/bin/../bin/env"),
            ("%s planted" % (own / "env"), "its executable %s " + through_env % (own / "env")),
            ("/usr/bin/nice planted", launcher % "nice"),
            ("/usr/bin/timeout planted", launcher % "timeout"),
            ("/usr/bin/stdbuf planted", launcher % "stdbuf"),
        ]
        for line, refusal in rows:
            with self.subTest(line=line):
                script = self.runner_program(own, "by-launcher", line)
                expected = refusal % script if "%s" in refusal else refusal
                self.assertEqual(self.load_refusal(script, {"PATH": "%s:/usr/bin:/bin" % team}), expected + "\n")
                self.assertFalse(self.witness.exists())


def foreign_or_root(uid):
    """The refusal's words for a program of user `uid`, which root may own too."""
    import pwd
    me = os.geteuid()
    if me == 0:
        return "belongs to user %s, not to root, the user kiv runs as" % owner_text(uid)
    return "belongs to user %s, neither to %s, the user kiv runs as, nor to root" % (
        owner_text(uid), "%s (%d)" % (pwd.getpwuid(me).pw_name, me))


class RuntimeFolder(Sandbox):
    def test_an_xdg_runtime_dir_others_may_enter_is_not_used_and_v_says_so(self):
        os.chmod(self.t / "run", 0o755)
        (self.t / "tmp").mkdir()
        self.env["TMPDIR"] = str(self.t / "tmp")
        fallback = self.t / "tmp" / ("kiv-%d" % os.geteuid())
        daemon = Serving(["-v", *self.serve_args("k")], self.env)
        self.assertEqual(daemon.parent.parent, fallback)
        self.assertEqual(mode(fallback), 0o700)
        code, err = daemon.stop()
        self.assertEqual(code, 0, err)
        self.assertIn('XDG_RUNTIME_DIR "%s" is not used: its mode is 0755, not 0700; the daemon\'s private sockets go '
                      "to %s\n" % (self.t / "run", fallback), err)

    def test_the_parent_socket_of_a_killed_daemon_is_removed_at_the_next_start(self):
        killed = Serving(self.serve_args("first"), self.env)
        self.assertEqual(killed.parent.parent, self.t / "run")
        killed.stop(signal.SIGKILL)
        self.assertTrue(stat.S_ISSOCK(os.lstat(killed.parent).st_mode))
        daemon = Serving(["-v", *self.serve_args("second")], self.env)
        self.assertFalse(os.path.lexists(killed.parent))
        self.assertTrue(os.path.lexists(daemon.parent))
        code, err = daemon.stop()
        self.assertEqual(code, 0, err)
        self.assertIn("removed the stale parent socket %s\n" % killed.parent, err)


if __name__ == "__main__":
    unittest.main()
