"""A display that passes every connection on to a real X server and can hold
a client's requests from the first one of a given kind on: a test learns that
the client has reached that step (for example, mapping its first window) and
can stop or grab the server before the client goes on, without guessing how
long the client takes."""

import re
import socket
import struct
import threading

from fake_x_server import listen_on_free_display

MAP_WINDOW = 8
GET_IMAGE = 73
SHM_GET_IMAGE = 4  # MIT-SHM's minor opcode


def _shut(*sockets):
    for sock in sockets:
        try:
            sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


class XProxy:
    """Listens on a free display (`display`) and forwards each connection to
    the X display `target` (":N"). The first request with the opcode `hold`
    (None: of any kind; or the first for which the function `hold`, given
    the request's bytes and byte order "<" or ">", answers true) on any
    connection, and everything after it on that connection, is kept back:
    `held` is set, and the requests go on once `release()` is called."""

    def __init__(self, target, hold=MAP_WINDOW):
        self.target = target
        self.hold = hold
        self.held = threading.Event()
        self._released = threading.Event()
        self._lock = threading.Lock()
        self._sockets = []
        self._closed = False
        self.sock, self.display = listen_on_free_display()
        threading.Thread(target=self._accept, daemon=True).start()

    def _holds(self, request, order):
        if callable(self.hold):
            return self.hold(request, order)
        return self.hold in (None, request[0])

    def release(self):
        self._released.set()

    def close(self):
        with self._lock:
            self._closed = True
            sockets, self._sockets = self._sockets, []
        self._released.set()
        _shut(self.sock, *sockets)
        for sock in [self.sock, *sockets]:
            sock.close()

    def _keep(self, sock):
        with self._lock:
            if self._closed:
                sock.close()
                return False
            self._sockets.append(sock)
            return True

    def _accept(self):
        while True:
            try:
                client, _ = self.sock.accept()
            except OSError:
                return
            server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                server.connect(f"/tmp/.X11-unix/X{self.target.lstrip(':').split('.')[0]}")
            except OSError:
                client.close()
                server.close()
                continue
            if not (self._keep(client) and self._keep(server)):
                return
            threading.Thread(target=self._requests, args=(client, server), daemon=True).start()
            threading.Thread(target=self._copy, args=(server, client), daemon=True).start()

    @staticmethod
    def _copy(source, sink):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                sink.sendall(data)
        except OSError:
            pass
        _shut(sink, source)

    def _requests(self, client, server):
        """Forwards the client's set-up, then its requests one by one."""
        buffer = b""

        def take(count):
            nonlocal buffer
            while len(buffer) < count:
                data = client.recv(65536)
                if not data:
                    raise EOFError
                buffer += data
            piece, buffer = buffer[:count], buffer[count:]
            return piece

        try:
            head = take(12)
            order = "<" if head[0:1] == b"l" else ">"
            name_length, data_length = struct.unpack(order + "HH", head[6:10])
            server.sendall(head + take(name_length + (-name_length % 4) + data_length + (-data_length % 4)))
            while True:
                request = take(4)
                (length,) = struct.unpack(order + "H", request[2:4])
                if length == 0:  # a big request: the length follows
                    extended = take(4)
                    (length,) = struct.unpack(order + "I", extended)
                    request += extended
                request += take(length * 4 - len(request))
                if not self.held.is_set() and self._holds(request, order):
                    self.held.set()
                    self._released.wait()
                server.sendall(request)
        except (EOFError, OSError, struct.error):
            pass
        _shut(server, client)


class RootCaptures:
    """A `hold` function for XProxy that counts the captures of the whole
    root window (GetImage and MIT-SHM GetImage requests of the root, in one
    piece or in strips whose rows add up to the screen's height) and holds
    the first request of capture number `hold_at`. `shm_opcode` is MIT-SHM's
    major opcode on the server (None: not offered)."""

    def __init__(self, root, height, shm_opcode, hold_at):
        self.root = root
        self.height = height
        self.shm_opcode = shm_opcode
        self.hold_at = hold_at
        self._rows = 0
        self._lock = threading.Lock()

    def begun(self):
        """How many captures have begun."""
        with self._lock:
            return self._rows // self.height + (1 if self._rows % self.height else 0)

    def __call__(self, request, order):
        is_capture = request[0] == GET_IMAGE or (request[0] == self.shm_opcode and request[1] == SHM_GET_IMAGE)
        if not is_capture or len(request) < 16:
            return False
        drawable, height = struct.unpack(order + "I", request[4:8])[0], struct.unpack(order + "H", request[14:16])[0]
        if drawable != self.root:
            return False
        with self._lock:
            first_of = self._rows // self.height + 1 if self._rows % self.height == 0 else None
            self._rows += height
        return first_of == self.hold_at


def shm_major_opcode(desktop):
    """MIT-SHM's major opcode on the desktop's server, None without it."""
    info = desktop.run(["xdpyinfo", "-queryExtensions"], capture_output=True, text=True, check=True).stdout
    match = re.search(r"^\s*MIT-SHM\s+\(opcode: (\d+)", info, re.M)
    return int(match.group(1)) if match else None
