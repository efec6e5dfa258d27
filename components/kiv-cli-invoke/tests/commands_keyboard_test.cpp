// The keyboard commands: action lists, the executor and its output, the
// decoding for a Runner, and the text focus output; over recorded native
// calls, scripted listings and a keeping trace store.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "commands_fixtures.hpp"
#include "listed_window.hpp"
#include "keeping_store.hpp"
#include "kiv/cli_invoke/commands/keyboard.hpp"
#include "kiv/driver_macos/recording_input_calls.hpp"
#include "kiv/tracing/context.hpp"
#include "kiv/tracing/dispatch.hpp"
#include "kiv/tracing/store.hpp"

namespace kiv::cli_invoke::commands::keyboard {
namespace {

using namespace kiv::cli_invoke::commands::testing;
using namespace kiv::tracing;
using kiv::base::Duration;
using kiv::driver_common::InputPolicy;
using kiv::driver_common::KeyboardInput;
using Lines = std::vector<std::string>;

std::string actions_reading(const std::string& text) {
  auto read = into_keyboard_inputs(InputKeyboardArgs{text, std::nullopt});
  return read ? std::string("<ok>") : read.error();
}

TEST(KeyboardActionList, ReaderTable) {
  struct Case {
    std::string text;
    std::string expected;  // "<ok>" or the start of the message
  };
  const Case cases[] = {
      {"[]", "<ok>"},
      {R"([{"kind":"press","keys":["a"],"count":null}])", "<ok>"},
      {R"([{"text":"x","kind":"paste_text"}])", "<ok>"},
      {R"([["press",["a"],null,null],["type_text","hi"]])", "<ok>"},
      {R"({"kind":"press","keys":["a"]})", "invalid keyboard actions: invalid type: map, expected a sequence at line 1 column 1"},
      {R"([{"kind":"Press","keys":["a"]}])",
       "invalid keyboard actions: unknown variant `Press`, expected one of `press`, `type_text`, `paste_text` at line 1 column 16"},
      {R"([{"kind":"type_text","text":"x","delay":1}])",
       "invalid keyboard actions: unknown field `delay`, expected `text` at line 1 column 39"},
      {R"([{"kind":"press","keys":["a"],"cnt":1}])",
       "invalid keyboard actions: unknown field `cnt`, expected one of `keys`, `count`, `interval_ms` at line 1 column 35"},
      {R"([{"kind":"press","kind":"press","keys":["a"]}])", "invalid keyboard actions: duplicate field `kind` at line 1"},
      {R"([{"kind":"press"}])", "invalid keyboard actions: missing field `keys` at line 1 column 17"},
      {R"([{"keys":["a"]}])", "invalid keyboard actions: missing field `kind` at line 1"},
      {R"([{"kind":"type_text"}])", "invalid keyboard actions: missing field `text` at line 1"},
      {R"([["press",["a"],1]])", "invalid keyboard actions: invalid length 3, expected 4 elements"},
      {R"([["type_text"]])", "invalid keyboard actions: invalid length 1, expected 2 elements"},
      {R"([["type_text","a","b"]])", "invalid keyboard actions: invalid length 3, expected 2 elements"},
      {R"([1])", "invalid keyboard actions: invalid type: integer `1`, expected internally tagged enum KeyboardActionArg at line 1 column 2"},
      {R"([{"kind":1}])", "invalid keyboard actions: invalid type: integer `1`, expected a string at line 1 column 10"},
      {R"([{"kind":"press","keys":["a"],"count":"1"}])", "invalid keyboard actions: invalid type: string \"1\", expected u32"},
      {R"([{"kind":"press","keys":["a"],"count":-1}])", "invalid keyboard actions: invalid value: integer `-1`, expected u32"},
      {R"([{"kind":"press","keys":["a"],"interval_ms":1.5}])",
       "invalid keyboard actions: invalid type: floating point `1.5`, expected u64"},
      {R"([{"kind":"press","keys":"a"}])", "invalid keyboard actions: invalid type: string \"a\", expected a sequence"},
      {R"([] x)", "invalid keyboard actions: trailing characters at line 1"},
      {R"([{"kind":"type_text","text":"\ud800"}])", "invalid keyboard actions: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string got = actions_reading(c.text);
    if (c.expected == "<ok>") {
      EXPECT_EQ(got, "<ok>");
    } else {
      EXPECT_TRUE(got.starts_with(c.expected)) << got;
    }
  }
}

TEST(KeyboardActionList, DriverActionsOfTheList) {
  auto read = into_keyboard_inputs(InputKeyboardArgs{
      R"([{"interval_ms":100,"keys":["cmd","a"],"kind":"press"},{"kind":"type_text","text":" hi "},["paste_text","ü"],["press",["b"],3,null]])",
      InputPolicyArg::BackgroundOnly});
  ASSERT_TRUE(read) << read.error();
  kiv::driver_common::TypeTextOptions typing;
  typing.policy = InputPolicy::BackgroundOnly;
  typing.inter_char_delay = Duration::from_millis(8);
  const std::vector<KeyboardInput> expected{
      KeyboardInput{KeyboardInput::Press{{{"cmd", "a"}, Duration::from_millis(100), {}, 1}, InputPolicy::BackgroundOnly}},
      KeyboardInput{KeyboardInput::TypeText{" hi ", typing}},
      KeyboardInput{KeyboardInput::PasteText{"ü", {}, InputPolicy::BackgroundOnly}},
      KeyboardInput{KeyboardInput::Press{{{"b"}, {}, {}, 3}, InputPolicy::BackgroundOnly}},
  };
  EXPECT_EQ(*read, expected);

  EXPECT_TRUE(validate_keyboard_policy(ExecutionTarget::window("1"), *read));
  auto refused = validate_keyboard_policy(std::nullopt, *read);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, FailureCode::InvalidInput);
  EXPECT_EQ(refused.error().message, "background keyboard input requires --target");
  EXPECT_FALSE(refused.error().keyboard_progress);
  EXPECT_TRUE(validate_keyboard_policy(std::nullopt, {}));
}

// The lists of the five commands equal what their handlers build.
TEST(KeyboardDecoding, EqualsTheHandlersLists) {
  struct Case {
    std::string id;
    ArgumentMap args;
    std::variant<std::vector<KeyboardInput>, std::string> expected;
  };
  kiv::driver_common::TypeTextOptions typing;
  typing.policy = InputPolicy::ForegroundPreferred;
  typing.inter_char_delay = Duration::from_millis(8);
  const auto fg = InputPolicy::ForegroundPreferred;
  const Case cases[] = {
      {"input.key", {{"key", "cmd+a"}},
       std::vector{KeyboardInput{KeyboardInput::Press{{{"cmd", "a"}, {}, {}, 1}, fg}}}},
      {"input.key", {{"key", " + "}, {"count", "2"}, {"interval-ms", "100"}},
       std::vector{KeyboardInput{KeyboardInput::Press{{{"+"}, Duration::from_millis(100), {}, 2}, fg}}}},
      {"input.keys", {{"keys", "[]"}}, std::vector{KeyboardInput{KeyboardInput::Press{{{}, {}, {}, 1}, fg}}}},
      {"input.keys", {{"keys", R"(["cmd+a"," b"])"}, {"input-policy", "background-preferred"}},
       std::vector{KeyboardInput{
           KeyboardInput::Press{{{"cmd+a", " b"}, {}, {}, 1}, InputPolicy::BackgroundPreferred}}}},
      {"input.typeText", {{"text", "  hello ü"}}, std::vector{KeyboardInput{KeyboardInput::TypeText{"  hello ü", typing}}}},
      {"input.pasteText", {{"text", "x"}}, std::vector{KeyboardInput{KeyboardInput::PasteText{"x", {}, fg}}}},
      {"input.keyboard", {{"actions", R"([["type_text","hi"]])"}},
       std::vector{KeyboardInput{KeyboardInput::TypeText{"hi", typing}}}},
      {"input.keyboard", {{"actions", "{}"}}, std::string("invalid keyboard actions: invalid type: map, expected a sequence at line 1 column 1")},
      {"input.typeText", {}, std::string("missing field `text`")},
      {"input.moveMouse", {{"x", "1"}, {"y", "2"}}, std::string("input.moveMouse is not a keyboard input command")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto decoded = decode_keyboard_input(input_for(c.id, c.args));
    if (const auto* message = std::get_if<std::string>(&c.expected)) {
      ASSERT_FALSE(decoded);
      EXPECT_EQ(decoded.error(), *message);
      continue;
    }
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(*decoded, std::get<std::vector<KeyboardInput>>(c.expected));
  }
}

// A desktop of one window 4242 of pid 31, reached through fakes.
class Keyboard : public ::testing::Test {
 protected:
  Keyboard() {
    char pattern[] = "/tmp/kiv-keyboard-cmd-XXXXXX";
    folder = ::mkdtemp(pattern);
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    kiv::driver_macos::WindowApiBackends backends;
    backends.list_windows = [](const kiv::driver_macos::native::NativeWindowListRequest&) {
      return listing_of({"Xev", 31, 4242, "KIVXEV", 100, 50, 800, 600});
    };
    backends.input = calls;
    windows.emplace(std::move(backends));
  }
  ~Keyboard() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  InvokeOutcome run(std::string id, ArgumentMap args, std::optional<ExecutionTarget> target = std::nullopt,
                    bool dry_run = false) {
    InvokeCommandInput input = input_for(std::move(id), std::move(args));
    input.target = std::move(target);
    input.dry_run = dry_run;
    const kiv::driver_macos::InputApi keys(kiv::driver_macos::session::InputBackends{calls, nullptr});
    return keyboard_command_body(std::move(input), KeyboardFacades{keys, *windows});
  }

  std::filesystem::path folder;
  std::shared_ptr<kiv::driver_macos::RecordingInputCalls> calls =
      std::make_shared<kiv::driver_macos::RecordingInputCalls>();
  std::optional<kiv::driver_macos::WindowApi> windows;
};

TEST_F(Keyboard, RefusalsBeforeAnythingIsSent) {
  struct Case {
    std::string id;
    ArgumentMap args;
    std::optional<ExecutionTarget> target;
    FailureCode code;
    std::string message;
    bool progress;
  };
  const std::string prefix = "keyboard action 0 failed after 0 complete actions and 0 presses: ";
  const Case cases[] = {
      {"input.keyboard", {{"actions", "[]"}}, std::nullopt, FailureCode::InvalidInput,
       prefix + "keyboard input requires at least one action", true},
      {"input.keys", {{"keys", "[]"}}, std::nullopt, FailureCode::InvalidInput, prefix + "keys must not be empty", true},
      {"input.key", {{"key", "a"}, {"count", "0"}}, std::nullopt, FailureCode::InvalidInput,
       prefix + "press count must be in 1..=255", true},
      {"input.key", {{"key", "a"}, {"count", "2"}, {"interval-ms", "60001"}}, std::nullopt, FailureCode::InvalidInput,
       prefix + "press interval must not exceed 60 seconds", true},
      {"input.key", {{"key", "cmd+"}}, std::nullopt, FailureCode::InvalidInput,
       prefix + "invalid key \"\"; expected one key name or ANSI character", true},
      {"input.typeText", {{"text", "hi"}, {"input-policy", "background-only"}}, std::nullopt, FailureCode::InvalidInput,
       "background keyboard input requires --target", false},
      {"input.keyboard", {{"actions", "[1]"}}, std::nullopt, FailureCode::InvalidInput,
       "invalid keyboard actions: invalid type: integer `1`, expected internally tagged enum KeyboardActionArg at line 1 "
       "column 2",
       false},
      {"input.key", {}, std::nullopt, FailureCode::CommandFailed, "missing field `key`", false},
      {"input.keys", {{"keys", "[\"a\"]"}}, ExecutionTarget::window("42"), FailureCode::NotFound,
       "window:42 was not found", false},
      {"input.keys", {{"keys", "[\"a\"]"}}, ExecutionTarget::display("1"), FailureCode::InvalidTarget,
       "display target is unsupported for keyboard input", false},
  };
  for (const Case& c : cases) {
    for (bool dry_run : {true, false}) {
      SCOPED_TRACE(c.message + (dry_run ? " (dry run)" : ""));
      auto store = std::make_shared<KeepingStore>();
      InvokeOutcome outcome = recorded(store, [&] { return run(c.id, c.args, c.target, dry_run); });
      EXPECT_EQ(failure_of(outcome), std::pair(c.code, c.message));
      if (!outcome) {
        EXPECT_EQ(outcome.error().keyboard_progress.has_value(), c.progress);
      }
      EXPECT_TRUE(store->purposes.empty());
    }
  }
  EXPECT_EQ(calls->log(), Lines{});
}

TEST_F(Keyboard, ACancelledInvocationListsButDeliversNothing) {
  InvokeCommandInput input = input_for("input.keys", {{"keys", "[\"a\"]"}});
  input.target = ExecutionTarget::window("4242");
  CancellationToken token;
  input.cancellation = InvokeCancellation::from_token(token);
  token.cancel();
  const kiv::driver_macos::InputApi keys(kiv::driver_macos::session::InputBackends{calls, nullptr});
  InvokeOutcome outcome = keyboard_command_body(std::move(input), KeyboardFacades{keys, *windows});
  EXPECT_EQ(failure_of(outcome), std::pair(FailureCode::CommandFailed, std::string("invoke cancelled")));
  EXPECT_EQ(calls->log(), Lines{});
}

TEST_F(Keyboard, OutputsAndRecords) {
  const std::string posted = "events posted to pid=31, window=4242; control effect not verified";
  {
    auto store = std::make_shared<KeepingStore>();
    InvokeOutcome pressed = recorded(store, [&] {
      return run("input.keys",
                 {{"keys", R"(["return"])"}, {"count", "2"}, {"interval-ms", "100"}, {"input-policy", "background-preferred"}},
                 ExecutionTarget::window("4242"));
    });
    ASSERT_TRUE(pressed) << pressed.error().message;
    const Fields fields = fields_of(*pressed->report);
    EXPECT_EQ(fields.back(), (std::pair<std::string, std::string>{
                                 "Control focus", "application-owned; no control selection or semantic verification"}));
    EXPECT_EQ(fields[2], (std::pair<std::string, std::string>{"Path", "window_targeted_keyboard"}));
    EXPECT_EQ(fields[3], (std::pair<std::string, std::string>{"Attempts", "2"}));
    EXPECT_EQ((*pressed->value)["attempts"][0]["message"].get<std::string>(), posted);
    EXPECT_EQ(store->purposes, Lines{"kiv.driver.input_action_result"});
  }
  {
    auto store = std::make_shared<KeepingStore>();
    InvokeOutcome listed = recorded(store, [&] {
      return run("input.keyboard",
                 {{"actions", R"([{"kind":"press","keys":["a"]},{"kind":"type_text","text":"hi"}])"},
                  {"input-policy", "background-only"}},
                 ExecutionTarget::window("4242"));
    });
    ASSERT_TRUE(listed) << listed.error().message;
    EXPECT_EQ(fields_of(*listed->report),
              (Fields{{"Delivery", "events_submitted"}, {"Verification", "unverified"}}));
    EXPECT_EQ(listed->value->size(), 1u);
    EXPECT_EQ((*listed->value)["actions"].size(), 2u);
    EXPECT_EQ(store->purposes, (Lines{"kiv.driver.input_action_result", "kiv.driver.input_action_result"}));
  }
  {
    // The third action fails after two were delivered: both are recorded.
    calls->fail_after("press_keys_in_window", 1, "no such key");
    auto store = std::make_shared<KeepingStore>();
    InvokeOutcome failed = recorded(store, [&] {
      return run("input.keyboard",
                 {{"actions", R"([["press",["a"],null,null],["type_text","x"],["press",["b"],null,null]])"},
                  {"input-policy", "background-preferred"}},
                 ExecutionTarget::window("4242"));
    });
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().message.starts_with("keyboard action 2 failed after 2 complete actions and 0 presses: "));
    EXPECT_EQ(failed.error().code, FailureCode::Backend);
    ASSERT_TRUE(failed.error().keyboard_progress);
    EXPECT_EQ(failed.error().keyboard_progress->completed.size(), 2u);
    EXPECT_EQ(store->purposes, (Lines{"kiv.driver.input_action_result", "kiv.driver.input_action_result"}));
  }
  {
    // Dry runs: the validation rows, "Control focus" only for the single-action commands.
    auto store = std::make_shared<KeepingStore>();
    InvokeOutcome single = recorded(store, [&] { return run("input.key", {{"key", "cmd+a"}}, std::nullopt, true); });
    ASSERT_TRUE(single);
    EXPECT_EQ(fields_of(*single->report),
              (Fields{{"Delivery", "not_performed"},
                      {"Verification", "validation_only"},
                      {"Control focus", "application-owned; no control selection or semantic verification"}}));
    InvokeOutcome list = recorded(store, [&] {
      return run("input.keyboard", {{"actions", R"([["type_text","hi"]])"}}, std::nullopt, true);
    });
    ASSERT_TRUE(list);
    EXPECT_EQ(fields_of(*list->report), (Fields{{"Delivery", "not_performed"}, {"Verification", "validation_only"}}));
    EXPECT_TRUE(store->purposes.empty());
  }
}

TEST(FocusTextCommand, OutputRowsAndMapEntries) {
  kiv::driver_common::AxFocusResult result{"org.example.KivFocus", 77, "0.0.1", "AXTextField", "", "", "Email",
                                           kiv::driver_common::InputActionResult::single_success(
                                               kiv::driver_common::InputDeliveryPath::AxFocus)};
  auto by_query = focus_text_output(result, "  ");
  ASSERT_TRUE(by_query);
  EXPECT_EQ(fields_of(*by_query->report),
            (Fields{{"Delivery", "delivered"},
                    {"Target", "org.example.KivFocus"},
                    {"Query", "Email"},
                    {"Resolved AX path", "0.0.1"},
                    {"Role", "AXTextField"},
                    {"Focus method", "ax_focus"},
                    {"Verification", "delivery_only; focused element was not read back after AX delivery"}}));
  auto by_candidate = focus_text_output(result, " 0.0.1 ");
  EXPECT_EQ(fields_of(*by_candidate->report)[2], (std::pair<std::string, std::string>{"Candidate", " 0.0.1 "}));

  std::vector<kiv::driver_macos::native::NativeAxFocusRequest> focused;
  kiv::driver_macos::accessibility::AccessibilityCalls calls{
      [](kiv::driver_macos::native::NativeAxTreeRequest) {
        kiv::driver_macos::native::NativeAxTreeResponse tree;
        tree.pid = 77;
        tree.depths = {0};
        tree.paths = {"0"};
        tree.roles = {"AXTextField"};
        tree.subroles = {""};
        tree.titles = {"Email"};
        tree.descriptions = tree.helps = tree.identifiers = tree.placeholders = tree.values = {""};
        tree.focused_values = {false};
        tree.x_values = tree.y_values = {0};
        tree.width_values = tree.height_values = {10};
        tree.enabled_values = tree.showing_values = {true};
        tree.labelled_paths = {""};
        return tree;
      },
      [&](kiv::driver_macos::native::NativeAxFocusRequest request) {
        focused.push_back(request);
        return kiv::driver_macos::native::NativeAxFocusResponse{};
      }};
  const kiv::driver_macos::AccessibilityApi accessibility(calls);
  // A frontend's map: the target and a candidate path, untrimmed.
  auto output = focus_text_body(input_for("input.focusText", {{"query", "Email"}, {"target", "org.example.KivFocus"},
                                                              {"candidate", " 0"}}),
                                accessibility);
  ASSERT_TRUE(output) << output.error().message;
  ASSERT_EQ(focused.size(), 1u);
  EXPECT_EQ(focused[0].path, "0");
  EXPECT_EQ(fields_of(*output->report)[2], (std::pair<std::string, std::string>{"Candidate", " 0"}));
  auto blank = focus_text_body(
      input_for("input.axFocusText", {{"query", "Email"}, {"target", "org.example.KivFocus"}, {"candidate", "  "}}),
      accessibility);
  ASSERT_TRUE(blank) << blank.error().message;
  EXPECT_EQ(fields_of(*blank->report)[2], (std::pair<std::string, std::string>{"Query", "Email"}));
  for (const char* id : {"input.focusText", "input.axFocusText"}) {
    auto missing = focus_text_body(input_for(id, {{"query", "Email"}}), accessibility);
    EXPECT_EQ(failure_of(missing), std::pair(FailureCode::CommandFailed, std::string(id) + " requires --target app:"));
  }
  EXPECT_TRUE(is_empty_output(focus_text_body(
      [] {
        auto input = input_for("input.focusText", {{"query", "Email"}});
        input.dry_run = true;
        return input;
      }(),
      accessibility)));
}

}  // namespace
}  // namespace kiv::cli_invoke::commands::keyboard
