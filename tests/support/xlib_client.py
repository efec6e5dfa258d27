"""A small X client in python3 through ctypes and libX11, for the cases the
command-line witnesses cannot make: many windows at once, windows with an X
border, and a client that grabs the server. Run as a program:

    python3 xlib_client.py windows COUNT [BORDER] [WIDTHxHEIGHT+X+Y]
        maps COUNT top-level windows titled "kiv window N", prints "ready"
        and keeps them until standard input closes;
    python3 xlib_client.py grab SECONDS
        grabs the server, prints "grabbed", holds it for SECONDS, releases;
    python3 xlib_client.py clipboard STALLED_TYPE [exit]
        owns the clipboard offering UTF8_STRING, text/html and image/png,
        answers the first two and never answers STALLED_TYPE (with "exit":
        exits when asked for it); prints "owning" and serves until standard
        input closes;
    python3 xlib_client.py presses WIDTHxHEIGHT+X+Y
        maps an override-redirect window there (no window manager moves
        it), prints "ready ID", then "press X Y ROOT_X ROOT_Y BUTTON" for
        each button press it receives, until standard input closes;
    python3 xlib_client.py churn
        maps named top-level windows, each holding a subwindow, and destroys
        them again, as fast as it can; prints "churning" after the first
        round and goes on until standard input closes.
"""

import ctypes
import ctypes.util
import select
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
_x11.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]


class _SelectionRequest(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("owner", ctypes.c_ulong), ("requestor", ctypes.c_ulong),
                ("selection", ctypes.c_ulong), ("target", ctypes.c_ulong), ("property", ctypes.c_ulong),
                ("time", ctypes.c_ulong)]


class _Selection(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("requestor", ctypes.c_ulong), ("selection", ctypes.c_ulong),
                ("target", ctypes.c_ulong), ("property", ctypes.c_ulong), ("time", ctypes.c_ulong)]


class _Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("request", _SelectionRequest), ("selection", _Selection),
                ("pad", ctypes.c_long * 24)]


_x11.XInternAtom.restype = ctypes.c_ulong
_x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x11.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
_x11.XGetSelectionOwner.restype = ctypes.c_ulong
_x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                 ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
_x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_Event)]
_x11.XPending.argtypes = [ctypes.c_void_p]
_x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_Event)]
_x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
_x11.XFlush.argtypes = [ctypes.c_void_p]

_SELECTION_REQUEST = 30
_SELECTION_NOTIFY = 31
_BUTTON_PRESS = 4
_BUTTON_PRESS_MASK = 1 << 2
_CW_OVERRIDE_REDIRECT = 1 << 9


class _SetWindowAttributes(ctypes.Structure):
    _fields_ = [("background_pixmap", ctypes.c_ulong), ("background_pixel", ctypes.c_ulong),
                ("border_pixmap", ctypes.c_ulong), ("border_pixel", ctypes.c_ulong), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("event_mask", ctypes.c_long),
                ("do_not_propagate_mask", ctypes.c_long), ("override_redirect", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("cursor", ctypes.c_ulong)]


class _ButtonEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("root", ctypes.c_ulong),
                ("subwindow", ctypes.c_ulong), ("time", ctypes.c_ulong), ("x", ctypes.c_int), ("y", ctypes.c_int),
                ("x_root", ctypes.c_int), ("y_root", ctypes.c_int), ("state", ctypes.c_uint),
                ("button", ctypes.c_uint), ("same_screen", ctypes.c_int)]


_x11.XChangeWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                         ctypes.POINTER(_SetWindowAttributes)]
_x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]


def _open():
    display = _x11.XOpenDisplay(None)
    if not display:
        sys.exit("cannot open the X display")
    return display


def _geometry(text):
    """"WxH+X+Y" as (width, height, x, y)."""
    size, _, place = text.partition("+")
    width, height = (int(v) for v in size.split("x"))
    x, y = (int(v) for v in place.split("+"))
    return width, height, x, y


def _serve_until_input_ends(display, handle):
    """Hands each event to `handle` until standard input closes or `handle`
    answers True, then closes the display."""
    fd = _x11.XConnectionNumber(display)
    done = False
    while not done:
        readable, _, _ = select.select([fd, sys.stdin], [], [], 1.0)
        if sys.stdin in readable and not sys.stdin.read(1):
            break
        while not done and _x11.XPending(display):
            event = _Event()
            _x11.XNextEvent(display, ctypes.byref(event))
            done = handle(event) is True
    _x11.XCloseDisplay(display)


def windows(count, border=0, geometry="120x80+10+10"):
    width, height, x, y = _geometry(geometry)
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


def clipboard(stalled, exit_when_asked=False):
    display = _open()
    atom = lambda name: _x11.XInternAtom(display, name.encode(), 0)
    screen = _x11.XDefaultScreen(display)
    window = _x11.XCreateSimpleWindow(display, _x11.XRootWindow(display, screen), 0, 0, 1, 1, 0, 0, 0)
    clipboard_atom = atom("CLIPBOARD")
    _x11.XSetSelectionOwner(display, clipboard_atom, window, 0)
    _x11.XSync(display, 0)
    if _x11.XGetSelectionOwner(display, clipboard_atom) != window:
        sys.exit("could not take the clipboard")
    offered = {"UTF8_STRING": b"plain words", "text/html": b"<b>bold words</b>", "image/png": b"\x89PNG"}
    targets = [atom("TARGETS")] + [atom(name) for name in offered]
    names = {atom(name): name for name in offered}

    def answer(event):
        if event.type != _SELECTION_REQUEST:
            return
        request = event.request
        if request.target in names and names[request.target] == stalled:
            return exit_when_asked  # never answered
        reply = _Event()
        reply.selection.type = _SELECTION_NOTIFY
        reply.selection.requestor = request.requestor
        reply.selection.selection = request.selection
        reply.selection.target = request.target
        reply.selection.time = request.time
        reply.selection.property = request.property
        if request.target == atom("TARGETS"):
            data = (ctypes.c_long * len(targets))(*targets)
            _x11.XChangeProperty(display, request.requestor, request.property, atom("ATOM"), 32, 0, data,
                                 len(targets))
        elif request.target in names:
            data = offered[names[request.target]]
            _x11.XChangeProperty(display, request.requestor, request.property, request.target, 8, 0, data,
                                 len(data))
        else:
            reply.selection.property = 0
        _x11.XSendEvent(display, request.requestor, 0, 0, ctypes.byref(reply))
        _x11.XFlush(display)

    print("owning", flush=True)
    _serve_until_input_ends(display, answer)


def presses(geometry):
    width, height, x, y = _geometry(geometry)
    display = _open()
    screen = _x11.XDefaultScreen(display)
    window = _x11.XCreateSimpleWindow(display, _x11.XRootWindow(display, screen), x, y, width, height, 0,
                                      _x11.XBlackPixel(display, screen), _x11.XWhitePixel(display, screen))
    attributes = _SetWindowAttributes()
    attributes.override_redirect = 1
    _x11.XChangeWindowAttributes(display, window, _CW_OVERRIDE_REDIRECT, ctypes.byref(attributes))
    _x11.XSelectInput(display, window, _BUTTON_PRESS_MASK)
    _x11.XStoreName(display, window, b"kiv press witness")
    _x11.XMapWindow(display, window)
    _x11.XSync(display, 0)
    def log(event):
        if event.type == _BUTTON_PRESS:
            press = ctypes.cast(ctypes.byref(event), ctypes.POINTER(_ButtonEvent)).contents
            print(f"press {press.x} {press.y} {press.x_root} {press.y_root} {press.button}", flush=True)

    print(f"ready {window}", flush=True)
    _serve_until_input_ends(display, log)


def churn():
    display = _open()
    screen = _x11.XDefaultScreen(display)
    root = _x11.XRootWindow(display, screen)
    stdin = sys.stdin.fileno()
    round_number = 0
    while not round_number or not select.select([stdin], [], [], 0)[0]:
        made = []
        for index in range(20):
            window = _x11.XCreateSimpleWindow(display, root, index * 5, index * 5, 60, 40, 0, 0, 0)
            _x11.XStoreName(display, window, f"kiv churn {round_number}".encode())
            _x11.XMapWindow(display, _x11.XCreateSimpleWindow(display, window, 0, 0, 10, 10, 0, 0, 0))
            _x11.XMapWindow(display, window)
            made.append(window)
        _x11.XSync(display, 0)
        for window in made:
            _x11.XDestroyWindow(display, window)
        _x11.XSync(display, 0)
        if not round_number:
            print("churning", flush=True)
        round_number += 1
    _x11.XCloseDisplay(display)


if __name__ == "__main__":
    if sys.argv[1] == "windows":
        windows(int(sys.argv[2]), int(sys.argv[3]) if len(sys.argv) > 3 else 0,
                sys.argv[4] if len(sys.argv) > 4 else "120x80+10+10")
    elif sys.argv[1] == "grab":
        grab(float(sys.argv[2]))
    elif sys.argv[1] == "clipboard":
        clipboard(sys.argv[2], len(sys.argv) > 3 and sys.argv[3] == "exit")
    elif sys.argv[1] == "presses":
        presses(sys.argv[2])
    elif sys.argv[1] == "churn":
        churn()
    else:
        sys.exit(f"unknown request {sys.argv[1]}")
