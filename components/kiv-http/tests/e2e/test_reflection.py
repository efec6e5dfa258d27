"""Server reflection v1 of the inherited server, with Python stubs of the
reflection protocol through `kiv-http-probe pipe`."""

import unittest

import grpc
from google.protobuf import descriptor_pb2, descriptor_pool

import reflection_pb2
from probe_support import Piped


ELEVEN = [
    "grpc.reflection.v1.ServerReflection",
    "kiv.api.driver.macos.v1.AccessibilityService",
    "kiv.api.driver.macos.v1.ApplicationService",
    "kiv.api.driver.macos.v1.MediaControlService",
    "kiv.api.driver.macos.v1.PermissionService",
    "kiv.api.driver.v1.CaptureService",
    "kiv.api.driver.v1.DisplayService",
    "kiv.api.driver.v1.InputService",
    "kiv.api.driver.v1.OverlayService",
    "kiv.api.driver.v1.TextRecognitionService",
    "kiv.api.driver.v1.WindowService",
]


class ReflectionTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.probe = Piped()
        cls.channel = grpc.insecure_channel("unix:" + cls.probe.path)
        cls.info = cls.channel.stream_stream(
            "/grpc.reflection.v1.ServerReflection/ServerReflectionInfo",
            request_serializer=reflection_pb2.ServerReflectionRequest.SerializeToString,
            response_deserializer=reflection_pb2.ServerReflectionResponse.FromString)

    @classmethod
    def tearDownClass(cls):
        cls.channel.close()
        cls.probe.close()

    def ask(self, *requests):
        return list(self.info(iter(requests), timeout=30))

    def test_list_services_answers_the_eleven_names_in_byte_order(self):
        (answer,) = self.ask(reflection_pb2.ServerReflectionRequest(list_services=""))
        self.assertEqual([s.name for s in answer.list_services_response.service], ELEVEN)

    def files_for_symbol(self, symbol):
        (answer,) = self.ask(reflection_pb2.ServerReflectionRequest(file_containing_symbol=symbol))
        self.assertTrue(answer.HasField("file_descriptor_response"), answer)
        return [descriptor_pb2.FileDescriptorProto.FromString(b)
                for b in answer.file_descriptor_response.file_descriptor_proto]

    def test_a_service_and_its_method_answer_its_file_then_each_import_once_depth_first(self):
        files = self.files_for_symbol("kiv.api.driver.v1.InputService")
        names = [f.name for f in files]
        self.assertEqual(names[0], "kiv/api/driver/v1/input.proto")
        self.assertEqual(len(names), len(set(names)))
        # Depth first, imports in declaration order.
        by_name = {f.name: f for f in files}
        expected, seen = [], set()

        def visit(name):
            if name in seen:
                return
            seen.add(name)
            expected.append(name)
            for dependency in by_name[name].dependency:
                visit(dependency)
        visit(names[0])
        self.assertEqual(names, expected)
        self.assertEqual([f.name for f in self.files_for_symbol("kiv.api.driver.v1.InputService.ClickScreenPoint")],
                         names)
        # The answer is complete: it builds in a fresh pool, with options and comments.
        pool = descriptor_pool.DescriptorPool()
        added = set()
        while len(added) < len(files):
            ready = [f for f in files if f.name not in added and all(d in added for d in f.dependency)]
            self.assertTrue(ready, "an import is missing from the answer")
            for f in ready:
                pool.Add(f)
                added.add(f.name)
        service = pool.FindServiceByName("kiv.api.driver.v1.InputService")
        self.assertEqual(len(service.methods), 9)
        input_file = files[0]
        self.assertTrue(input_file.source_code_info.location, "comments kept")
        self.assertTrue(any(loc.leading_comments for loc in input_file.source_code_info.location))
        # discoverable and effect travel as options (extensions, unknown to this pool's messages).
        for method in input_file.service[0].method:
            self.assertNotEqual(method.options.SerializeToString(), b"", method.name)

    def test_enum_values_are_found_under_their_enum(self):
        files = self.files_for_symbol("kiv.api.driver.v1.InputService")
        input_file = files[0]
        enum = input_file.enum_type[0]
        value = enum.value[0].name
        package = input_file.package
        (answer,) = self.ask(reflection_pb2.ServerReflectionRequest(file_containing_symbol=f"{package}.{value}"))
        self.assertEqual(answer.error_response.error_code, 5)
        self.assertEqual(answer.error_response.error_message, f"symbol '{package}.{value}' not found")
        found = self.files_for_symbol(f"{package}.{enum.name}.{value}")
        self.assertEqual(found[0].name, input_file.name)

    def test_files_by_name_and_errors(self):
        (own,) = self.ask(reflection_pb2.ServerReflectionRequest(file_by_filename="reflection_v1.proto"))
        files = [descriptor_pb2.FileDescriptorProto.FromString(b) for b in own.file_descriptor_response.file_descriptor_proto]
        self.assertEqual([f.name for f in files], ["reflection_v1.proto"])
        self.assertEqual(files[0].package, "grpc.reflection.v1")
        answers = self.ask(reflection_pb2.ServerReflectionRequest(file_by_filename="x"),
                           reflection_pb2.ServerReflectionRequest(host="h1"),
                           reflection_pb2.ServerReflectionRequest(
                               file_containing_extension={"containing_type": "a.B", "extension_number": 1}),
                           reflection_pb2.ServerReflectionRequest(all_extension_numbers_of_type="kiv.api.driver.v1.Display"),
                           reflection_pb2.ServerReflectionRequest(list_services="", host=""))
        self.assertEqual((answers[0].error_response.error_code, answers[0].error_response.error_message),
                         (5, "file 'x' not found"))
        self.assertEqual((answers[1].error_response.error_code, answers[1].error_response.error_message),
                         (3, "invalid MessageRequest"))
        self.assertEqual(answers[1].valid_host, "h1")
        self.assertEqual(answers[1].original_request.host, "h1")
        self.assertEqual((answers[2].error_response.error_code, answers[2].error_response.error_message),
                         (5, "extensions are not supported"))
        numbers = answers[3].all_extension_numbers_response
        self.assertTrue(answers[3].HasField("all_extension_numbers_response"))
        self.assertEqual((numbers.base_type_name, list(numbers.extension_number)), ("", []))
        self.assertEqual(answers[4].valid_host, "")
        self.assertEqual(len(answers[4].list_services_response.service), 11)


if __name__ == "__main__":
    unittest.main()
