// The statuses, durations and projections every service shares.
#include <gtest/gtest.h>

#include "projections.hpp"
#include "recording_driver.hpp"
#include "status.hpp"

namespace kiv::runner {
namespace {

using testing::RecordingDriver;
namespace dc = kiv::driver_common;

TEST(DriverStatus, EachKindHasItsCodeAndTheErrorsTextAsMessage) {
  struct Case {
    dc::DriverError error;
    Code code;
    std::string message;
  };
  const Case cases[] = {
      {dc::DriverError::unsupported("capture"), Code::unimplemented, "capture is not supported by this driver"},
      {dc::DriverError::not_found("window"), Code::not_found, "window was not found"},
      {dc::DriverError::permission_denied("X", "d", "r"), Code::permission_denied, "X permission was denied: d; recovery: r"},
      {dc::DriverError::permission_denied("X", std::nullopt, "r"), Code::permission_denied, "X permission was denied: r"},
      {dc::DriverError::invalid_input("bad"), Code::invalid_argument, "bad"},
      {dc::DriverError::stale_observation("gone", "look again"), Code::failed_precondition, "gone: look again"},
      {dc::DriverError::role_mismatch("role", std::nullopt), Code::failed_precondition, "role"},
      {dc::DriverError::backend("boom"), Code::unavailable, "boom"},
  };
  for (const auto& c : cases) {
    auto status = driver_status(c.error);
    EXPECT_EQ(status.code, c.code) << c.message;
    EXPECT_EQ(status.message, c.message);
    EXPECT_FALSE(status.details);
    EXPECT_TRUE(status.metadata.empty());
  }
}

google::protobuf::Duration proto_duration(std::int64_t seconds, std::int32_t nanos) {
  google::protobuf::Duration out;
  out.set_seconds(seconds);
  out.set_nanos(nanos);
  return out;
}

TEST(Durations, OnlyNonNegativeSecondsAndNanosInRangeAreAccepted) {
  EXPECT_TRUE(duration_from_proto(proto_duration(0, 0), "d"));
  EXPECT_TRUE(duration_from_proto(proto_duration(1LL << 40, 999'999'999), "d"));
  for (auto [seconds, nanos] : {std::pair<std::int64_t, std::int32_t>{-1, 0}, {1, -1}, {0, 1'000'000'000}}) {
    auto refused = duration_from_proto(proto_duration(seconds, nanos), "options.settle");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, Code::invalid_argument);
    EXPECT_EQ(refused.error().message, "options.settle must be a non-negative protobuf Duration");
  }
}

TEST(Durations, TheRequiredPositiveIntervalOfMultipleClicks) {
  const std::string name = "options.click.interval";
  auto smallest = proto_duration(0, 1);
  ASSERT_TRUE(required_positive_duration(name, &smallest));
  EXPECT_EQ(*required_positive_duration(name, &smallest), (kiv::base::Duration{0, 1}));
  auto message = [&](const google::protobuf::Duration* value) {
    return required_positive_duration(name, value).error().message;
  };
  EXPECT_EQ(message(nullptr), "options.click.interval is required for multiple clicks");
  auto malformed = proto_duration(1, -1);
  EXPECT_EQ(message(&malformed), "options.click.interval must be a non-negative protobuf Duration");
  auto negative = proto_duration(-1, 0);
  EXPECT_EQ(message(&negative), "options.click.interval must be a non-negative protobuf Duration");
  auto zero = proto_duration(0, 0);
  EXPECT_EQ(message(&zero), "options.click.interval must be positive");
}

TEST(Projections, AbsentValuesStayAbsentAndFramesAreAlwaysWritten) {
  dc::Window window;
  window.reference.id = "7";
  auto message = window_to_proto(window);
  EXPECT_EQ(message.ref().window_id(), "7");
  EXPECT_FALSE(message.has_title());
  EXPECT_FALSE(message.has_process_id());
  EXPECT_TRUE(message.has_frame());

  dc::Display display;
  display.id = "d";
  display.scale_factor = 2;
  auto displayed = display_to_proto(display);
  EXPECT_FALSE(displayed.has_name());
  EXPECT_FALSE(displayed.has_builtin());
  EXPECT_TRUE(displayed.has_frame());
  display.is_builtin = false;
  EXPECT_TRUE(display_to_proto(display).has_builtin());

  auto frame = captured_frame_to_proto(testing::capture(2, 1));
  EXPECT_EQ(frame.image().width(), 2u);
  EXPECT_EQ(frame.image().data().size(), 8u);
  EXPECT_FALSE(frame.has_fallback_reason());
  EXPECT_EQ(frame.backend(), "fake");
}

TEST(ResolveWindowRef, TheFirstByteEqualIdentifierOfAFreshListing) {
  RecordingDriver driver;
  driver.windows = {testing::window("5", 1), testing::window("5", 2), testing::window(" 6", 3)};
  auto first = resolve_window_ref(driver, "5");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->process_id, 1u);
  // Not trimmed: " 6" is found only as " 6".
  auto missing = resolve_window_ref(driver, "6");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, Code::not_found);
  EXPECT_EQ(missing.error().message, "unknown Window: 6");
  EXPECT_TRUE(resolve_window_ref(driver, " 6"));
  EXPECT_EQ(driver.calls().size(), 3u);  // listed afresh each time

  RecordingDriver quiet;
  auto blank = resolve_window_ref(quiet, "  ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message, "window.window_id is required");
  EXPECT_TRUE(quiet.calls().empty());
}

TEST(DisplaySelector, AbsentOrUnsetChoosesNothingAndBlankTextIsRefused) {
  EXPECT_EQ(*display_selector_from_proto(nullptr), std::nullopt);
  pb::DisplaySelector unset;
  EXPECT_EQ(*display_selector_from_proto(&unset), std::nullopt);
  pb::DisplaySelector named;
  named.set_name(" HDMI ");
  EXPECT_EQ(*display_selector_from_proto(&named), std::optional<std::string>(" HDMI "));
  pb::DisplaySelector blank_id;
  blank_id.mutable_display()->set_display_id("  ");
  auto refused = display_selector_from_proto(&blank_id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "display selector must contain a non-empty display id or name");
}

}  // namespace
}  // namespace kiv::runner
