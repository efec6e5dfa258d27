// Input target checks on the fake desktop: the one application with a
// bundle identifier, target validation, and focus confirmation.

#include <gtest/gtest.h>

#include "kiv/driver_macos/native/bridge.hpp"
#include "native/input_target.hpp"
#include "native_window_fixtures.hpp"

namespace kiv::driver_macos::native::testing {
namespace {

using kiv::platform::ErrorKind;
using kiv::platform::FakeCall;
using kiv::platform::PermissionState;

void expectFailure(const NativeActionResponse& r, const std::string& message, const std::string& hint) {
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error_message, message);
  EXPECT_EQ(r.recovery_hint, hint);
}

void expectOk(const NativeActionResponse& r) {
  EXPECT_TRUE(r.ok) << r.error_message.value_or("");
  EXPECT_FALSE(r.error_message.has_value() || r.recovery_hint.has_value());
}

// The cache behind running_application_pid lives as long as the process, so
// each test uses bundle identifiers of its own.
class RunningApplicationPid : public ::testing::Test {
 protected:
  void SetUp() override {
    fake->desktop().executable_paths[selfPid()] = executableOf(selfPid());
    fake->desktop().executable_paths[parentPid()] = executableOf(parentPid());
  }
  InstalledFake fake;
};

TEST_F(RunningApplicationPid, NoneOneOrSeveral) {
  LiveProcess other;
  fake->desktop().executable_paths[other.pid()] = executableOf(other.pid());
  fake->add_window(fakeWindow(1, selfPid(), "Tests", "org.example.one", "a"));
  fake->add_window(fakeWindow(2, selfPid(), "Tests", "org.example.one", "b"));  // one process, two windows
  fake->add_window(fakeWindow(3, parentPid(), "Shell", "org.example.two", "c"));
  fake->add_window(fakeWindow(4, other.pid(), "Shell", "org.example.two", "d"));
  struct Case {
    std::string bundle_id;
    std::int64_t pid;
  };
  const Case cases[] = {
      {"org.example.one", selfPid()},
      {"org.example.two", -1},
      {"no.such.app", 0},
      {"ORG.EXAMPLE.ONE", 0},   // letter case counts
      {"org.example.one ", 0},  // so do spaces
      {" org.example.one", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(bridge::running_application_pid(c.bundle_id), c.pid) << c.bundle_id;
}

// A listing that fails tells a desktop out of reach from an application that is not running;
// an application seen before is still found.
TEST_F(RunningApplicationPid, AnUnlistedDesktopIsNotAnApplicationThatDoesNotRun) {
  fake->add_window(fakeWindow(1, selfPid(), "Tests", "org.example.seen", "a"));
  EXPECT_EQ(bridge::running_application_pid("org.example.seen"), selfPid());
  struct Case {
    ErrorKind kind;
    std::int64_t answer;
  };
  for (const auto& c : {Case{ErrorKind::timed_out, -2}, Case{ErrorKind::unavailable, -3}, Case{ErrorKind::failed, 0}}) {
    fake->fail(FakeCall::running_applications, {c.kind, "listing failed", "retry"});
    EXPECT_EQ(bridge::running_application_pid("org.example.never"), c.answer);
    EXPECT_EQ(bridge::running_application_pid("org.example.seen"), selfPid());
  }
}

TEST_F(RunningApplicationPid, RemembersApplicationsWhileTheirProcessRuns) {
  fake->add_window(fakeWindow(1, selfPid(), "Tests", "org.example.remembered", "a"));
  EXPECT_EQ(bridge::running_application_pid("org.example.remembered"), selfPid());
  fake->desktop().windows.clear();  // the window is gone, the process still runs
  EXPECT_EQ(bridge::running_application_pid("org.example.remembered"), selfPid());
}

TEST_F(RunningApplicationPid, ForgetsExitedProcessesAndRejectsReusedIds) {
  const ProcessId gone = exitedPid();
  fake->desktop().executable_paths[gone] = executableOf(selfPid());
  fake->add_window(fakeWindow(1, gone, "Gone", "org.example.gone", "g"));
  EXPECT_EQ(bridge::running_application_pid("org.example.gone"), 0);

  // The recorded executable is not the one that now runs under the id.
  fake->add_window(fakeWindow(2, parentPid(), "Other", "org.example.reused", "r"));
  fake->desktop().executable_paths[parentPid()] = "/usr/bin/not-the-parent";
  EXPECT_EQ(bridge::running_application_pid("org.example.reused"), 0);
  fake->desktop().executable_paths[parentPid()] = "";
  EXPECT_EQ(bridge::running_application_pid("org.example.reused"), 0);
}

TEST(InputApplicationMatchesProcess, ComparesResolvedExecutables) {
  kiv::platform::RunningApplication app{selfPid(), {"Tests", "t"}, executableOf(selfPid()), {}};
  EXPECT_TRUE(inputApplicationMatchesProcess(app));
  app.executable_path = "/bin/sh";
  EXPECT_FALSE(inputApplicationMatchesProcess(app));
  app.executable_path = "/proc/" + std::to_string(selfPid()) + "/exe";  // a link to the same file
  EXPECT_TRUE(inputApplicationMatchesProcess(app));
  app.pid = exitedPid();
  EXPECT_FALSE(inputApplicationMatchesProcess(app));
}

class ValidateInputTarget : public ::testing::Test {
 protected:
  void SetUp() override {
    fake->add_window(fakeWindow(100, selfPid(), "Tests", "t", "mine"));
    fake->add_window(fakeWindow(200, parentPid(), "Shell", "s", "theirs"));
  }
  InstalledFake fake;
};

TEST_F(ValidateInputTarget, ChecksInOrder) {
  const std::string again = "resolve the target again";
  struct Case {
    std::int64_t pid, window;
    bool require_focus;
    std::optional<std::string> message;  // none: ok
  };
  const Case cases[] = {
      {0, 0, false, "target is not a running application"},
      {-3, 0, false, "target is not a running application"},
      {2147483648LL, 0, false, "target is not a running application"},
      {exitedPid(), 100, false, "target is not a running application"},
      {selfPid(), 0, true, std::nullopt},  // the process alone: nothing more is checked
      {selfPid(), 100, false, std::nullopt},
      {selfPid(), 100, true, std::nullopt},
      {selfPid(), 200, false, "target window or owner is stale"},
      {selfPid(), 300, false, "target window or owner is stale"},
      {selfPid(), -1, false, "target window or owner is stale"},
      {selfPid(), 4294967296LL, false, "target window or owner is stale"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.pid) + " " + std::to_string(c.window));
    auto r = bridge::validate_input_target(c.pid, c.window, c.require_focus);
    if (c.message) expectFailure(r, *c.message, again);
    else expectOk(r);
  }
}

// The desktop's reason, never a permission to grant: no XTEST, no display, no answer.
TEST_F(ValidateInputTarget, WithoutAccessibilityEveryCallIsDeniedWithTheDesktopsReason) {
  const std::string xtest = "set DISPLAY to a running X server that offers the XTEST extension and retry";
  struct Case {
    PermissionState state;
    std::string message, recovery;  // the probe's detail is the message
  };
  const Case cases[] = {
      {PermissionState::missing, "the X server offers no XTEST extension", xtest},
      {PermissionState::missing, "cannot open X display (unset)", xtest},
      {PermissionState::timed_out, "X display :9 did not answer within 3000 ms",
       "check that the X server is responsive and not grabbed by another client, then retry"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    fake->desktop().permissions.accessibility = kiv::platform::PermissionProbe{c.state, c.message};
    for (auto pid : {selfPid(), ProcessId{999999}, ProcessId{0}}) {
      expectFailure(bridge::validate_input_target(pid, 0, false), c.message, c.recovery);
    }
  }
}

TEST_F(ValidateInputTarget, AWindowTheApplicationCannotReachFailsOnlyWhenFocusIsRequired) {
  fake->fail(FakeCall::windows_of, {ErrorKind::failed, "cannot read", ""});
  expectOk(bridge::validate_input_target(selfPid(), 100, false));
  expectFailure(bridge::validate_input_target(selfPid(), 100, true), "target window could not be resolved through AX",
                "resolve a current window with accessible focus support");
}

class ConfirmInputFocus : public ::testing::Test {
 protected:
  void SetUp() override {
    fake->add_window(fakeWindow(100, selfPid(), "Tests", "t", "mine"));
    fake->add_window(fakeWindow(200, parentPid(), "Shell", "s", "theirs"));
    fake->desktop().focused = 200;
  }
  NativeActionResponse confirm(std::int64_t pid, std::int64_t window) {
    return confirmInputFocusOn(*fake, pid, window, clock);
  }
  InstalledFake fake;
  FakeWaitClock clock;
};

TEST_F(ConfirmInputFocus, ActivatesTheWindowOnceAndConfirmsAtOnce) {
  expectOk(confirm(selfPid(), 100));
  EXPECT_EQ(fake->desktop().focused, WindowId{100});
  EXPECT_EQ(fake->call_count(FakeCall::activate_window), 1u);
  EXPECT_EQ(clock.sleeps(), 0);
}

TEST_F(ConfirmInputFocus, TheProcessAloneNeedsOnlyToBeFrontmost) {
  expectOk(confirm(parentPid(), 0));
  EXPECT_EQ(fake->call_count(FakeCall::activate_window), 0u);
}

TEST_F(ConfirmInputFocus, GivesUpAfterOneSecondOfPolling) {
  expectFailure(confirm(selfPid(), 0), "target activation or window focus was not confirmed",
                "resolve and focus the target again");
  EXPECT_EQ(clock.slept(), std::chrono::milliseconds(1000));
  EXPECT_EQ(clock.sleeps(), 100);

  // Activated, but the focus never shows.
  FakeWaitClock second;
  fake->fail(FakeCall::focused_window, {ErrorKind::failed, "no focus", ""});
  expectFailure(confirmInputFocusOn(*fake, selfPid(), 100, second),
                "target activation or window focus was not confirmed", "resolve and focus the target again");
  EXPECT_EQ(fake->call_count(FakeCall::activate_window), 1u);
}

TEST_F(ConfirmInputFocus, APauseThatOutlastsTheWaitIsFollowedByOneMoreLook) {
  // Stopped for 30 s in the first pause; the process came to the front meanwhile.
  clock.stop_in_next_sleep(std::chrono::seconds(30), [&] { fake->desktop().focused = 100; });
  expectOk(confirm(selfPid(), 0));
  EXPECT_EQ(clock.sleeps(), 1);

  // The focus still elsewhere after the stop: one more look, then the failure.
  FakeWaitClock again;
  fake->desktop().focused = 200;
  again.stop_in_next_sleep(std::chrono::seconds(30), nullptr);
  expectFailure(confirmInputFocusOn(*fake, selfPid(), 0, again), "target activation or window focus was not confirmed",
                "resolve and focus the target again");
  EXPECT_EQ(again.sleeps(), 2);
}

TEST_F(ConfirmInputFocus, FailuresBeforeWaiting) {
  struct Case {
    std::int64_t pid, window;
    std::optional<kiv::platform::Error> activation_failure;
    std::string message, hint;
  };
  const Case cases[] = {
      {exitedPid(), 100, std::nullopt, "target is not a running application", "resolve the target again"},
      {0, 0, std::nullopt, "target is not a running application", "resolve the target again"},
      {selfPid(), 200, std::nullopt, "target window could not be resolved through AX", "resolve the target again"},
      {selfPid(), -4, std::nullopt, "target window could not be resolved through AX", "resolve the target again"},
      {selfPid(), 100, kiv::platform::Error{ErrorKind::failed, "refused", ""}, "target window raise failed: -25200",
       "focus the target window and retry"},
      {selfPid(), 100, kiv::platform::Error{ErrorKind::not_found, "gone", ""}, "target window raise failed: -25202",
       "focus the target window and retry"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    fake->clear_failures();
    if (c.activation_failure) fake->fail(FakeCall::activate_window, *c.activation_failure);
    FakeWaitClock fresh;
    expectFailure(confirmInputFocusOn(*fake, c.pid, c.window, fresh), c.message, c.hint);
    EXPECT_EQ(fresh.sleeps(), 0);
  }
}

}  // namespace
}  // namespace kiv::driver_macos::native::testing
