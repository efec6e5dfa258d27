"""gRPC calls on a Runner child with python3-grpcio and the project's
generated messages, for the Runner child tests."""

import grpc

from runner_child import WAIT, RunnerChild, identity

from kiv.api.driver.macos.v1 import accessibility_pb2, application_pb2, media_control_pb2, permission_pb2
from kiv.api.driver.v1 import (capture_pb2, display_pb2, input_pb2, overlay_pb2, text_recognition_pb2,
                               window_pb2)

# A call's deadline: it catches a child that never answers, and leaves
# room for text recognition of a whole screen on a loaded machine.
CALL_LIMIT = 4 * WAIT

# (service, its messages' module) by short name.
SERVICES = {
    "display": ("kiv.api.driver.v1.DisplayService", display_pb2),
    "window": ("kiv.api.driver.v1.WindowService", window_pb2),
    "capture": ("kiv.api.driver.v1.CaptureService", capture_pb2),
    "text": ("kiv.api.driver.v1.TextRecognitionService", text_recognition_pb2),
    "input": ("kiv.api.driver.v1.InputService", input_pb2),
    "overlay": ("kiv.api.driver.v1.OverlayService", overlay_pb2),
    "permission": ("kiv.api.driver.macos.v1.PermissionService", permission_pb2),
    "accessibility": ("kiv.api.driver.macos.v1.AccessibilityService", accessibility_pb2),
    "application": ("kiv.api.driver.macos.v1.ApplicationService", application_pb2),
    "media": ("kiv.api.driver.macos.v1.MediaControlService", media_control_pb2),
}


def response_type(module, method):
    """The response message of `method`: <Method>Response, or the stream's."""
    for name in (method + "Response", method + "StreamResponse"):
        if hasattr(module, name):
            return getattr(module, name)
    raise KeyError(method)


class Calls:
    """Typed calls on one channel: `unary("input", "PressKey", request)`."""

    def __init__(self, target):
        self.channel = grpc.insecure_channel(target, options=[("grpc.max_receive_message_length", -1),
                                                              ("grpc.max_send_message_length", -1)])

    def close(self):
        self.channel.close()

    def _path(self, service, method):
        return f"/{SERVICES[service][0]}/{method}"

    def unary(self, service, method, request, with_call=False):
        module = SERVICES[service][1]
        stub = self.channel.unary_unary(self._path(service, method), request_serializer=_serialize,
                                        response_deserializer=response_type(module, method).FromString)
        if with_call:
            return stub.with_call(request, timeout=CALL_LIMIT)
        return stub(request, timeout=CALL_LIMIT)

    def raw(self, service, method, request_bytes):
        stub = self.channel.unary_unary(self._path(service, method), request_serializer=identity,
                                        response_deserializer=identity)
        return stub(request_bytes, timeout=CALL_LIMIT)

    def server_stream(self, service, method, request_bytes, timeout=WAIT * 2):
        module = SERVICES[service][1]
        stub = self.channel.unary_stream(self._path(service, method), request_serializer=identity,
                                         response_deserializer=response_type(module, method).FromString)
        return stub(request_bytes, timeout=timeout)

    def bidi(self, service, method, requests, timeout=WAIT):
        stub = self.channel.stream_stream(self._path(service, method), request_serializer=_serialize,
                                          response_deserializer=input_pb2.StreamMouseMotionResponse.FromString)
        return stub(requests, timeout=timeout)

    def refusal(self, service, method, request):
        """(code, details) of a call that must fail."""
        try:
            if isinstance(request, bytes):
                self.raw(service, method, request)
            else:
                self.unary(service, method, request)
        except grpc.RpcError as error:
            return error.code(), error.details()
        raise AssertionError(f"{method} succeeded")


def _serialize(message):
    return message.SerializeToString()


def stream_items(stream):
    """(items as (kind, message), final code, details) of a stream."""
    items = []
    try:
        for item in stream:
            kind = item.WhichOneof("event")
            items.append((kind, getattr(item, kind)))
    except grpc.RpcError as error:
        return items, error.code(), error.details()
    return items, stream.code(), stream.details()


def child_with_calls(case, env):
    """A child for the test `case` and calls on it; at the end of the test the
    child must have ended quietly (exit 0, nothing on standard error)."""
    child = RunnerChild(env)
    calls = Calls(child.target)
    case.addCleanup(lambda: case.assertEqual(child.close(), (0, "")))
    case.addCleanup(calls.close)
    return child, calls
