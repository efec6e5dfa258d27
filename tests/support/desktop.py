#!/usr/bin/python3
"""A private X desktop: Xvfb on a free display, optionally with openbox,
xcompmgr, a sample window, an X authority cookie, a D-Bus session bus and a
sample media player on it.

As a fixture:

    with Desktop(sample_window=True) as desktop:
        subprocess.run(["xdotool", "getactivewindow"], env=desktop.env())

From the command line (starts the desktop, runs CMD with DISPLAY set, and
XAUTHORITY and DBUS_SESSION_BUS_ADDRESS when asked for, stops the desktop
and exits with CMD's exit code, 128+N when CMD died of signal N):

    desktop.py run [--sample-window] [--sample-player] [--session-bus] [--auth]
                   [--no-wm] [--no-compositor] -- CMD ARGS...
"""

import argparse
import atexit
import ctypes
import os
import re
import secrets
import select
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import private_user_cache  # noqa: F401 (the tests' programs cache in a folder of their own)

SAMPLE_WINDOW_TITLE = "KIV sample window"
SAMPLE_PLAYER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_mpris_player.py")

_POLL_INTERVAL = 0.02
_STOP_GRACE = 5.0
_PR_SET_PDEATHSIG = 1


def server_sockets(server):
    """The sockets the X server process `server` holds (its listeners and
    its clients)."""
    found = set()
    folder = f"/proc/{server.pid}/fd"
    for name in os.listdir(folder):
        try:
            target = os.readlink(os.path.join(folder, name))
        except OSError:
            continue
        if target.startswith("socket:"):
            found.add(target)
    return found


def wait_until_connected(server, known, proc, limit):
    """Waits until the server holds a socket that is not in `known` (it has
    accepted a new client: the command `proc` is talking to it), until
    `proc` has ended, or `limit` seconds at most."""
    deadline = time.monotonic() + limit
    while proc.poll() is None and time.monotonic() < deadline and not server_sockets(server) - known:
        time.sleep(0.0005)


class DesktopError(RuntimeError):
    pass


def _only_vanished_windows(stderr):
    """Whether every X error xwininfo reported is one of a window that has
    gone: BadWindow (3) or BadDrawable (9), as xcb ("X Error: 3: Bad
    Window") or Xlib ("X Error of failed request:  BadWindow") names them."""
    errors = re.findall(r"^X Error(?: of failed request)?:\s+(\w+)", stderr, re.M)
    return bool(errors) and all(error in ("3", "9", "BadWindow", "BadDrawable") for error in errors)


def _die_with_parent():
    # Children get SIGTERM if the process that started them dies without
    # stopping the desktop (a crashed or killed test run).
    try:
        ctypes.CDLL(None, use_errno=True).prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)
    except (OSError, AttributeError):
        pass


class Desktop:
    def __init__(self, window_manager=True, compositor=True, sample_window=False,
                 screen="1280x800x24", extra_args=(), timeout=30.0, auth=False,
                 session_bus=False, sample_player=False):
        self.window_manager = window_manager
        self.compositor = compositor
        self.sample_window = sample_window
        # A server that admits only clients with its cookie (XAUTHORITY).
        self.auth = auth
        self.session_bus = session_bus or sample_player
        self.sample_player = sample_player
        self.xauthority = None
        self.bus_address = None
        self.screen = screen
        self.extra_args = list(extra_args)
        self.timeout = timeout
        self.display = None
        self.sample_window_id = None
        self._children = []  # (name, Popen), in start order
        self._essential = set()  # names of the processes the desktop needs
        self._state_dir = None

    # -- lifecycle -------------------------------------------------------

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        return False

    def start(self):
        if self._state_dir is not None:
            raise DesktopError("desktop already started")
        self._state_dir = tempfile.mkdtemp(prefix="kiv-desktop-")
        atexit.register(self.stop)
        try:
            self._start_server()
            if self.window_manager:
                self._start_window_manager()
            if self.compositor:
                self._start_compositor()
            if self.sample_window:
                self._start_sample_window()
            if self.session_bus:
                self._start_session_bus()
            if self.sample_player:
                self._start_sample_player()
        except BaseException:
            self.stop()
            raise
        return self

    def stop(self):
        """Stops every process this desktop started, newest first, and removes
        its state directory. Safe to call more than once."""
        atexit.unregister(self.stop)
        while self._children:
            _, proc = self._children.pop()
            _stop_group(proc)
        self._essential.clear()
        if self._state_dir is not None:
            shutil.rmtree(self._state_dir, ignore_errors=True)
            self._state_dir = None

    # -- use -------------------------------------------------------------

    def env(self, base=None):
        """A copy of `base` (default os.environ) that points at this desktop."""
        env = dict(os.environ if base is None else base)
        env["DISPLAY"] = self.display
        env.pop("WAYLAND_DISPLAY", None)
        if self.xauthority is not None:
            env["XAUTHORITY"] = self.xauthority
        if self.bus_address is not None:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        return env

    def server_process(self):
        """The Xvfb process (a Popen)."""
        return next(proc for name, proc in self._children if name == "xvfb")

    def run(self, args, **kwargs):
        """subprocess.run with this desktop's environment."""
        kwargs.setdefault("env", self.env())
        kwargs.setdefault("timeout", self.timeout)
        return subprocess.run(args, **kwargs)

    def window_tree(self):
        """`xwininfo -root -tree`'s text. A window destroyed while xwininfo
        walks the tree makes it fail (X errors BadWindow, BadDrawable); the
        walk is then made again. Any other failure is raised at once, with
        what xwininfo said."""
        for attempt in range(1, 51):
            done = self.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True)
            if done.returncode == 0:
                return done.stdout
            if not _only_vanished_windows(done.stderr):
                break
        raise DesktopError(f"xwininfo -root -tree on {self.display} exited with {done.returncode} "
                           f"(attempt {attempt}): {done.stderr.strip()}")

    def spawn(self, name, args, env=None, stdout=None):
        """Starts a long-running client under `name` (its log is name.log); it
        is stopped with the desktop."""
        log = open(os.path.join(self._state_dir, name + ".log"), "ab")
        try:
            proc = subprocess.Popen(
                args, env=env or self.env(), stdin=subprocess.DEVNULL,
                stdout=stdout if stdout is not None else log, stderr=log,
                start_new_session=True, preexec_fn=_die_with_parent)
        finally:
            log.close()
        self._children.append((name, proc))
        return proc

    def wait_for_window(self, title, timeout=None):
        """Waits until a window with this title is viewable (and, under a
        window manager, managed); returns its id."""
        deadline = time.monotonic() + (timeout or self.timeout)
        while True:
            info = self.run(["xwininfo", "-name", title], capture_output=True, text=True)
            match = re.search(r"Window id: (0x[0-9a-fA-F]+)", info.stdout)
            if match and "Map State: IsViewable" in info.stdout:
                window = int(match.group(1), 16)
                if not self.window_manager or window in self._client_list():
                    return window
            self._check_children()
            if time.monotonic() > deadline:
                raise DesktopError(f'window "{title}" did not appear on {self.display}'
                                   + self._logs())
            time.sleep(_POLL_INTERVAL)

    # -- start steps -----------------------------------------------------

    def _start_server(self):
        auth_args = []
        if self.auth:
            self.xauthority = os.path.join(self._state_dir, "Xauthority")
            _write_xauthority(self.xauthority, secrets.token_bytes(16))
            auth_args = ["-auth", self.xauthority]
        read_fd, write_fd = os.pipe()
        try:
            log = open(os.path.join(self._state_dir, "xvfb.log"), "ab")
            try:
                proc = subprocess.Popen(
                    ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", self.screen,
                     "-nolisten", "tcp", "-noreset", *auth_args, *self.extra_args],
                    stdin=subprocess.DEVNULL, stdout=log, stderr=log, pass_fds=(write_fd,),
                    start_new_session=True, preexec_fn=_die_with_parent)
            finally:
                log.close()
            self._children.append(("xvfb", proc))
            self._essential.add("xvfb")
            os.close(write_fd)
            write_fd = None
            number = self._read_display_number(read_fd)
        finally:
            os.close(read_fd)
            if write_fd is not None:
                os.close(write_fd)
        self.display = f":{number}"
        self._poll(lambda: self.run(["xdpyinfo"], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL).returncode == 0,
                   "the X server did not answer")

    def _read_display_number(self, fd):
        deadline = time.monotonic() + self.timeout
        data = b""
        while not data.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise DesktopError("Xvfb did not report a display number" + self._logs())
            ready, _, _ = select.select([fd], [], [], remaining)
            if ready:
                chunk = os.read(fd, 64)
                if not chunk:
                    raise DesktopError("Xvfb exited before reporting a display" + self._logs())
                data += chunk
        return int(data.strip())

    def _start_window_manager(self):
        env = self.env()
        # Keep openbox away from the user's configuration and cache.
        for name in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"):
            path = os.path.join(self._state_dir, name.lower())
            os.makedirs(path, exist_ok=True)
            env[name] = path
        # openbox names its check window on the root before it handles map
        # requests, and a window mapped in between stays unmapped and
        # unmanaged; it runs its start-up command once it is ready.
        started = os.path.join(self._state_dir, "openbox.started")
        self.spawn("openbox", ["openbox", "--sm-disable", "--startup", "touch " + shlex.quote(started)],
                   env=env)
        self._essential.add("openbox")
        self._poll(lambda: os.path.exists(started), "openbox did not take over the screen")

    def _start_compositor(self):
        self.spawn("xcompmgr", ["xcompmgr"])
        self._essential.add("xcompmgr")
        # xcompmgr names the window that holds its compositing-manager selection.
        self._poll(lambda: self.run(["xwininfo", "-name", "xcompmgr"], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL).returncode == 0,
                   "xcompmgr did not start compositing")

    def _start_sample_window(self):
        # No buttons: a click into the window must not close it.
        self.spawn("xmessage", ["xmessage", "-title", SAMPLE_WINDOW_TITLE, "-buttons", "",
                                "-geometry", "400x200+100+100",
                                "A sample window for kiv on a private desktop."])
        self._essential.add("xmessage")
        self.sample_window_id = self.wait_for_window(SAMPLE_WINDOW_TITLE)

    def _start_session_bus(self):
        log = open(os.path.join(self._state_dir, "dbus-daemon.log"), "ab")
        try:
            proc = subprocess.Popen(
                ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=log,
                start_new_session=True, preexec_fn=_die_with_parent)
        finally:
            log.close()
        self._children.append(("dbus-daemon", proc))
        self._essential.add("dbus-daemon")
        address = proc.stdout.readline().decode().strip()
        proc.stdout.close()
        if not address:
            raise DesktopError("dbus-daemon did not report its address" + self._logs())
        self.bus_address = address

    def _start_sample_player(self):
        # It prints "ready" once it owns its name on the bus.
        proc = self.spawn("player", ["/usr/bin/python3", SAMPLE_PLAYER, "--sample"], stdout=subprocess.PIPE)
        self._essential.add("player")
        line = proc.stdout.readline().decode().strip()
        proc.stdout.close()
        if line != "ready":
            raise DesktopError("the sample player did not start" + self._logs())

    # -- helpers ---------------------------------------------------------


    def _root_property(self, name):
        return self.run(["xprop", "-root", name], capture_output=True, text=True).stdout

    def _client_list(self):
        return {int(w, 16) for w in re.findall(r"0x[0-9a-fA-F]+",
                                               self._root_property("_NET_CLIENT_LIST"))}

    def _poll(self, ready, failure):
        deadline = time.monotonic() + self.timeout
        while not ready():
            self._check_children()
            if time.monotonic() > deadline:
                raise DesktopError(f"{failure} on {self.display}" + self._logs())
            time.sleep(_POLL_INTERVAL)

    def _check_children(self):
        for name, proc in self._children:
            if name in self._essential and proc.poll() is not None:
                raise DesktopError(f"{name} exited with status {proc.returncode}" + self._logs())

    def _logs(self):
        text = ""
        for entry in sorted(os.listdir(self._state_dir)):
            if entry.endswith(".log"):
                with open(os.path.join(self._state_dir, entry), "rb") as log:
                    tail = log.read()[-2000:].decode(errors="replace").strip()
                if tail:
                    text += f"\n--- {entry}\n{tail}"
        return text


def _write_xauthority(path, cookie):
    """An X authority file (mode 0600) with one MIT-MAGIC-COOKIE-1 entry for
    any host and any display: the server reads it with -auth, clients find
    it through XAUTHORITY."""
    def counted(data):
        return len(data).to_bytes(2, "big") + data
    wild = 0xFFFF
    entry = (wild.to_bytes(2, "big") + counted(b"") + counted(b"") + counted(b"MIT-MAGIC-COOKIE-1")
             + counted(cookie))
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(fd, "wb") as file:
        file.write(entry)


def _stop_group(proc):
    # The group id is the child's pid; it is only signalled while the child is
    # not yet reaped, so the id cannot belong to an unrelated process.
    if proc.returncode is None:
        _signal_group(proc.pid, signal.SIGTERM)
        try:
            proc.wait(timeout=_STOP_GRACE)
        except subprocess.TimeoutExpired:
            _signal_group(proc.pid, signal.SIGKILL)
            proc.wait()


def _signal_group(pgid, signum):
    try:
        os.killpg(pgid, signum)
    except ProcessLookupError:
        pass


# -- command line --------------------------------------------------------

def _run_command(options):
    command = options.command
    if command and command[0] == "--":
        command = command[1:]
    if not command:
        print("desktop.py: run needs a command after --", file=sys.stderr)
        return 2
    try:
        desktop = Desktop(window_manager=not options.no_wm, compositor=not options.no_compositor,
                          sample_window=options.sample_window, screen=options.screen, auth=options.auth,
                          session_bus=options.session_bus, sample_player=options.sample_player).start()
    except DesktopError as error:
        print(f"desktop.py: {error}", file=sys.stderr)
        return 125
    except KeyboardInterrupt:
        return 128 + signal.SIGINT
    try:
        try:
            child = subprocess.Popen(command, env=desktop.env())
        except FileNotFoundError:
            print(f"desktop.py: {command[0]}: command not found", file=sys.stderr)
            return 127
        except PermissionError:
            print(f"desktop.py: {command[0]}: permission denied", file=sys.stderr)
            return 126
        # The terminal delivers SIGINT and SIGQUIT to the command too; the
        # command decides. Termination requests are passed on.
        def forward(signum, _frame):
            child.send_signal(signum)
        for signum in (signal.SIGINT, signal.SIGQUIT):
            signal.signal(signum, lambda *_: None)
        for signum in (signal.SIGTERM, signal.SIGHUP):
            signal.signal(signum, forward)
        returncode = child.wait()
        for signum in (signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(signum, signal.SIG_DFL if signum != signal.SIGINT
                          else signal.default_int_handler)
    finally:
        desktop.stop()
    return 128 - returncode if returncode < 0 else returncode


def main(argv):
    parser = argparse.ArgumentParser(prog="desktop.py", description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="mode", required=True)
    run = commands.add_parser("run", help="run a command on a private desktop")
    run.add_argument("--sample-window", action="store_true", help="open a sample window")
    run.add_argument("--sample-player", action="store_true",
                     help="start a session bus with a sample media player on it")
    run.add_argument("--session-bus", action="store_true", help="start a D-Bus session bus")
    run.add_argument("--auth", action="store_true", help="admit only clients with the X authority cookie")
    run.add_argument("--no-wm", action="store_true", help="start no window manager")
    run.add_argument("--no-compositor", action="store_true", help="start no compositor")
    run.add_argument("--screen", default="1280x800x24", help="WIDTHxHEIGHTxDEPTH")
    run.add_argument("command", nargs=argparse.REMAINDER, help="-- CMD ARGS...")
    options = parser.parse_args(argv)
    return _run_command(options)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
