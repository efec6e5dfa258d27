"""Listeners on a free X display number's abstract socket, for tests that
play an X server that misbehaves."""

import os
import random
import socket


def listen_on_free_display():
    """A listening socket bound to a display number no server uses, and the
    display's name (":N")."""
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    for number in random.Random().sample(range(2000, 30000), 200):
        if os.path.exists(f"/tmp/.X11-unix/X{number}"):
            continue
        try:
            sock.bind(f"\0/tmp/.X11-unix/X{number}")
        except OSError:
            continue
        sock.listen(8)
        return sock, f":{number}"
    sock.close()
    raise RuntimeError("no free display number")
