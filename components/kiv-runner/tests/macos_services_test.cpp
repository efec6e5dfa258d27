// Permissions, accessibility focus, activation and media against a
// recording driver.
#include <gtest/gtest.h>

#include <cmath>

#include "macos_methods.hpp"
#include "recording_driver.hpp"

namespace kiv::runner {
namespace {

namespace media = kiv::media_macos;
namespace pb = kiv::api::driver::v1;
using testing::RecordingDriver;

TEST(Permissions, EachStatusIsTheDriversPlusOne) {
  RecordingDriver driver;
  auto probe = probe_permissions(driver);
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->screen_recording(), mpb::PERMISSION_STATUS_GRANTED);
  EXPECT_EQ(probe->screen_capture_kit(), mpb::PERMISSION_STATUS_MISSING);
  EXPECT_EQ(probe->accessibility(), mpb::PERMISSION_STATUS_UNKNOWN);
  EXPECT_EQ(probe->automation_to_system_events(), mpb::PERMISSION_STATUS_GRANTED);
}

TEST(FocusText, TheSelectorIsCheckedBeforeTheApplication) {
  RecordingDriver driver;
  auto refused = [&](const mpb::FocusTextRequest& request) { return focus_text(driver, request).error().message; };
  mpb::FocusTextRequest request;
  EXPECT_EQ(refused(request), "selector is required");
  request.set_query("  ");
  EXPECT_EQ(refused(request), "query must be non-empty");
  request.set_path("");
  EXPECT_EQ(refused(request), "path must be non-empty");
  request.set_query("Name");
  EXPECT_EQ(refused(request), "accessibility.focus_text requires a non-empty app");
  request.set_application("zenity");
  request.set_expected_role("");
  EXPECT_EQ(refused(request), "accessibility.focus_text expected_role must be non-empty when supplied");
  EXPECT_TRUE(driver.calls().empty());
  request.clear_expected_role();
  auto focused = focus_text(driver, request);
  ASSERT_TRUE(focused) << focused.error().message;
  EXPECT_EQ(focused->result().app(), "zenity");
  EXPECT_EQ(focused->result().action().selected_path(), pb::INPUT_DELIVERY_PATH_AX_FOCUS);
  EXPECT_EQ(driver.last_focus.expected_role, std::nullopt);
}

TEST(Activation, TheIdentifierIsTrimmedAndTheSettleDefaultsTo150Milliseconds) {
  RecordingDriver driver;
  mpb::ActivateBundleIdRequest request;
  request.set_bundle_id("  ");
  EXPECT_EQ(activate_bundle_id(driver, request).error().message, "bundle_id is required");
  request.set_bundle_id("com.x");
  request.mutable_settle()->set_seconds(-1);
  EXPECT_EQ(activate_bundle_id(driver, request).error().message, "settle must be a non-negative protobuf Duration");
  EXPECT_TRUE(driver.calls().empty());

  request.set_bundle_id(" Xmessage ");
  request.clear_settle();
  auto activated = activate_bundle_id(driver, request);
  ASSERT_TRUE(activated);
  EXPECT_EQ(driver.last_bundle_id, "Xmessage");
  EXPECT_EQ(driver.last_settle, kiv::base::Duration::from_millis(150));
  EXPECT_EQ(activated->requested_bundle_id(), "Xmessage");
  EXPECT_EQ(activated->verification().verified_foreground().observed_bundle_id(), "Xmessage");
  request.mutable_settle();
  ASSERT_TRUE(activate_bundle_id(driver, request));
  EXPECT_TRUE(driver.last_settle.is_zero());
}

TEST(Media, TheCodesOfReadsAndOfTransportCommands) {
  RecordingDriver driver;
  driver.on_now_playing = [] { return kiv::base::err(media::MediaError::native("no bus", "start one")); };
  driver.on_control_media = [](media::MediaCommand) { return kiv::base::err(media::MediaError::native("no bus", "start one")); };
  auto read = get_now_playing(driver);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().code, Code::unavailable);
  EXPECT_EQ(read.error().message, "macos now-playing read failed: no bus; recovery=start one");
  for (auto command : {media::MediaCommand::Play, media::MediaCommand::Next, media::MediaCommand::Previous}) {
    auto sent = control_media(driver, command);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().code, Code::unknown);
    EXPECT_EQ(sent.error().message,
              "media command outcome is uncertain; do not retry automatically: macos now-playing read failed: no bus; "
              "recovery=start one");
    EXPECT_EQ(driver.last_command, command);
  }

  driver.on_now_playing = [] { return kiv::base::err(media::MediaError{media::MediaError::UnsupportedPlatform{}}); };
  driver.on_control_media = [](media::MediaCommand) {
    return kiv::base::err(media::MediaError{media::MediaError::UnsupportedPlatform{}});
  };
  EXPECT_EQ(get_now_playing(driver).error().code, Code::unimplemented);
  auto unsupported = control_media(driver, media::MediaCommand::Pause);
  EXPECT_EQ(unsupported.error().code, Code::unimplemented);
  EXPECT_EQ(unsupported.error().message, "now-playing read is only available on macOS");
}

TEST(Media, AbsentValuesStayAbsentAndNonFiniteOnesAreInternal) {
  RecordingDriver driver;
  media::NowPlayingState state;
  state.present = true;
  state.elapsed_seconds = 3.5;
  state.supports_like = false;
  driver.on_now_playing = [&] { return state; };
  auto read = get_now_playing(driver);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->state().has_supports_like());
  EXPECT_FALSE(read->state().supports_like());
  EXPECT_FALSE(read->state().has_is_liked());
  EXPECT_FALSE(read->state().has_duration_seconds());

  state.elapsed_seconds = std::nan("");
  EXPECT_EQ(get_now_playing(driver).error().message, "macOS now-playing backend returned non-finite elapsed_seconds");
  EXPECT_EQ(get_now_playing(driver).error().code, Code::internal);
  state.duration_seconds = INFINITY;
  EXPECT_EQ(get_now_playing(driver).error().message, "macOS now-playing backend returned non-finite duration_seconds");

  driver.on_control_media = [&](media::MediaCommand command) {
    return media::MediaControlOutcome::make(command, media::NowPlayingState{}, state);
  };
  EXPECT_EQ(control_media(driver, media::MediaCommand::Toggle).error().message,
            "macOS now-playing backend returned non-finite duration_seconds");
}

}  // namespace
}  // namespace kiv::runner
