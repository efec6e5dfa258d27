// app.probePermissions and app.activate over the fake desktop: outputs,
// verifications, dry runs and the handlers' own refusals.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "commands/command_bodies.hpp"
#include "commands_fixtures.hpp"
#include "kiv/cli_invoke/commands/app.hpp"
#include "kiv/driver_macos/native/platform_access.hpp"
#include "kiv/platform/fake_platform.hpp"

namespace kiv::cli_invoke::commands::app {
namespace {

using namespace kiv::cli_invoke::commands::testing;
using kiv::driver_common::PermissionProbe;
using kiv::driver_common::PermissionStatus;
using kiv::platform::FakeCall;
using kiv::platform::FakePlatform;
using kiv::platform::WindowInfo;

// The fake desktop, except that activation is accepted and changes nothing:
// whatever was in front stays there.
class StubbornDesktop final : public kiv::platform::Platform, public kiv::platform::Workspace {
 public:
  explicit StubbornDesktop(std::shared_ptr<FakePlatform> fake) : fake_(std::move(fake)) {}
  kiv::platform::WindowServer& window_server() override { return fake_->window_server(); }
  kiv::platform::Workspace& workspace() override { return *this; }
  kiv::platform::InputEvents& input() override { return fake_->input(); }
  kiv::platform::ScreenCapture& capture() override { return fake_->capture(); }
  kiv::platform::Pasteboard& pasteboard() override { return fake_->pasteboard(); }
  kiv::platform::Permissions& permissions() override { return fake_->permissions(); }
  kiv::platform::Accessibility& accessibility() override { return fake_->accessibility(); }
  kiv::platform::Approval& approval() override { return fake_->approval(); }
  kiv::platform::ClickWatch& click_watch() override { return fake_->click_watch(); }
  kiv::platform::TextRecognition& text_recognition() override { return fake_->text_recognition(); }
  kiv::platform::MediaPlayers& media() override { return fake_->media(); }

  kiv::platform::Result<std::vector<kiv::platform::RunningApplication>> running_applications() override {
    return fake_->running_applications();
  }
  kiv::platform::Result<std::optional<kiv::platform::RunningApplication>> application_for_pid(
      kiv::platform::ProcessId pid) override {
    return fake_->application_for_pid(pid);
  }
  kiv::platform::Result<std::optional<kiv::platform::RunningApplication>> frontmost_application() override {
    return fake_->frontmost_application();
  }
  kiv::platform::Status activate_window(kiv::platform::WindowId) override { return kiv::platform::ok(); }
  kiv::platform::Status activate_application(kiv::platform::ProcessId) override { return kiv::platform::ok(); }

 private:
  std::shared_ptr<FakePlatform> fake_;
};

WindowInfo window(kiv::platform::WindowId id, kiv::platform::ProcessId pid, std::string app) {
  WindowInfo w;
  w.id = id;
  w.owner_pid = pid;
  w.app = {app, app};
  w.title = app + " window";
  w.frame = {10, 10, 200, 100};
  return w;
}

class AppCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    fake->add_window(window(1, 100, "Xmessage"));
    fake->add_window(window(2, 200, "Xev"));
    fake->desktop().focused = 2;
    kiv::driver_macos::native::install_platform(fake);
  }
  void TearDown() override { kiv::driver_macos::native::install_platform(nullptr); }

  InvokeOutcome activate(std::string target, bool dry_run = false) {
    InvokeCommandInput input = input_for("app.activate");
    input.target = ExecutionTarget::application(std::move(target));
    input.dry_run = dry_run;
    return activate_app_body(std::move(input), kiv::driver_macos::driver::MacosDriverSession{});
  }

  std::shared_ptr<FakePlatform> fake = std::make_shared<FakePlatform>();
};

TEST_F(AppCommands, ProbeReportsEveryPermissionInItsSection) {
  auto outcome = probe_permissions_body(input_for("app.probePermissions"), kiv::driver_macos::PermissionApi{});
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  EXPECT_EQ(outcome->value->dump(),
            R"({"accessibility":"granted","automation_to_system_events":"granted","screen_capture_kit":"granted",)"
            R"("screen_recording":"granted"})");
  EXPECT_EQ(fields_of(*outcome->report), (Fields{{"Result", "permissions probed"}}));
  ASSERT_EQ(outcome->report->sections.size(), 1u);
  EXPECT_EQ(outcome->report->sections[0].title, "Permissions");
  EXPECT_EQ(fields_of(InvokeReport{outcome->report->sections[0].fields, {}, {}, {}}),
            (Fields{{"Screen Recording", "granted"},
                    {"ScreenCaptureKit", "granted"},
                    {"Accessibility", "granted"},
                    {"Automation to System Events", "granted"}}));
  EXPECT_TRUE(outcome->artifacts.empty());

  // Missing and unknown statuses, automation refused with the display gone.
  fake->desktop().permissions.accessibility = {kiv::platform::PermissionState::missing, "no XTEST"};
  fake->desktop().permissions.window_capture = {kiv::platform::PermissionState::failed, "no Composite"};
  fake->desktop().permissions.automation = {kiv::platform::PermissionState::missing, "no display"};
  auto mixed = probe_permissions_body(input_for("app.probePermissions"), kiv::driver_macos::PermissionApi{});
  ASSERT_TRUE(mixed.ok());
  EXPECT_EQ(fields_of(InvokeReport{mixed->report->sections[0].fields, {}, {}, {}}),
            (Fields{{"Screen Recording", "granted"},
                    {"ScreenCaptureKit", "unknown"},
                    {"Accessibility", "missing"},
                    {"Automation to System Events", "missing"}}));
}

TEST_F(AppCommands, ProbeDryRunProbesNothing) {
  InvokeCommandInput input = input_for("app.probePermissions");
  input.dry_run = true;
  EXPECT_TRUE(is_empty_output(probe_permissions_body(std::move(input), kiv::driver_macos::PermissionApi{})));
  EXPECT_EQ(fake->call_count(FakeCall::probe_permissions), 0u);
}

TEST_F(AppCommands, ActivationBringsTheApplicationToTheFront) {
  auto outcome = activate("Xmessage");
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  EXPECT_EQ(fields_of(*outcome->report), (Fields{{"Requested target", "Xmessage"},
                                                  {"Result", "activation request completed"},
                                                  {"Verification", "verified_foreground"},
                                                  {"Observed foreground", "Xmessage"}}));
  EXPECT_EQ(outcome->value->dump(),
            R"({"requested_bundle_id":"Xmessage","verification":{"observed_bundle_id":"Xmessage",)"
            R"("status":"verified_foreground"}})");
  EXPECT_EQ(fake->desktop().focused, std::optional<kiv::platform::WindowId>(1));
  EXPECT_TRUE(outcome->artifacts.empty());
}

TEST_F(AppCommands, ActivationThatLeavesAnotherApplicationInFront) {
  kiv::driver_macos::native::install_platform(std::make_shared<StubbornDesktop>(fake));
  auto outcome = activate("Xmessage");
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  EXPECT_EQ(fields_of(*outcome->report), (Fields{{"Requested target", "Xmessage"},
                                                  {"Result", "activation request completed"},
                                                  {"Verification", "activation_only_foreground_mismatch"},
                                                  {"Observed foreground", "Xev"}}));
}

TEST_F(AppCommands, ActivationWhoseForegroundCannotBeObserved) {
  fake->fail(FakeCall::frontmost_application, {kiv::platform::ErrorKind::unavailable, "the server went away", ""});
  auto outcome = activate("Xmessage");
  ASSERT_TRUE(outcome.ok()) << outcome.error().message;
  Fields fields = fields_of(*outcome->report);
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(fields[2], (std::pair<std::string, std::string>{"Verification", "activation_only_verification_unavailable"}));
  EXPECT_EQ(fields[3].first, "Verification detail");
  EXPECT_NE(fields[3].second.find("the server went away"), std::string::npos);
}

TEST_F(AppCommands, ActivationDryRunActivatesNothing) {
  auto outcome = activate("Xmessage", true);
  EXPECT_TRUE(is_empty_output(outcome));
  EXPECT_EQ(fake->call_count(FakeCall::activate_application), 0u);
  EXPECT_EQ(fake->desktop().focused, std::optional<kiv::platform::WindowId>(2));
}

TEST_F(AppCommands, RefusalsAndFailures) {
  EXPECT_EQ(failure_of(activate("nosuch.app")),
            std::make_pair(FailureCode::CommandFailed, std::string("running application \"nosuch.app\" was not found")));

  // Inputs that reach the handlers without the framework's target check.
  InvokeCommandInput targeted = input_for("app.probePermissions");
  targeted.target = ExecutionTarget::application("x");
  EXPECT_EQ(failure_of(probe_permissions_body(std::move(targeted), kiv::driver_macos::PermissionApi{})),
            std::make_pair(FailureCode::CommandFailed, std::string("app.probePermissions cannot use --target")));
  for (const std::string blank : {"", "   "}) {
    EXPECT_EQ(failure_of(activate_app_body(input_for("app.activate", {{"target", blank}}),
                                           kiv::driver_macos::driver::MacosDriverSession{})),
              std::make_pair(FailureCode::CommandFailed, std::string("app.activate requires --target")));
  }
  InvokeCommandInput window_target = input_for("app.activate");
  window_target.target = ExecutionTarget::window("4242");
  EXPECT_EQ(failure_of(activate_app_body(std::move(window_target), kiv::driver_macos::driver::MacosDriverSession{}))
                .first,
            FailureCode::CommandFailed);
  EXPECT_EQ(fake->call_count(FakeCall::activate_application), 0u);
}

}  // namespace
}  // namespace kiv::cli_invoke::commands::app
