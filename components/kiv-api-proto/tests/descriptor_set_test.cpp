// The stored descriptor set and the cuts reflection serves.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <google/protobuf/descriptor.pb.h>

#include "kiv/api_proto/codec.hpp"
#include "kiv/api_proto/descriptor_set.hpp"

namespace kiv::api_proto {
namespace {

namespace gp = google::protobuf;

std::vector<std::string> file_names(std::string_view set) {
  gp::FileDescriptorSet decoded;
  EXPECT_TRUE(decoded.ParseFromArray(set.data(), static_cast<int>(set.size())));
  std::vector<std::string> names;
  for (const auto& file : decoded.file()) names.push_back(file.name());
  return names;
}

// Each record (field 1 of the set) as its bytes, by file name.
std::map<std::string, std::string> records(std::string_view set) {
  gp::FileDescriptorSet decoded;
  EXPECT_TRUE(decoded.ParseFromArray(set.data(), static_cast<int>(set.size())));
  std::map<std::string, std::string> out;
  std::size_t pos = 0;
  for (const auto& file : decoded.file()) {
    EXPECT_EQ(set[pos], '\x0a');
    ++pos;
    std::uint64_t len = 0;
    int shift = 0;
    for (;;) {
      auto b = static_cast<unsigned char>(set[pos++]);
      len |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      shift += 7;
      if (b < 0x80) break;
    }
    out[file.name()] = std::string(set.substr(pos, len));
    pos += len;
  }
  return out;
}

const std::vector<std::string> kStoredOrder = {
    "google/api/http.proto",
    "google/protobuf/descriptor.proto",
    "google/api/annotations.proto",
    "kiv/api/daemon/v1/health.proto",
    "kiv/api/daemon/v1/discovery.proto",
    "kiv/api/daemon/v1/resource.proto",
    "kiv/api/daemon/v1/device.proto",
    "google/protobuf/duration.proto",
    "google/protobuf/timestamp.proto",
    "kiv/api/daemon/v1/pairing.proto",
    "kiv/api/annotations/v1/annotations.proto",
    "kiv/api/daemon/v1/run.proto",
    "kiv/api/daemon/v1/runner.proto",
    "kiv/api/transport/websocket/v1/websocket.proto",
    "kiv/api/driver/v1/geometry.proto",
    "kiv/api/driver/v1/display.proto",
    "kiv/api/driver/v1/window.proto",
    "kiv/api/image/v1/image.proto",
    "kiv/api/driver/v1/capture.proto",
    "kiv/api/driver/v1/input.proto",
    "google/protobuf/empty.proto",
    "kiv/api/driver/v1/overlay.proto",
    "kiv/api/image/v1/region.proto",
    "kiv/api/driver/v1/text_recognition.proto",
    "kiv/api/driver/macos/v1/permission.proto",
    "kiv/api/driver/macos/v1/accessibility.proto",
    "kiv/api/driver/macos/v1/application.proto",
    "kiv/api/driver/macos/v1/media_control.proto",
};

TEST(StoredSet, HoldsTheTwentyEightFilesInOrderAsProtocWroteThem) {
  EXPECT_EQ(file_names(stored_descriptor_set()), kStoredOrder);
  std::ifstream file(KIV_DESCRIPTOR_SET_FILE, std::ios::binary);
  std::stringstream built;
  built << file.rdbuf();
  EXPECT_EQ(built.str(), stored_descriptor_set());
}

struct CutCase {
  std::vector<std::string> services;
  std::vector<std::string> files;
};

void PrintTo(const CutCase& c, std::ostream* os) {
  *os << "[";
  for (const auto& s : c.services) *os << s << " ";
  *os << "]";
}

class Cut : public ::testing::TestWithParam<CutCase> {};

TEST_P(Cut, HoldsTheClosureInByteOrderWithTheStoredRecords) {
  auto cut = descriptor_set_for_services(GetParam().services);
  ASSERT_TRUE(cut) << cut.error();
  EXPECT_EQ(file_names(cut.value()), GetParam().files);
  auto stored = records(stored_descriptor_set());
  for (const auto& [name, record] : records(cut.value())) EXPECT_EQ(record, stored.at(name)) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Services, Cut,
    ::testing::Values(
        CutCase{{}, {}},
        CutCase{{"kiv.api.driver.v1.DisplayService"},
                {"google/protobuf/descriptor.proto", "kiv/api/annotations/v1/annotations.proto",
                 "kiv/api/driver/v1/display.proto", "kiv/api/driver/v1/geometry.proto"}},
        CutCase{{"kiv.api.driver.v1.DisplayService", "kiv.api.driver.v1.DisplayService"},
                {"google/protobuf/descriptor.proto", "kiv/api/annotations/v1/annotations.proto",
                 "kiv/api/driver/v1/display.proto", "kiv/api/driver/v1/geometry.proto"}},
        CutCase{{"kiv.api.daemon.v1.RunnerService", "kiv.api.daemon.v1.RunnerClassService"},
                {"google/api/annotations.proto", "google/api/http.proto", "google/protobuf/descriptor.proto",
                 "google/protobuf/duration.proto", "google/protobuf/timestamp.proto",
                 "kiv/api/daemon/v1/resource.proto", "kiv/api/daemon/v1/runner.proto"}},
        CutCase{{"kiv.api.daemon.v1.RunService"},
                {"google/api/annotations.proto", "google/api/http.proto", "google/protobuf/descriptor.proto",
                 "google/protobuf/timestamp.proto", "kiv/api/daemon/v1/resource.proto",
                 "kiv/api/daemon/v1/run.proto"}},
        CutCase{{"kiv.api.driver.v1.DisplayService", "kiv.api.driver.v1.WindowService",
                 "kiv.api.driver.v1.CaptureService", "kiv.api.driver.v1.TextRecognitionService",
                 "kiv.api.driver.v1.InputService", "kiv.api.driver.macos.v1.PermissionService",
                 "kiv.api.driver.macos.v1.ApplicationService", "kiv.api.driver.macos.v1.AccessibilityService",
                 "kiv.api.driver.macos.v1.MediaControlService", "kiv.api.driver.v1.OverlayService"},
                {"google/protobuf/descriptor.proto", "google/protobuf/duration.proto", "google/protobuf/empty.proto",
                 "kiv/api/annotations/v1/annotations.proto", "kiv/api/driver/macos/v1/accessibility.proto",
                 "kiv/api/driver/macos/v1/application.proto", "kiv/api/driver/macos/v1/media_control.proto",
                 "kiv/api/driver/macos/v1/permission.proto", "kiv/api/driver/v1/capture.proto",
                 "kiv/api/driver/v1/display.proto", "kiv/api/driver/v1/geometry.proto",
                 "kiv/api/driver/v1/input.proto", "kiv/api/driver/v1/overlay.proto",
                 "kiv/api/driver/v1/text_recognition.proto", "kiv/api/driver/v1/window.proto",
                 "kiv/api/image/v1/image.proto", "kiv/api/image/v1/region.proto"}}));

TEST(Cut, EmptyListGivesZeroBytes) {
  auto cut = descriptor_set_for_services({});
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut.value(), "");
}

TEST(Cut, NamesThatAreNoServiceFail) {
  for (const std::string name : {"kiv.api.driver.v1.Display", "DisplayService", "", "kiv.api.driver.v1.displayservice"}) {
    auto cut = descriptor_set_for_services({"kiv.api.driver.v1.WindowService", name});
    ASSERT_FALSE(cut) << name;
    EXPECT_EQ(cut.error(), "unknown gRPC service: " + name);
  }
}

TEST(Cut, BrokenSetsAreReportedAsSuch) {
  auto corrupt = detail::descriptor_set_for_services_in("\x0a\x05\x0a\x01", {"kiv.api.driver.v1.DisplayService"});
  ASSERT_FALSE(corrupt);
  EXPECT_EQ(corrupt.error().rfind("invalid embedded descriptor set: ", 0), 0u) << corrupt.error();

  gp::FileDescriptorSet set;
  std::string_view stored = stored_descriptor_set();
  ASSERT_TRUE(set.ParseFromArray(stored.data(), static_cast<int>(stored.size())));
  gp::FileDescriptorSet without_geometry;
  for (const auto& file : set.file()) {
    if (file.name() != "kiv/api/driver/v1/geometry.proto") *without_geometry.add_file() = file;
  }
  // Even a cut that does not need the missing file fails: every file is built first.
  auto missing = detail::descriptor_set_for_services_in(encode(without_geometry), {"kiv.api.daemon.v1.HealthService"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().rfind("invalid embedded descriptor set: ", 0), 0u) << missing.error();
  EXPECT_NE(missing.error().find("kiv/api/driver/v1/geometry.proto"), std::string::npos) << missing.error();
}

}  // namespace
}  // namespace kiv::api_proto
