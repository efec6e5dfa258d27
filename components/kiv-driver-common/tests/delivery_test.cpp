#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kiv/base/json.hpp"
#include "kiv/driver_common/delivery.hpp"

namespace kiv::driver_common {
namespace {

using kiv::base::Json;
using P = InputDeliveryPath;

std::string compact(const Json& value) { return kiv::base::to_json_compact(value); }

InputAttempt failed(P path, std::optional<std::string> message = std::nullopt) { return {path, false, message}; }
InputAttempt succeeded(P path) { return {path, true, std::nullopt}; }

TEST(InputActionResultSingleSuccess, SerialisesWithOneAttemptAndNoDisturbance) {
  EXPECT_EQ(compact(Json(InputActionResult::single_success(P::ClipboardPaste))),
            R"({"selected_path":"clipboard_paste","attempts":[{"path":"clipboard_paste","succeeded":true,)"
            R"("message":null}],"verified":false,"mouse_disturbance":"none","focus_disturbance":"none",)"
            R"("clipboard_disturbance":"none"})");
}

TEST(InputActionResultJson, WritesMessagesAndDisturbanceLevels) {
  InputActionResult result{P::ForegroundSystemEvents,
                           {failed(P::AxPress, "no press action"), succeeded(P::ForegroundSystemEvents)},
                           true,
                           DisturbanceLevel::Temporary,
                           DisturbanceLevel::Foreground,
                           DisturbanceLevel::Unknown};
  EXPECT_EQ(compact(Json(result)),
            R"({"selected_path":"foreground_system_events","attempts":[{"path":"ax_press","succeeded":false,)"
            R"("message":"no press action"},{"path":"foreground_system_events","succeeded":true,"message":null}],)"
            R"("verified":true,"mouse_disturbance":"temporary","focus_disturbance":"foreground",)"
            R"("clipboard_disturbance":"unknown"})");
}

TEST(InputDeliveryPathNames, AreSnakeCaseInOrder) {
  const std::vector<std::string> names = {
      "noop",          "ax_press",         "ax_focus",          "ax_set_value",
      "ax_scroll",     "ax_selected_text", "window_targeted_mouse", "window_targeted_wheel",
      "window_targeted_keyboard", "window_targeted_keyboard_scroll", "clipboard_paste",
      "foreground_system_events", "unsupported"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(compact(Json(static_cast<P>(i))), '"' + names[i] + '"');
  }
}

struct ValidateCase {
  P selected;
  std::vector<InputAttempt> attempts;
  bool valid;
};

TEST(InputActionResultValidate, RequiresSuccessfulAttemptsToNameTheSelectedPath) {
  const std::vector<ValidateCase> cases = {
      {P::ForegroundSystemEvents, {failed(P::AxPress), succeeded(P::ForegroundSystemEvents)}, true},
      {P::AxPress, {failed(P::AxPress), succeeded(P::ForegroundSystemEvents)}, false},
      {P::Noop, {}, true},
      {P::Unsupported, {failed(P::AxPress), failed(P::ClipboardPaste)}, true},
      {P::ClipboardPaste, {succeeded(P::ClipboardPaste), succeeded(P::ClipboardPaste)}, true},
      {P::ClipboardPaste, {succeeded(P::ClipboardPaste), succeeded(P::AxSetValue)}, false},
  };
  for (const ValidateCase& c : cases) {
    InputActionResult result;
    result.selected_path = c.selected;
    result.attempts = c.attempts;
    auto status = result.validate();
    EXPECT_EQ(status.ok(), c.valid) << path_name(c.selected);
    if (!status.ok()) {
      EXPECT_EQ(status.error(), "successful input attempt must match selected_path");
    }
  }
}

struct ReasonCase {
  std::vector<InputAttempt> attempts;
  std::optional<std::string> reason;
};

TEST(InputActionResultFallbackReason, ReadsOnlyTheFirstFailedAttempt) {
  const std::vector<ReasonCase> cases = {
      {{failed(P::AxPress), failed(P::AxFocus, "x")}, std::nullopt},
      {{failed(P::AxPress, "first"), failed(P::AxFocus, "second")}, "first"},
      {{succeeded(P::AxPress), failed(P::AxFocus, "late")}, "late"},
      {{succeeded(P::AxPress)}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const ReasonCase& c : cases) {
    InputActionResult result;
    result.attempts = c.attempts;
    EXPECT_EQ(result.fallback_reason(), c.reason);
  }
}

TEST(KeyboardInputErrorText, CountsCompletedActionsAndPresses) {
  KeyboardInputProgress progress{2, {InputActionResult::single_success(P::WindowTargetedKeyboard),
                                     InputActionResult::single_success(P::ClipboardPaste)},
                                 3};
  KeyboardInputError error{progress, DriverError::invalid_input("unknown key")};
  EXPECT_EQ(error.to_string(), "keyboard action 2 failed after 2 complete actions and 3 presses: unknown key");
  KeyboardInputError first{KeyboardInputProgress{}, DriverError::permission_denied("accessibility", "x", "y")};
  EXPECT_EQ(first.to_string(),
            "keyboard action 0 failed after 0 complete actions and 0 presses: accessibility permission was denied: x; "
            "recovery: y");
}

TEST(KeyboardInputProgressJson, WritesIndexCompletedAndPressesInOrder) {
  EXPECT_EQ(compact(Json(KeyboardInputProgress{})), R"({"action_index":0,"completed":[],"completed_presses":0})");
  KeyboardInputProgress progress{1, {InputActionResult::single_success(P::Noop)}, 4};
  Json json = progress;
  EXPECT_EQ(json["action_index"], 1u);
  EXPECT_EQ(compact(json["completed"][0]), compact(Json(InputActionResult::single_success(P::Noop))));
  EXPECT_EQ(json["completed_presses"], 4u);
}

}  // namespace
}  // namespace kiv::driver_common
