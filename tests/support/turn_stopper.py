"""Stops typists at the moments their turns change hands. Run as a program:

    /usr/bin/python3 turn_stopper.py
        prints "watching" once it hears of every change of the keyboard
        lock's owner; then reads lines of standard input:
        "pids P1 P2 ..."   the typists to stop, in turn;
        "next"             waits for the lock's next change of owner, stops
                           the next of those still running with SIGSTOP and
                           prints "stopped PID" once it is stopped (or
                           "none" when none runs any more);
        a closed input ends it.
    The caller continues the stopped process itself.
"""

import os
import select
import signal
import sys
import time

from Xlib import display
from Xlib.ext import xfixes

LOCK = "_KIV_KEYBOARD_LOCK"


def state_of(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def running(pid):
    return state_of(pid) not in (None, "Z", "X")


def main():
    d = display.Display()
    root = d.screen().root
    lock = d.intern_atom(LOCK)
    d.xfixes_query_version()
    d.xfixes_select_selection_input(root, lock, xfixes.XFixesSetSelectionOwnerNotifyMask
                                    | xfixes.XFixesSelectionWindowDestroyNotifyMask
                                    | xfixes.XFixesSelectionClientCloseNotifyMask)
    d.sync()
    print("watching", flush=True)
    pids, turn = [], 0
    for line in sys.stdin:
        words = line.split()
        if words and words[0] == "pids":
            pids = [int(word) for word in words[1:]]
            continue
        # Only a change after this request counts.
        while d.pending_events():
            d.next_event()
        alive = [pid for pid in pids if running(pid)]
        if not alive:
            print("none", flush=True)
            continue
        while any(running(pid) for pid in pids):
            if d.pending_events() or select.select([d.fileno()], [], [], 0.5)[0]:
                d.next_event()
                break
        alive = [pid for pid in pids if running(pid)]
        if not alive:
            print("none", flush=True)
            continue
        target = alive[turn % len(alive)]
        turn += 1
        os.kill(target, signal.SIGSTOP)
        while state_of(target) not in ("T", "t", None, "Z"):
            time.sleep(0.001)
        print(f"stopped {target}", flush=True)


if __name__ == "__main__":
    main()
