"""Stops a typist the moment it takes the display's keyboard turn. Run as a
program:

    /usr/bin/python3 stop_on_turn.py PID SIGNAL
        prints "watching" once it hears of every change of the keyboard
        lock's owner; then, as soon as the owner is a window whose typist
        record names process PID, sends it SIGNAL (a name: SIGSTOP, SIGTSTP),
        prints "stopped" once /proc shows it stopped, and ends. Prints
        "gone" instead when PID ends first.
    The caller continues the stopped process itself.
"""

import os
import select
import signal
import sys
import time

from Xlib import X, display, error
from Xlib.ext import xfixes

from turn_stopper import state_of

LOCK = "_KIV_KEYBOARD_LOCK"
PARTY = "_KIV_KEYBOARD_PARTY"


def party_pid(d, window):
    """The process id in the typist record of `window`; None without one."""
    try:
        record = d.create_resource_object("window", window).get_full_property(d.intern_atom(PARTY),
                                                                               X.AnyPropertyType)
    except error.XError:
        return None
    if not record:
        return None
    text = record.value.decode(errors="replace") if isinstance(record.value, bytes) else ""
    for line in text.splitlines():
        if line.startswith("pid="):
            return int(line[4:])
    return None


def main():
    pid, sig = int(sys.argv[1]), getattr(signal, sys.argv[2])
    d = display.Display()
    lock = d.intern_atom(LOCK)
    d.xfixes_query_version()
    d.xfixes_select_selection_input(d.screen().root, lock, xfixes.XFixesSetSelectionOwnerNotifyMask)
    d.sync()
    print("watching", flush=True)
    owner = d.get_selection_owner(lock)
    while owner == X.NONE or party_pid(d, owner.id) != pid:
        if state_of(pid) in (None, "Z", "X"):
            print("gone", flush=True)
            return
        if d.pending_events() or select.select([d.fileno()], [], [], 0.5)[0]:
            event = d.next_event()
            owner = getattr(event, "owner", X.NONE)
    os.kill(pid, sig)
    while state_of(pid) not in ("T", "t", None, "Z"):
        time.sleep(0.001)
    print("stopped", flush=True)


if __name__ == "__main__":
    main()
