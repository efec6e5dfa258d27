"""A small X client in python3 through ctypes and libX11, for the cases the
command-line witnesses cannot make: many windows at once, windows with an X
border, and a client that grabs the server. Run as a program:

    python3 xlib_client.py windows COUNT [BORDER] [WIDTHxHEIGHT+X+Y]
        maps COUNT top-level windows titled "kiv window N", prints "ready"
        and keeps them until standard input closes;
    python3 xlib_client.py grab SECONDS
        grabs the server, prints "grabbed", holds it for SECONDS, releases.
"""

import ctypes
import ctypes.util
import sys
import time

_x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XDefaultScreen.argtypes = [ctypes.c_void_p]
_x11.XRootWindow.restype = ctypes.c_ulong
_x11.XRootWindow.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x11.XWhitePixel.restype = ctypes.c_ulong
_x11.XWhitePixel.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x11.XBlackPixel.restype = ctypes.c_ulong
_x11.XBlackPixel.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x11.XCreateSimpleWindow.restype = ctypes.c_ulong
_x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
_x11.XStoreName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p]
_x11.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x11.XGrabServer.argtypes = [ctypes.c_void_p]
_x11.XUngrabServer.argtypes = [ctypes.c_void_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]


def _open():
    display = _x11.XOpenDisplay(None)
    if not display:
        sys.exit("cannot open the X display")
    return display


def windows(count, border=0, geometry="120x80+10+10"):
    size, _, place = geometry.partition("+")
    width, height = (int(v) for v in size.split("x"))
    x, y = (int(v) for v in place.split("+"))
    display = _open()
    screen = _x11.XDefaultScreen(display)
    root = _x11.XRootWindow(display, screen)
    created = []
    for index in range(count):
        window = _x11.XCreateSimpleWindow(display, root, x + (index % 40) * 7, y + (index // 40) * 7, width, height,
                                          border, _x11.XBlackPixel(display, screen),
                                          _x11.XWhitePixel(display, screen))
        _x11.XStoreName(display, window, f"kiv window {index}".encode())
        _x11.XMapWindow(display, window)
        created.append(window)
    _x11.XSync(display, 0)
    print("ready " + " ".join(str(w) for w in created), flush=True)
    sys.stdin.read()
    _x11.XCloseDisplay(display)


def grab(seconds):
    display = _open()
    _x11.XGrabServer(display)
    _x11.XSync(display, 0)
    print("grabbed", flush=True)
    time.sleep(seconds)
    _x11.XUngrabServer(display)
    _x11.XSync(display, 0)
    _x11.XCloseDisplay(display)


if __name__ == "__main__":
    if sys.argv[1] == "windows":
        windows(int(sys.argv[2]), int(sys.argv[3]) if len(sys.argv) > 3 else 0,
                sys.argv[4] if len(sys.argv) > 4 else "120x80+10+10")
    elif sys.argv[1] == "grab":
        grab(float(sys.argv[2]))
    else:
        sys.exit(f"unknown request {sys.argv[1]}")
