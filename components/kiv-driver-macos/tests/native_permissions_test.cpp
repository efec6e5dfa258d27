// Permission probes: the Linux meaning of each status over a scripted
// desktop, and on real X servers with and without what each one needs.

#include <gtest/gtest.h>

#include <memory>

#include "desktop_environment.hpp"
#include "kiv/driver_macos/native/bridge.hpp"
#include "kiv/driver_macos/native/permission.hpp"
#include "kiv/driver_macos/native/platform_access.hpp"
#include "kiv/platform/fake_platform.hpp"
#include "kiv/platform/linux_x11/x11_platform.hpp"
#include "native_silent_server.hpp"

namespace kiv::driver_macos {
namespace {

using namespace native;
using kiv::platform::PermissionProbe;
using kiv::platform::PermissionState;
using Status = NativePermissionStatus;

constexpr const char* kTimedOut = "ScreenCaptureKit permission probe timed out after 3 seconds";

struct Expected {
  Status screen_recording;
  Status screen_capture_kit;
  std::optional<std::string> screen_capture_kit_error;
  Status accessibility;
};

void expect_probe(const NativePermissionProbeResponse& response, const Expected& expected) {
  EXPECT_EQ(response.screen_recording, expected.screen_recording);
  EXPECT_EQ(response.screen_capture_kit, expected.screen_capture_kit);
  EXPECT_EQ(response.screen_capture_kit_error, expected.screen_capture_kit_error);
  EXPECT_EQ(response.accessibility, expected.accessibility);
}

TEST(NativePermissions, EachStatusFollowsItsOwnProbe) {
  const PermissionProbe granted{PermissionState::granted, {}};
  struct Case {
    std::string name;
    kiv::platform::PermissionReport report;
    Expected expected;
  };
  std::vector<Case> cases{
      {"everything", {granted, granted, granted, granted}, {Status::Granted, Status::Granted, {}, Status::Granted}},
      {"no XTEST",
       {{PermissionState::missing, "the X server offers no XTEST extension"}, granted, granted, granted},
       {Status::Granted, Status::Granted, {}, Status::Missing}},
      {"root unreadable, windows capturable",
       {granted, {PermissionState::missing, "no pixels"}, granted, granted},
       {Status::Missing, Status::Granted, {}, Status::Granted}},
      {"no Composite",
       {granted, granted, {PermissionState::failed, "the X server offers no Composite extension"}, granted},
       {Status::Granted, Status::Failed, "the X server offers no Composite extension", Status::Granted}},
      {"failure without detail",
       {granted, granted, {PermissionState::missing, {}}, granted},
       {Status::Granted, Status::Failed, "ScreenCaptureKit returned no shareable content", Status::Granted}},
      {"server too slow",
       {{PermissionState::timed_out, "slow"}, {PermissionState::timed_out, "slow"},
        {PermissionState::timed_out, "slow"}, {PermissionState::timed_out, "slow"}},
       {Status::TimedOut, Status::TimedOut, kTimedOut, Status::TimedOut}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto fake = std::make_shared<kiv::platform::FakePlatform>();
    fake->desktop().permissions = c.report;
    install_platform(fake);
    expect_probe(bridge::probe_permissions(), c.expected);
  }
}

TEST(NativePermissions, WithoutADesktopPlatformNothingIsGranted) {
  install_platform(nullptr);
  auto response = bridge::probe_permissions();
  EXPECT_EQ(response.screen_recording, Status::Missing);
  EXPECT_EQ(response.screen_capture_kit, Status::Failed);
  EXPECT_TRUE(response.screen_capture_kit_error.has_value());
  EXPECT_EQ(response.accessibility, Status::Missing);
}

TEST(NativePermissions, StatusNamesForTheDoctor) {
  NativePermissionProbeResponse response{Status::Missing, Status::TimedOut, kTimedOut, Status::Failed};
  EXPECT_EQ(permission::native_permission_report(response),
            (permission::NativePermissionReport{"missing", "timed_out", kTimedOut, "failed"}));
  EXPECT_EQ(permission::native_status_name(Status::Granted), "granted");
}

TEST(NativePermissionsOnX, XvfbGrantsEverything) {
  install_platform(kiv::platform::linux_x11::make_x11_platform({kiv::test::shared_desktop().display(), std::chrono::seconds(10)}));
  expect_probe(bridge::probe_permissions(), {Status::Granted, Status::Granted, {}, Status::Granted});
}

TEST(NativePermissionsOnX, AServerWithoutXtestDeniesAccessibility) {
  kiv::test::XDesktop desktop(kiv::test::DesktopOptions{false, {"-extension", "XTEST"}});
  install_platform(kiv::platform::linux_x11::make_x11_platform({desktop.display(), std::chrono::seconds(10)}));
  expect_probe(bridge::probe_permissions(), {Status::Granted, Status::Granted, {}, Status::Missing});
  install_platform(nullptr);
}

TEST(NativePermissionsOnX, WithoutADisplayTheCaptureProbeFails) {
  install_platform(kiv::platform::linux_x11::make_x11_platform({std::nullopt, std::chrono::seconds(10)}));
  expect_probe(bridge::probe_permissions(),
               {Status::Missing, Status::Failed, "cannot open X display (unset)", Status::Missing});
}

TEST(NativePermissionsOnX, ASilentServerTimesOutTheCaptureProbe) {
  kiv::test::SilentXServer server;
  ASSERT_TRUE(server.ready());
  install_platform(kiv::platform::linux_x11::make_x11_platform({server.display(), std::chrono::seconds(10)}));
  expect_probe(bridge::probe_permissions(), {Status::TimedOut, Status::TimedOut, kTimedOut, Status::TimedOut});
  install_platform(nullptr);
}

}  // namespace
}  // namespace kiv::driver_macos
