#!/usr/bin/python3
"""An independent reader of accessibility trees over AT-SPI (pyatspi), for
the tests: run with the desktop's environment.

    atspi_witness.py count PID MAX_DEPTH MAX_CHILDREN
        prints the number of nodes a walk from the application's focused
        window (else first window) visits within the limits
    atspi_witness.py focused PID PATH
        prints "focused" or "not focused" for the element at PATH ("0.1.2")
    atspi_witness.py extents PID PATH
        prints the element's screen extents as "X Y WIDTH HEIGHT"
"""

import sys

import pyatspi


def application(pid):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            return app
    raise SystemExit(f"no accessible application with process id {pid}")


def root(app):
    windows = [w for w in app if w is not None]
    for window in windows:
        if window.getState().contains(pyatspi.STATE_ACTIVE):
            return window
    for window in windows:
        if window.getState().contains(pyatspi.STATE_SHOWING):
            return window
    return windows[0] if windows else app


def count(node, depth, max_depth, max_children):
    total = 1
    if depth < max_depth:
        children = [c for c in node if c is not None][:max(max_children, 0)]
        for child in children:
            total += count(child, depth + 1, max_depth, max_children)
    return total


def at_path(app, path):
    node = root(app)
    for piece in path.split(".")[1:]:
        node = [c for c in node if c is not None][int(piece)]
    return node


def main(args):
    pid = int(args[1])
    if args[0] == "count":
        print(count(root(application(pid)), 0, int(args[2]), int(args[3])))
    elif args[0] == "focused":
        node = at_path(application(pid), args[2])
        print("focused" if node.getState().contains(pyatspi.STATE_FOCUSED) else "not focused")
    elif args[0] == "extents":
        extents = at_path(application(pid), args[2]).queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        print(extents.x, extents.y, extents.width, extents.height)
    else:
        raise SystemExit(f"unknown request {args[0]}")


if __name__ == "__main__":
    main(sys.argv[1:])
