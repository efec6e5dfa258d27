"""A fake daemon on grpcio, run inside the test process: it answers each
method from a script (a response message, a Failure, or a function of the
request) and records every call with its metadata. It knows the daemon's
services and the driver services a Runner serves through the daemon's
proxy; a server-streaming method is scripted with a list of messages,
which may end with a Failure. Several may run at once, each on its own Unix
socket or loopback port."""

import os
import threading
from concurrent import futures

import grpc
from google.protobuf import descriptor_pool, symbol_database

from kiv.api.daemon.v1 import device_pb2, pairing_pb2, run_pb2, runner_pb2  # noqa: F401  (registers the messages)
from kiv.api.driver.v1 import (capture_pb2, display_pb2, input_pb2, overlay_pb2,  # noqa: F401  (the Runner's,
                               text_recognition_pb2, window_pb2)  # noqa: F401  through the daemon's proxy)
from kiv.api.driver.macos.v1 import (accessibility_pb2, application_pb2, media_control_pb2,  # noqa: F401
                                     permission_pb2)  # noqa: F401

device = device_pb2
run = run_pb2
runner = runner_pb2
pairing = pairing_pb2


def _method(path):
    service_name, method_name = path.lstrip("/").split("/")
    return descriptor_pool.Default().FindServiceByName(service_name).FindMethodByName(method_name)


def _classes(path):
    method = _method(path)
    database = symbol_database.Default()
    return database.GetSymbol(method.input_type.full_name), database.GetSymbol(method.output_type.full_name)


class Failure:
    """A status to answer with; `details` go out as its binary details."""

    def __init__(self, code, message="", details=None):
        self.code = code
        self.message = message
        self.details = details

    def abort(self, context):
        if self.details is not None:
            context.set_trailing_metadata((("grpc-status-details-bin", self.details),))
        context.abort(self.code, self.message)


class Call:
    def __init__(self, method, metadata, request):
        self.method = method
        self.metadata = metadata
        self.request = request

    def header(self, key):
        values = [v for k, v in self.metadata if k == key]
        return values[0] if values else None


class FakeDaemon(grpc.GenericRpcHandler):
    def __init__(self, folder, name=None, tcp=False):
        self.script = {}
        self.calls = []
        self.lock = threading.Lock()
        self.server = grpc.server(futures.ThreadPoolExecutor(max_workers=16))
        self.server.add_generic_rpc_handlers((self,))
        if tcp:
            port = self.server.add_insecure_port("127.0.0.1:0")
            self.endpoint = f"http://127.0.0.1:{port}"
        else:
            path = os.path.join(folder, f"{name}.sock")
            self.server.add_insecure_port("unix:" + path)
            self.endpoint = "unix://" + path
        self.server.start()

    def stop(self):
        self.server.stop(None)

    def methods(self):
        with self.lock:
            return [c.method for c in self.calls]

    def service(self, details):
        path = details.method
        described = _method(path)
        request_class, response_class = _classes(path)
        method = path.rsplit("/", 1)[1]

        def scripted_for(request, context):
            with self.lock:
                self.calls.append(Call(method, list(context.invocation_metadata()), request))
            scripted = self.script.get(method)
            return scripted(request) if callable(scripted) else scripted

        def answer(request, context):
            scripted = scripted_for(request, context)
            if scripted is None:
                return response_class()
            if isinstance(scripted, Failure):
                scripted.abort(context)
            return scripted

        def stream(request, context):
            for item in scripted_for(request, context) or []:
                if isinstance(item, Failure):
                    item.abort(context)
                yield item

        serialize = lambda m: m.SerializeToString()  # noqa: E731
        if described.server_streaming:
            return grpc.unary_stream_rpc_method_handler(stream, request_deserializer=request_class.FromString,
                                                        response_serializer=serialize)
        return grpc.unary_unary_rpc_method_handler(answer, request_deserializer=request_class.FromString,
                                                   response_serializer=serialize)


def device_message(device_id, name, local=False):
    return device_pb2.Device(ref={"device_id": device_id}, name=name, local=local, platform=device_pb2.DEVICE_PLATFORM_LINUX)


def devices(*items):
    return device_pb2.ListDevicesResponse(devices=list(items))


def run_message(run_id, phase=run_pb2.RUN_PHASE_RUNNING, device_ids=()):
    return run_pb2.Run(ref={"run_id": run_id}, phase=phase, devices=[{"device_id": d} for d in device_ids])


def runs(*items):
    return run_pb2.ListRunsResponse(runs=list(items))


def witness(socket_path, path, request=None, target=None):
    """One method of a real daemon, called on its Unix socket (or `target`) by
    its path; the answer as a JSON object."""
    from google.protobuf import json_format

    request_class, response_class = _classes(path)
    with grpc.insecure_channel(target or "unix:" + str(socket_path)) as channel:
        call = channel.unary_unary(path, request_serializer=lambda m: m.SerializeToString(),
                                   response_deserializer=response_class.FromString)
        answer = call(request if request is not None else request_class(), timeout=30)
    return json_format.MessageToDict(answer, preserving_proto_field_name=True)
