// Golden encodings: the bytes the schema's records travel as.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "kiv/api/daemon/v1/runner.pb.h"
#include "kiv/api/driver/v1/geometry.pb.h"
#include "kiv/api/driver/v1/window.pb.h"
#include "kiv/api/image/v1/image.pb.h"
#include "kiv/api_proto/codec.hpp"
#include "test_support.hpp"

namespace kiv::api_proto {
namespace {

using testing::from_text;
using testing::hex;

struct Golden {
  const char* message;
  const char* text;
  const char* bytes;
};

void PrintTo(const Golden& g, std::ostream* os) { *os << g.message << " { " << g.text << " }"; }

class GoldenEncoding : public ::testing::TestWithParam<Golden> {};

TEST_P(GoldenEncoding, EncodesToTheQuotedBytesAndDecodesBack) {
  const Golden& g = GetParam();
  auto message = from_text(g.message, g.text);
  ASSERT_NE(message, nullptr) << g.text;
  std::string bytes = encode(*message);
  EXPECT_EQ(hex(bytes), g.bytes) << g.message << " { " << g.text << " }";
  EXPECT_EQ(encoded_length(*message), bytes.size());
  auto back = testing::make(g.message);
  ASSERT_TRUE(decode(bytes, *back)) << g.message;
  EXPECT_TRUE(equal(*back, *message)) << back->DebugString();
}

const Golden kGoldens[] = {
    {"kiv.api.daemon.v1.DeleteRunnerRequest", R"(runner { runner_id: "r1" })", "0a040a027231"},
    {"kiv.api.daemon.v1.DeleteRunnerRequest", R"(runner { runner_id: "r1" } grace_period {})", "0a040a0272311200"},
    {"kiv.api.daemon.v1.DeleteRunnerRequest", R"(runner { runner_id: "r1" } force: true)", "0a040a0272311801"},
    {"kiv.api.daemon.v1.CreateRunnerRequest", R"(device {} lifecycle: RUNNER_LIFECYCLE_EPHEMERAL)", "0a002001"},
    {"kiv.api.daemon.v1.RunnerClass",
     R"(supported_lifecycles: [RUNNER_LIFECYCLE_EPHEMERAL, RUNNER_LIFECYCLE_UNLESS_IDLE, RUNNER_LIFECYCLE_UNLESS_SHUTDOWN])",
     "2203010203"},
    {"kiv.api.daemon.v1.GetRunRequest", R"(run {})", "0a00"},
    {"kiv.api.daemon.v1.GetRunRequest", "", ""},
    {"kiv.api.daemon.v1.Runner", "", ""},
    {"kiv.api.daemon.v1.GetRunnerResponse", R"(runner {})", "0a00"},
    {"kiv.api.daemon.v1.GetRunnerResponse", "", ""},
    {"kiv.api.daemon.v1.CreatePairingTokenRequest", R"(ttl { seconds: 600 })", "0a0308d804"},
    {"kiv.api.daemon.v1.CreatePairingTokenRequest", R"(ttl {})", "0a00"},
    {"kiv.api.daemon.v1.CreatePairingTokenRequest", "", ""},
    {"kiv.api.daemon.v1.SetPairedDeviceEnabledRequest", R"(device_selector: "lab" enabled: true)", "0a036c61621001"},
    {"kiv.api.daemon.v1.SetPairedDeviceEnabledRequest", R"(device_selector: "lab")", "0a036c6162"},
    {"kiv.api.daemon.v1.ApiResource", R"(operations: [API_RESOURCE_OPERATION_LIST, API_RESOURCE_OPERATION_GET])",
     "1a020102"},
    {"kiv.api.daemon.v1.ApiResource", R"(name: "runs")", "0a0472756e73"},
    {"kiv.api.daemon.v1.ApiGroup", R"(versions: "")", "1200"},
    {"kiv.api.daemon.v1.StopRunRequest", R"(outcome: 7)", "1007"},
    {"kiv.api.driver.macos.v1.ProbePermissionsResponse",
     R"(screen_recording: PERMISSION_STATUS_GRANTED screen_capture_kit: PERMISSION_STATUS_GRANTED
        accessibility: PERMISSION_STATUS_GRANTED automation_to_system_events: PERMISSION_STATUS_GRANTED)",
     "0801100118012001"},
    {"kiv.api.driver.macos.v1.GetNowPlayingResponse", R"(state {})", "0a00"},
    {"kiv.api.driver.macos.v1.NowPlayingState", R"(title: "")", "2200"},
    {"kiv.api.driver.macos.v1.NowPlayingState", R"(supports_like: false)", "5800"},
    {"kiv.api.driver.macos.v1.NowPlayingState", R"(duration_seconds: 0)", "390000000000000000"},
    {"kiv.api.driver.v1.RecognizedText", R"(confidence: 0)", "1d00000000"},
    {"kiv.api.driver.v1.TextMatch", R"(confidence: 0)", ""},
    {"kiv.api.driver.v1.StreamMouseMotionResponse", R"(accepted {})", "0a00"},
    {"kiv.api.driver.v1.LifecycleOptions", R"(manual {})", "0a00"},
    {"kiv.api.driver.v1.KeyboardInputProgress", R"(action_index: 0)", "1000"},
    {"kiv.api.driver.v1.KeyboardInputProgress", "", ""},
    {"kiv.api.driver.v1.InputTarget", R"(foreground: false)", "1800"},
    {"kiv.api.driver.v1.InputTarget", R"(application_bundle_id: "")", "1200"},
    {"kiv.api.driver.v1.InputTarget", "", ""},
    {"kiv.api.driver.v1.Window", R"(title: "")", "1200"},
    {"kiv.api.driver.v1.Window", R"(ref {})", "0a00"},
    {"kiv.api.driver.v1.Display", R"(builtin: false)", "3000"},
    {"kiv.api.driver.v1.Display", R"(display_id: "d")", "0a0164"},
    {"kiv.api.driver.v1.ScreenPoint", R"(x: 0 y: 0)", ""},
    {"kiv.api.driver.v1.ScreenPoint", R"(x: 1.5)", "09000000000000f83f"},
    {"kiv.api.driver.v1.ScreenRect", R"(x: -0.0)", ""},
    {"kiv.api.image.v1.RgbaFrame", R"(width: 0 data: "")", ""},
    {"kiv.api.driver.v1.WindowSelector", R"(process_id: 0)", "1800"},
    {"kiv.api.driver.macos.v1.FocusTextRequest", R"(query: "")", "1a00"},
    {"kiv.api.driver.v1.MouseStart", R"(current {})", "1200"},
};

INSTANTIATE_TEST_SUITE_P(Schema, GoldenEncoding, ::testing::ValuesIn(kGoldens));

TEST(Encode, RgbaFrameCarriesItsPixelsLengthDelimited) {
  kiv::api::image::v1::RgbaFrame frame;
  frame.set_width(2);
  frame.set_height(3);
  frame.set_data(std::string(24, '\x7f'));
  std::string bytes = encode(frame);
  EXPECT_EQ(hex(bytes.substr(0, 6)), "080210031a18");
  EXPECT_EQ(bytes.size(), 6u + 24u);
}

TEST(Encode, NaNIsWrittenAndNegativeZeroReadsBackAsZero) {
  kiv::api::driver::v1::ScreenPoint point;
  point.set_x(std::numeric_limits<double>::quiet_NaN());
  std::string bytes = encode(point);
  ASSERT_EQ(bytes.size(), 9u);
  kiv::api::driver::v1::ScreenPoint back;
  ASSERT_TRUE(decode(bytes, back));
  EXPECT_TRUE(std::isnan(back.x()));

  kiv::api::driver::v1::ScreenRect rect;
  rect.set_x(-0.0);
  EXPECT_EQ(encode(rect), "");
  // Negative zero on the wire (as the stock encoder writes it) reads back;
  // encoded again it is gone.
  kiv::api::driver::v1::ScreenRect from_wire;
  ASSERT_TRUE(decode(testing::unhex("090000000000000080"), from_wire));
  EXPECT_EQ(encode(from_wire), "");
}

TEST(Encode, LabelEntriesLeaveOutEmptyParts) {
  kiv::api::daemon::v1::Runner runner;
  (*runner.mutable_labels())["k"] = "";
  EXPECT_EQ(hex(encode(runner)), "2203" "0a016b");
  runner.clear_labels();
  (*runner.mutable_labels())[""] = "v";
  EXPECT_EQ(hex(encode(runner)), "2203" "120176");
  runner.clear_labels();
  (*runner.mutable_labels())[""] = "";
  EXPECT_EQ(hex(encode(runner)), "2200");
}

TEST(Encode, StringsThatAreNotUtf8TravelWithReplacementCharacters) {
  kiv::api::driver::v1::Window window;
  window.set_title(std::string("a\xff" "b", 3));
  std::string bytes = encode(window);
  EXPECT_EQ(hex(bytes), "1205" "61efbfbd62");
  EXPECT_EQ(encoded_length(window), bytes.size());
  kiv::api::driver::v1::Window back;
  ASSERT_TRUE(decode(bytes, back));
  EXPECT_EQ(back.title(), "a\xEF\xBF\xBD" "b");
}

TEST(Encode, FieldsInNumberOrderWithLargeValues) {
  kiv::api::daemon::v1::Runner runner;
  runner.set_active_operations(UINT64_MAX);
  runner.set_process_id(7);
  runner.mutable_ref()->set_runner_id("r");
  EXPECT_EQ(hex(encode(runner)), "0a030a0172" "5807" "70ffffffffffffffffff01");
}

TEST(Encode, NegativeEnumNumbersTakeTenBytes) {
  kiv::api::daemon::v1::Runner runner;
  runner.set_lifecycle(static_cast<kiv::api::daemon::v1::RunnerLifecycle>(-1));
  EXPECT_EQ(hex(encode(runner)), "28ffffffffffffffffff01");
}

}  // namespace
}  // namespace kiv::api_proto
