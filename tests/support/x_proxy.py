"""A display that passes every connection on to a real X server and can hold
a client's requests from the first one of a given kind on: a test learns that
the client has reached that step (for example, mapping its first window) and
can stop or grab the server before the client goes on, without guessing how
long the client takes."""

import socket
import struct
import threading

from fake_x_server import listen_on_free_display

MAP_WINDOW = 8


def _shut(*sockets):
    for sock in sockets:
        try:
            sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


class XProxy:
    """Listens on a free display (`display`) and forwards each connection to
    the X display `target` (":N"). The first request with the opcode `hold`
    (None: of any kind) on any connection, and everything after it on that
    connection, is kept back: `held` is set, and the requests go on once
    `release()` is called."""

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
                if self.hold in (None, request[0]) and not self.held.is_set():
                    self.held.set()
                    self._released.wait()
                server.sendall(request)
        except (EOFError, OSError, struct.error):
            pass
        _shut(server, client)
