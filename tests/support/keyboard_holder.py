"""An X client that holds the display's keyboard turn as a kiv process of
another build would: it owns the lock selection with a window of its own
that carries its record (process id and start, process space, host, what it
types for). Run as a program:

    python3 keyboard_holder.py LABEL
        takes the turn, prints "holding WINDOW" and keeps it until standard
        input closes (or the process ends).
"""

import ctypes
import os
import socket
import sys

from xlib_client import _open, _x11

LOCK = b"_KIV_KEYBOARD_LOCK"
PARTY = b"_KIV_KEYBOARD_PARTY"


def pid_space():
    """The process space a kiv process of this host and pid namespace records."""
    with open("/proc/sys/kernel/random/boot_id") as boot:
        boot_id = boot.read().strip()
    return f"_KIV_PID_SPACE {socket.gethostname()} {boot_id} {os.stat('/proc/self/ns/pid').st_ino}"


def start_ticks(pid):
    with open(f"/proc/{pid}/stat") as stat:
        return int(stat.read().rsplit(")", 1)[1].split()[19])


def record(label):
    pid = os.getpid()
    return (f"pid={pid}\nstart={start_ticks(pid)}\nspace={pid_space()}\nhost={socket.gethostname()}\n"
            f"label={label}\n").encode()


def hold(label):
    display = _open()
    screen = _x11.XDefaultScreen(display)
    window = _x11.XCreateSimpleWindow(display, _x11.XRootWindow(display, screen), -1, -1, 1, 1, 0, 0, 0)
    text = record(label)
    data = ctypes.create_string_buffer(text, len(text))
    _x11.XChangeProperty(display, window, _x11.XInternAtom(display, PARTY, 0),
                         _x11.XInternAtom(display, b"UTF8_STRING", 0), 8, 0, data, len(text))
    lock = _x11.XInternAtom(display, LOCK, 0)
    _x11.XSetSelectionOwner(display, lock, window, 0)
    _x11.XSync(display, 0)
    if _x11.XGetSelectionOwner(display, lock) != window:
        sys.exit("could not take the keyboard's turn")
    print(f"holding {window}", flush=True)
    sys.stdin.read()
    _x11.XCloseDisplay(display)


if __name__ == "__main__":
    hold(sys.argv[1])
