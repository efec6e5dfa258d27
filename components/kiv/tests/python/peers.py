"""Independent peers for the API client tests: a fake daemon on grpcio that
answers every daemon and driver method from a script and records each call,
and a raw HTTP/2 server on h2 that records request headers and sessions."""

import os
import socket
import subprocess
import tempfile
import threading
from concurrent import futures

import grpc
import h2.config
import h2.connection
import h2.events
from hpack import NeverIndexedHeaderTuple
from google.protobuf import symbol_database

# Registers every schema message in the default pool.
from kiv.api.daemon.v1 import device_pb2, pairing_pb2, run_pb2, runner_pb2  # noqa: F401
from kiv.api.driver.v1 import capture_pb2, display_pb2, input_pb2, overlay_pb2  # noqa: F401
from kiv.api.driver.v1 import text_recognition_pb2, window_pb2  # noqa: F401
from kiv.api.driver.macos.v1 import accessibility_pb2, application_pb2  # noqa: F401
from kiv.api.driver.macos.v1 import media_control_pb2, permission_pb2  # noqa: F401
from google.protobuf import descriptor_pool

PROBE = os.environ.get("KIV_CLIENT_PROBE", "")


def message_classes(path):
    """(request class, response class, server streaming) of '/pkg.Service/Method'."""
    service_name, method_name = path.lstrip("/").split("/")
    pool = descriptor_pool.Default()
    method = pool.FindServiceByName(service_name).FindMethodByName(method_name)
    database = symbol_database.Default()
    return (database.GetSymbol(method.input_type.full_name),
            database.GetSymbol(method.output_type.full_name),
            method.server_streaming)


class Failure:
    """A scripted failed answer: a status code, a message and optional details."""

    def __init__(self, code, message, details=None):
        self.code = code
        self.details = message
        self.trailing_metadata = (("grpc-status-details-bin", details),) if details is not None else None


class Call:
    def __init__(self, method, metadata, request):
        self.method = method
        self.metadata = metadata  # list of (key, value) as received
        self.request = request

    def header(self, key):
        values = [v for k, v in self.metadata if k == key]
        return values[0] if values else None


class FakeDaemon:
    """Answers each method from `script[method]`: a response message (or a
    list of them for a server stream), a Failure, or a function of the
    request. Methods without a script answer their empty response."""

    def __init__(self, tcp=False):
        self.script = {}
        self.calls = []
        self.lock = threading.Lock()
        self.folder = tempfile.TemporaryDirectory()
        self.server = grpc.server(futures.ThreadPoolExecutor(max_workers=32),
                                  options=[("grpc.max_receive_message_length", 256 << 20),
                                           ("grpc.max_send_message_length", 256 << 20)])
        self.server.add_generic_rpc_handlers((self,))
        if tcp:
            port = self.server.add_insecure_port("127.0.0.1:0")
            self.endpoint = f"http://127.0.0.1:{port}"
        else:
            path = os.path.join(self.folder.name, "d.sock")
            self.server.add_insecure_port("unix:" + path)
            self.endpoint = "unix://" + path
        self.server.start()

    def close(self):
        self.server.stop(None).wait()
        self.folder.cleanup()

    def methods(self):
        with self.lock:
            return [call.method for call in self.calls]

    def last(self, method):
        with self.lock:
            matching = [call for call in self.calls if call.method.endswith("/" + method)]
        return matching[-1] if matching else None

    def service(self, details):
        path = details.method
        request_class, response_class, streaming = message_classes(path)

        def answer(request, context):
            with self.lock:
                self.calls.append(Call(path, list(context.invocation_metadata()), request))
                scripted = self.script.get(path.split("/")[-1])
            if callable(scripted):
                scripted = scripted(request)
            if isinstance(scripted, Failure):
                context.abort_with_status(scripted)
            if streaming:
                return iter(scripted or [])
            return scripted if scripted is not None else response_class()

        handler = grpc.unary_stream_rpc_method_handler if streaming else grpc.unary_unary_rpc_method_handler
        return handler(answer, request_deserializer=request_class.FromString,
                       response_serializer=lambda message: message.SerializeToString())


class HeaderRecorder:
    """A raw HTTP/2 server: records the headers of every request and the
    connections that spoke HTTP/2; answers each request with an empty gRPC
    message and status OK, or (with `no_message`) with status OK alone."""

    def __init__(self, tcp=False, no_message=False):
        self.no_message = no_message
        self.requests = []   # (connection number, [(name, value, never_indexed)])
        self.sessions = 0
        self.lock = threading.Lock()
        self.folder = tempfile.TemporaryDirectory()
        if tcp:
            self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            self.listener.bind(("127.0.0.1", 0))
            self.port = self.listener.getsockname()[1]
            self.endpoint = f"http://127.0.0.1:{self.port}"
        else:
            path = os.path.join(self.folder.name, "d.sock")
            self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.listener.bind(path)
            self.endpoint = "unix://" + path
        self.listener.listen(64)
        self.connections = 0
        self.threads = []
        self.closed = False
        acceptor = threading.Thread(target=self.accept, daemon=True)
        acceptor.start()

    def close(self):
        self.closed = True
        self.listener.close()
        self.folder.cleanup()

    def accept(self):
        while not self.closed:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            with self.lock:
                self.connections += 1
                number = self.connections
            thread = threading.Thread(target=self.serve, args=(connection, number), daemon=True)
            thread.start()

    def serve(self, sock, number):
        h2conn = h2.connection.H2Connection(h2.config.H2Configuration(client_side=False, header_encoding="utf-8",
                                                                        validate_inbound_headers=False))
        h2conn.initiate_connection()
        sock.sendall(h2conn.data_to_send())
        counted = False
        try:
            while True:
                data = sock.recv(65536)
                if not data:
                    return
                events = h2conn.receive_data(data)
                if not counted:
                    counted = True
                    with self.lock:
                        self.sessions += 1
                for event in events:
                    if isinstance(event, h2.events.RequestReceived):
                        headers = [(name, value, isinstance(header, NeverIndexedHeaderTuple))
                                   for header in event.headers for name, value in [header]]
                        with self.lock:
                            self.requests.append((number, headers))
                    elif isinstance(event, h2.events.StreamEnded):
                        self.respond(h2conn, event.stream_id)
                    elif isinstance(event, h2.events.DataReceived):
                        h2conn.acknowledge_received_data(event.flow_controlled_length, event.stream_id)
                sock.sendall(h2conn.data_to_send())
        except (OSError, h2.exceptions.ProtocolError):
            return
        finally:
            sock.close()

    def respond(self, h2conn, stream_id):
        h2conn.send_headers(stream_id, [(":status", "200"), ("content-type", "application/grpc")])
        if not self.no_message:
            h2conn.send_data(stream_id, b"\x00\x00\x00\x00\x00")
        h2conn.send_headers(stream_id, [("grpc-status", "0")], end_stream=True)

    def header_maps(self):
        with self.lock:
            return [{name: value for name, value, _ in headers} for _, headers in self.requests]


def probe(*args, timeout=60):
    """Runs the probe; returns (exit code, stdout, stderr) as text."""
    done = subprocess.run([PROBE, *args], capture_output=True, timeout=timeout)
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")
