// The permission probe of the driver session: native statuses mapped by
// name, automation from the foreground control's activation check.

#include <gtest/gtest.h>

#include <memory>

#include "kiv/driver_macos/foreground_control.hpp"
#include "kiv/driver_macos/native/platform_access.hpp"
#include "kiv/driver_macos/permission_api.hpp"
#include "kiv/platform/fake_platform.hpp"
#include "session_window_fakes.hpp"

namespace kiv::driver_macos {
namespace {

using kiv::driver_common::PermissionProbe;
using kiv::driver_common::PermissionStatus;
using native::permission::NativePermissionReport;
using S = PermissionStatus;

PermissionProbe probe_with(NativePermissionReport report, std::shared_ptr<foreground::ForegroundControl> control) {
  PermissionApi api([report] { return report; }, std::move(control));
  auto probe = api.probe();
  EXPECT_TRUE(probe.ok());
  return probe.ok() ? *probe : PermissionProbe{};
}

TEST(SessionPermissions, NativeStatusesMapByName) {
  struct Case {
    NativePermissionReport native;
    PermissionProbe expected;
  };
  std::vector<Case> cases{
      {{"granted", "granted", std::nullopt, "granted"}, {S::Granted, S::Granted, S::Granted, S::Granted}},
      // A capture-kit probe that timed out or failed is unknown; its explanation is dropped.
      {{"granted", "timed_out", "slow", "granted"}, {S::Granted, S::Unknown, S::Granted, S::Granted}},
      {{"granted", "failed", "no Composite", "granted"}, {S::Granted, S::Unknown, S::Granted, S::Granted}},
      // Screen recording and the capture kit are reported independently.
      {{"missing", "granted", std::nullopt, "granted"}, {S::Missing, S::Granted, S::Granted, S::Granted}},
      {{"missing", "failed", "x", "missing"}, {S::Missing, S::Unknown, S::Missing, S::Granted}},
      {{"timed_out", "granted", std::nullopt, "failed"}, {S::Unknown, S::Granted, S::Unknown, S::Granted}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.native.screen_recording + "/" + c.native.screen_capture_kit + "/" + c.native.accessibility);
    EXPECT_EQ(probe_with(c.native, std::make_shared<test::RecordingForeground>()), c.expected);
  }
}

TEST(SessionPermissions, ADesktopThatDidNotAnswerFailsTheProbe) {
  auto foreground = std::make_shared<test::RecordingForeground>();
  PermissionApi api([] { return NativePermissionReport{"timed_out", "timed_out", "slow", "timed_out"}; }, foreground);
  auto probe = api.probe();
  ASSERT_FALSE(probe.ok());
  EXPECT_EQ(probe.error().to_string(),
            "the desktop did not answer the permission probe in time; recovery=retry when the X server answers");
  EXPECT_EQ(foreground->activation_checks, 0);
}

TEST(SessionPermissions, AutomationIsMissingWhenActivationIsNotPossible) {
  const NativePermissionReport all{"granted", "granted", std::nullopt, "granted"};
  auto refusing = std::make_shared<test::RecordingForeground>();
  refusing->activation_refusal = "cannot open X display (unset)";
  auto probe = probe_with(all, refusing);
  EXPECT_EQ(probe.automation_to_system_events, S::Missing);
  EXPECT_EQ(probe.accessibility, S::Granted);
  EXPECT_EQ(refusing->activation_checks, 1);
  EXPECT_TRUE(refusing->requests.empty());  // nothing was brought to the front

  EXPECT_EQ(probe_with(all, nullptr).automation_to_system_events, S::Missing);
}

TEST(SessionPermissions, ThePlatformControlAsksThePermissionReport) {
  auto control = foreground::platform_foreground_control();
  native::install_platform(nullptr);
  EXPECT_FALSE(control->check_activation().ok());

  auto fake = std::make_shared<kiv::platform::FakePlatform>();
  native::install_platform(fake);
  EXPECT_TRUE(control->check_activation().ok());
  fake->desktop().permissions.automation = {kiv::platform::PermissionState::missing, "cannot open X display :99"};
  auto refused = control->check_activation();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "cannot open X display :99");
  EXPECT_EQ(fake->call_count(kiv::platform::FakeCall::activate_application), 0u);

  // Over the whole probe: the platform's answer reaches the automation status.
  PermissionApi api([] { return NativePermissionReport{"granted", "granted", std::nullopt, "granted"}; }, control);
  EXPECT_EQ(api.probe()->automation_to_system_events, S::Missing);
  native::install_platform(nullptr);
}

}  // namespace
}  // namespace kiv::driver_macos
