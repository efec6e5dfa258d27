// Application activation: the request and its script line, the foreground
// control, and the verification read from the window listing.

#include <gtest/gtest.h>

#include <memory>

#include "kiv/driver_macos/activation.hpp"
#include "kiv/driver_macos/native/platform_access.hpp"
#include "kiv/platform/fake_platform.hpp"
#include "session_window_fakes.hpp"

namespace kiv::driver_macos {
namespace {

using kiv::base::Duration;
using kiv::driver_common::ApplicationActivationResult;
using kiv::driver_common::ApplicationActivationVerification;
using kiv::driver_common::DriverError;
using foreground::ForegroundRequest;
using Verification = ApplicationActivationVerification;

TEST(SessionActivation, ScriptLinesAndEscaping) {
  struct Case {
    const char* bundle_id;
    std::string app;
    std::string script;
  };
  const Case cases[] = {
      {" com.x ", "com.x", "tell application id \"com.x\" to activate"},
      {"com.x\t\n", "com.x", "tell application id \"com.x\" to activate"},
      {"a\"b", "a\"b", "tell application id \"a\\\"b\" to activate"},
      {"a\\b", "a\\b", "tell application id \"a\\\\b\" to activate"},
      // The backslash is doubled before the quote is escaped, so the quote
      // cannot end the string early.
      {"x\\\"", "x\\\"", "tell application id \"x\\\\\\\"\" to activate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bundle_id);
    auto request = application::activation_script(c.bundle_id);
    ASSERT_TRUE(request.ok());
    EXPECT_EQ(request->by, ForegroundRequest::By::bundle_id);
    EXPECT_EQ(request->app, c.app);
    EXPECT_EQ(request->script, c.script);
  }
  for (const char* blank : {"", "   ", "\n\t"}) {
    EXPECT_EQ(application::activation_script(blank).error(),
              DriverError::invalid_input("application activation requires a non-empty bundle id"));
  }
}

TEST(SessionActivation, OtherScriptLines) {
  EXPECT_EQ(ForegroundRequest::for_process(4321).script,
            "tell application \"System Events\" to set frontmost of first application process whose unix id is 4321 "
            "to true");
  EXPECT_EQ(ForegroundRequest::for_app_name("My \"App\"").script, "tell application \"My \\\"App\\\"\" to activate");
  EXPECT_EQ(ForegroundRequest::for_app_name("My \"App\"").app, "My \"App\"");
}

TEST(SessionActivation, VerificationRules) {
  using Observation = kiv::base::Result<std::string, std::string>;
  struct Case {
    const char* name;
    Observation observation;
    Verification expected;
  };
  const Case cases[] = {
      {"failed observation", kiv::base::err("frontmost application observation failed: x"),
       {Verification::ActivationOnlyVerificationUnavailable{"frontmost application observation failed: x"}}},
      {"same id in another case", Observation(std::string("COM.X")), {Verification::VerifiedForeground{"COM.X"}}},
      {"another application", Observation(std::string("org.other")),
       {Verification::ActivationOnlyForegroundMismatch{"org.other"}}},
      {"nothing in front", Observation(std::string(" ")),
       {Verification::ActivationOnlyVerificationUnavailable{
           "WindowServer observation did not identify a frontmost application bundle id"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(application::activation_verification("com.x", c.observation), c.expected);
  }
}

class SessionActivationRun : public ::testing::Test {
 protected:
  driver::MacosDriverSession session() { return driver::MacosDriverSession(foreground, lister.lister()); }

  std::shared_ptr<test::RecordingForeground> foreground = std::make_shared<test::RecordingForeground>();
  test::ScriptedLister lister{{test::listing({}, "Pad", "com.x", "")}, {}};
};

TEST_F(SessionActivationRun, ActivatesThenReadsTheFrontFromOneRowListing) {
  auto result = session().activate_bundle_id(" com.x ", Duration::zero());
  ASSERT_TRUE(result.ok()) << result.error().to_string();
  EXPECT_EQ(*result, (ApplicationActivationResult{"com.x", {Verification::VerifiedForeground{"com.x"}}}));
  ASSERT_EQ(foreground->requests.size(), 1u);
  EXPECT_EQ(foreground->requests[0], ForegroundRequest::for_bundle_id("com.x"));
  ASSERT_EQ(lister.requests.size(), 1u);
  EXPECT_EQ(lister.requests[0], (native::NativeWindowListRequest{1, ""}));
}

TEST_F(SessionActivationRun, ABlankIdRunsNothing) {
  EXPECT_EQ(session().activate_bundle_id("  ", Duration::zero()).error(),
            DriverError::invalid_input("application activation requires a non-empty bundle id"));
  EXPECT_TRUE(foreground->requests.empty());
  EXPECT_TRUE(lister.requests.empty());
}

TEST_F(SessionActivationRun, ARefusedActivationIsBackendWithTheReason) {
  foreground->refusal = "no window of process 12";
  EXPECT_EQ(session().activate_bundle_id("com.x", Duration::zero()).error(),
            DriverError::backend("application activation failed: no window of process 12"));
  EXPECT_TRUE(lister.requests.empty());
}

TEST_F(SessionActivationRun, AFailedListingLeavesTheActivationSuccessful) {
  lister.answers.front().error_message = "no server";
  auto result = session().activate_bundle_id("com.x", Duration::zero());
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->verification,
            (Verification{Verification::ActivationOnlyVerificationUnavailable{
                "frontmost application observation failed: macos native list_windows failed: no server; "
                "recovery=retry or run kiv doctor"}}));
}

TEST_F(SessionActivationRun, AnotherApplicationInFrontIsAMismatch) {
  lister.answers.front().frontmost_app_bundle_id = "org.other";
  auto result = session().activate_bundle_id("com.x", Duration::zero());
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->verification, (Verification{Verification::ActivationOnlyForegroundMismatch{"org.other"}}));
}

// The desktop's foreground control and listing, over a scripted desktop.
class SessionActivationOnPlatform : public ::testing::Test {
 protected:
  void SetUp() override {
    add(1, 100, {"Pad", "com.x.pad"}, "Pad doc");
    add(2, 200, {"Viewer", "org.viewer"}, "Photo");
    fake->desktop().focused = 2;
    native::install_platform(fake);
  }
  void TearDown() override { native::install_platform(nullptr); }

  void add(kiv::platform::WindowId id, kiv::platform::ProcessId pid, kiv::platform::AppIdentity app,
           std::string title) {
    kiv::platform::WindowInfo window;
    window.id = id;
    window.owner_pid = pid;
    window.app = std::move(app);
    window.title = std::move(title);
    window.frame = {0, 0, 300, 200};
    fake->add_window(window);
  }

  std::shared_ptr<kiv::platform::FakePlatform> fake = std::make_shared<kiv::platform::FakePlatform>();
};

TEST_F(SessionActivationOnPlatform, ActivatesTheApplicationOfTheBundleId) {
  auto result = driver::MacosDriverSession().activate_bundle_id("COM.X.PAD", Duration::zero());
  ASSERT_TRUE(result.ok()) << result.error().to_string();
  EXPECT_EQ(result->verification, (Verification{Verification::VerifiedForeground{"com.x.pad"}}));
  EXPECT_EQ(fake->desktop().focused, 1u);
}

TEST_F(SessionActivationOnPlatform, TheApplicationsOwnWindowComesForwardNotItsProcesssFrontmost) {
  // One process shows a window of two applications; the other one is in front.
  add(3, 300, {"Alpha", "Alpha"}, "alpha");
  add(4, 300, {"Beta", "Beta"}, "beta");
  ASSERT_TRUE(fake->workspace().activate_window(4).ok());
  for (auto [wanted, window] : {std::pair{"Alpha", 3u}, std::pair{"Beta", 4u}, std::pair{"Alpha", 3u}}) {
    SCOPED_TRACE(wanted);
    auto result = driver::MacosDriverSession().activate_bundle_id(wanted, Duration::zero());
    ASSERT_TRUE(result.ok()) << result.error().to_string();
    EXPECT_EQ(result->verification, (Verification{Verification::VerifiedForeground{wanted}}));
    EXPECT_EQ(fake->desktop().focused, window);
  }
}

TEST_F(SessionActivationOnPlatform, RequestsByProcessAndByName) {
  auto control = foreground::platform_foreground_control();
  ASSERT_TRUE(control->bring_to_front(ForegroundRequest::for_process(100)).ok());
  EXPECT_EQ(fake->desktop().focused, 1u);
  ASSERT_TRUE(control->bring_to_front(ForegroundRequest::for_app_name("viewer")).ok());
  EXPECT_EQ(fake->desktop().focused, 2u);
}

TEST_F(SessionActivationOnPlatform, UnknownApplicationsAndRefusals) {
  auto control = foreground::platform_foreground_control();
  struct Case {
    ForegroundRequest request;
    DriverError error;
  };
  // An application that does not run is not found (a caller's mistake, not
  // the desktop's failure); a refusal of the desktop is the backend's.
  const Case cases[] = {
      {ForegroundRequest::for_bundle_id("com.none"), DriverError::not_found("running application \"com.none\"")},
      {ForegroundRequest::for_app_name("Nope"), DriverError::not_found("running application named \"Nope\"")},
      {ForegroundRequest::for_process(999),
       DriverError::backend("application activation failed: no application with pid 999")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.to_string());
    auto outcome = control->bring_to_front(c.request);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), c.error);
  }
  EXPECT_EQ(driver::MacosDriverSession().activate_bundle_id("com.none", Duration::zero()).error(),
            DriverError::not_found("running application \"com.none\""));
  EXPECT_EQ(fake->desktop().focused, 2u);

  native::install_platform(nullptr);
  auto without = control->bring_to_front(ForegroundRequest::for_process(100));
  ASSERT_FALSE(without.ok());
  EXPECT_EQ(without.error(),
            DriverError::backend("application activation failed: no desktop platform is installed in this process"));
}

}  // namespace
}  // namespace kiv::driver_macos
