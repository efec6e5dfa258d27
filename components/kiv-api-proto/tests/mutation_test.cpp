// Bad input never crashes: seeded mutations of valid requests through the
// decoder and the JSON body reader end in a message or an error text.
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "kiv/api_proto/codec.hpp"
#include "kiv/api_proto/json.hpp"
#include "kiv/api_proto/messages.hpp"

namespace kiv::api_proto {
namespace {

namespace gp = google::protobuf;
using gp::FieldDescriptor;

// Sets every field (one element of each list) to a value that is written.
void fill(gp::Message& m, int depth) {
  const gp::Reflection& r = *m.GetReflection();
  const gp::Descriptor& d = *m.GetDescriptor();
  for (int i = 0; i < d.field_count(); ++i) {
    const FieldDescriptor& f = *d.field(i);
    if (f.containing_oneof() != nullptr && f.containing_oneof()->field(0) != &f && !f.containing_oneof()->is_synthetic())
      continue;  // one member per oneof
    switch (f.cpp_type()) {
      case FieldDescriptor::CPPTYPE_MESSAGE:
        if (depth > 0) fill(f.is_repeated() ? *r.AddMessage(&m, &f) : *r.MutableMessage(&m, &f), depth - 1);
        break;
      case FieldDescriptor::CPPTYPE_STRING:
        f.is_repeated() ? r.AddString(&m, &f, "t\xC3\xA9xt") : r.SetString(&m, &f, "t\xC3\xA9xt");
        break;
      case FieldDescriptor::CPPTYPE_ENUM:
        f.is_repeated() ? r.AddEnumValue(&m, &f, 1) : r.SetEnumValue(&m, &f, 1);
        break;
      case FieldDescriptor::CPPTYPE_BOOL: f.is_repeated() ? r.AddBool(&m, &f, true) : r.SetBool(&m, &f, true); break;
      case FieldDescriptor::CPPTYPE_DOUBLE: f.is_repeated() ? r.AddDouble(&m, &f, 2.5) : r.SetDouble(&m, &f, 2.5); break;
      case FieldDescriptor::CPPTYPE_FLOAT: f.is_repeated() ? r.AddFloat(&m, &f, 0.5f) : r.SetFloat(&m, &f, 0.5f); break;
      case FieldDescriptor::CPPTYPE_INT32: f.is_repeated() ? r.AddInt32(&m, &f, 300) : r.SetInt32(&m, &f, 300); break;
      case FieldDescriptor::CPPTYPE_INT64: f.is_repeated() ? r.AddInt64(&m, &f, 70000) : r.SetInt64(&m, &f, 70000); break;
      case FieldDescriptor::CPPTYPE_UINT32: f.is_repeated() ? r.AddUInt32(&m, &f, 300) : r.SetUInt32(&m, &f, 300); break;
      case FieldDescriptor::CPPTYPE_UINT64: f.is_repeated() ? r.AddUInt64(&m, &f, 70000) : r.SetUInt64(&m, &f, 70000); break;
    }
  }
}

std::vector<std::string> request_names() {
  std::vector<std::string> names;
  prototype_for("kiv.api.daemon.v1.Device");  // links every schema file
  for (const char* file : {"kiv/api/daemon/v1/device.proto", "kiv/api/daemon/v1/run.proto", "kiv/api/daemon/v1/runner.proto",
                           "kiv/api/daemon/v1/pairing.proto", "kiv/api/daemon/v1/discovery.proto",
                           "kiv/api/daemon/v1/health.proto", "kiv/api/driver/v1/display.proto",
                           "kiv/api/driver/v1/window.proto", "kiv/api/driver/v1/capture.proto",
                           "kiv/api/driver/v1/input.proto", "kiv/api/driver/v1/overlay.proto",
                           "kiv/api/driver/v1/text_recognition.proto", "kiv/api/driver/macos/v1/permission.proto",
                           "kiv/api/driver/macos/v1/accessibility.proto", "kiv/api/driver/macos/v1/application.proto",
                           "kiv/api/driver/macos/v1/media_control.proto"}) {
    const gp::FileDescriptor* fd = gp::DescriptorPool::generated_pool()->FindFileByName(file);
    EXPECT_NE(fd, nullptr) << file;
    if (fd == nullptr) continue;
    for (int s = 0; s < fd->service_count(); ++s)
      for (int m = 0; m < fd->service(s)->method_count(); ++m)
        names.push_back(fd->service(s)->method(m)->input_type()->full_name());
  }
  return names;
}

std::string mutate(std::string input, std::mt19937& random) {
  std::uniform_int_distribution<int> byte(0, 255);
  int edits = 1 + static_cast<int>(random() % 4);
  for (int e = 0; e < edits; ++e) {
    std::size_t at = input.empty() ? 0 : random() % (input.size() + 1);
    switch (random() % 4) {
      case 0:
        if (at < input.size()) input[at] = static_cast<char>(byte(random));
        break;
      case 1: input.insert(input.begin() + static_cast<long>(at), static_cast<char>(byte(random))); break;
      case 2:
        if (at < input.size()) input.erase(at, 1 + random() % 3);
        break;
      default: input.resize(at); break;
    }
  }
  return input;
}

TEST(Mutation, DecodingRequestsEndsInAMessageOrAText) {
  std::mt19937 random(20261213);
  auto names = request_names();
  EXPECT_EQ(names.size(), 50u);
  for (const auto& name : names) {
    std::unique_ptr<gp::Message> seed(prototype_for(name)->New());
    fill(*seed, 4);
    std::string bytes = encode(*seed);
    for (int round = 0; round < 400; ++round) {
      std::string input = mutate(bytes, random);
      std::unique_ptr<gp::Message> message(seed->New());
      auto status = decode(input, *message);
      if (status) {
        // What decodes encodes, and decodes again to the same value.
        std::unique_ptr<gp::Message> again(seed->New());
        ASSERT_TRUE(decode(encode(*message), *again)) << name;
        ASSERT_TRUE(equal(*message, *again)) << name;
      } else {
        ASSERT_EQ(status.error().message.rfind("failed to decode Protobuf message: ", 0), 0u) << name;
      }
    }
  }
}

TEST(Mutation, ReadingBodiesEndsInARequestOrAText) {
  std::mt19937 random(1213);
  const std::vector<std::pair<const char*, const char*>> bodies = {
      {"GetDeviceRequest", R"({"device":{"deviceId":"d"}})"},
      {"CreatePairingTokenRequest", R"({"ttl":"1.5s"})"},
      {"PairDeviceRequest", R"({"token":"t","device_id":"d","label":"l"})"},
      {"RevokeDeviceCredentialRequest", R"({"deviceId":"d"})"},
      {"SetPairedDeviceEnabledRequest", R"({"deviceSelector":"lab","enabled":true})"},
      {"UnpairDeviceRequest", R"({"device_selector":"lab"})"},
      {"CreateRunRequest", R"({"devices":[{"deviceId":"a"},["b"]],"labels":{"k":"v","\u00e9":"x"}})"},
      {"GetRunRequest", R"({"run":{"runId":"r"}})"},
      {"StopRunRequest", R"([["r"],"RUN_OUTCOME_FAILED"])"},
      {"CreateRunnerRequest",
       R"({"device":null,"runnerClass":{"runnerClass":"c"},"labels":{},"lifecycle":2,"idleTimeout":"-0.25s"})"},
      {"GetRunnerRequest", R"({"runner":["r"]})"},
      {"DeleteRunnerRequest", R"({"runner":{"runnerId":"r"},"gracePeriod":"0s","force":true})"},
      {"ListRunnerClassesRequest", R"({"device":{"deviceId":"d"}})"},
      {"GetRunnerClassRequest", R"({"device":{},"runnerClass":{"runnerClass":"c"}})"},
  };
  for (const auto& [name, body] : bodies) {
    std::unique_ptr<gp::Message> request(prototype_for(std::string("kiv.api.daemon.v1.") + name)->New());
    ASSERT_TRUE(json::read_body(body, *request)) << name;
    for (int round = 0; round < 1500; ++round) {
      std::string input = mutate(body, random);
      auto status = json::read_body(input, *request);
      if (!status) {
        ASSERT_FALSE(status.error().message.empty()) << name << " " << input;
      }
    }
  }
}

}  // namespace
}  // namespace kiv::api_proto
