#include <gtest/gtest.h>

#include <chrono>
#include <new>
#include <optional>
#include <thread>
#include <string>
#include <variant>
#include <vector>

#include "kiv/base/cli.hpp"
#include "kiv/base/interrupt.hpp"
#include "kiv/cli_invoke/arguments.hpp"
#include "kiv/cli_invoke/model.hpp"

namespace kiv::cli_invoke {
namespace {

using Kind = ExecutionTarget::Kind;

struct TargetCase {
  std::string text;
  std::optional<ExecutionTarget> target;
  std::string error;
};

TEST(ExecutionTargetParse, ReadsKindsAndReportsErrors) {
  const std::vector<TargetCase> cases = {
      {" com.example.app ", ExecutionTarget::application("com.example.app"), ""},
      {"app: x ", ExecutionTarget::application("x"), ""},
      {"window:42", ExecutionTarget::window("42"), ""},
      {"display:1", ExecutionTarget::display("1"), ""},
      {"app:a:b", ExecutionTarget::application("a:b"), ""},
      {"App:x", std::nullopt, "--target has unknown kind \"App\"; expected app:, window:, or display:"},
      {":x", std::nullopt, "--target has unknown kind \"\"; expected app:, window:, or display:"},
      {"window:", std::nullopt, "--target window: requires a non-empty id"},
      {"foo:", std::nullopt, "--target foo: requires a non-empty id"},
      {"window:   ", std::nullopt, "--target window: requires a non-empty id"},
      {"", std::nullopt, "--target cannot be empty"},
      {" \t ", std::nullopt, "--target cannot be empty"},
  };
  for (const TargetCase& c : cases) {
    auto parsed = ExecutionTarget::parse(c.text);
    if (c.target) {
      ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
      EXPECT_EQ(*parsed, *c.target) << c.text;
    } else {
      ASSERT_FALSE(parsed.ok()) << c.text;
      EXPECT_EQ(parsed.error(), c.error) << c.text;
    }
  }
}

InvokeCommandInput input_for(std::string id, std::optional<ExecutionTarget> target) {
  InvokeCommandInput input;
  input.command_id = std::move(id);
  input.target = std::move(target);
  return input;
}

struct PolicyCase {
  TargetPolicy policy;
  std::optional<ExecutionTarget> target;
  std::string error;  // empty: accepted
};

TEST(TargetPolicyValidate, AdmitsAndRefusesByPolicy) {
  const auto app = ExecutionTarget::application("com.example");
  const auto window = ExecutionTarget::window("5");
  const auto display = ExecutionTarget::display("1");
  const auto blank = ExecutionTarget::window("  ");
  const std::vector<PolicyCase> cases = {
      {TargetPolicy::Forbidden, std::nullopt, ""},
      {TargetPolicy::Forbidden, app, "cmd.x forbids --target"},
      {TargetPolicy::Forbidden, display, "cmd.x forbids --target"},
      {TargetPolicy::OptionalApplication, std::nullopt, ""},
      {TargetPolicy::OptionalApplication, app, ""},
      {TargetPolicy::OptionalApplication, window,
       "cmd.x does not support window: targets; accepted target types: application"},
      {TargetPolicy::RequiredApplication, std::nullopt, "cmd.x requires --target app:"},
      {TargetPolicy::RequiredApplication, app, ""},
      {TargetPolicy::RequiredApplication, display,
       "cmd.x does not support display: targets; accepted target types: application"},
      {TargetPolicy::OptionalKeyboard, window, ""},
      {TargetPolicy::OptionalKeyboard, display,
       "cmd.x does not support display: targets; accepted target types: application, window"},
      {TargetPolicy::OptionalPoint, display, ""},
      {TargetPolicy::OptionalPoint, blank, "cmd.x: target id cannot be empty"},
      {TargetPolicy::OptionalKeyboard, blank, "cmd.x: target id cannot be empty"},
      {TargetPolicy::RequiredApplication, ExecutionTarget::application(" "), "cmd.x: target id cannot be empty"},
      {TargetPolicy::OptionalApplication, blank,
       "cmd.x does not support window: targets; accepted target types: application"},
  };
  for (const PolicyCase& c : cases) {
    auto result = validate_target(c.policy, input_for("cmd.x", c.target));
    std::string label = std::string(target_policy_name(c.policy)) + " " + (c.target ? c.target->id : "none");
    if (c.error.empty()) {
      EXPECT_TRUE(result.ok()) << label << ": " << result.error();
    } else {
      ASSERT_FALSE(result.ok()) << label;
      EXPECT_EQ(result.error(), c.error) << label;
    }
  }
}

TEST(TargetPolicyJson, WritesNames) {
  EXPECT_EQ(kiv::base::Json(TargetPolicy::OptionalKeyboard).dump(), "\"optional_keyboard\"");
  EXPECT_EQ(kiv::base::Json(TargetPolicy::Forbidden).dump(), "\"forbidden\"");
}

const CommandArguments kEmpty{};

InvokeCommand counting_command(TargetPolicy policy, int& calls) {
  InvokeCommand command;
  command.id = "app.activate";
  command.about = "about";
  command.arguments = &kEmpty;
  command.target_policy = policy;
  command.handler = [&calls](InvokeCommandInput) {
    ++calls;
    return InvokeTask::ready(InvokeCommandOutput{});
  };
  return command;
}

TEST(InvokeCommandInvoke, ChecksCancellationThenPolicyBeforeTheHandler) {
  int calls = 0;
  InvokeCommand command = counting_command(TargetPolicy::RequiredApplication, calls);

  InvokeCommandInput cancelled = input_for("app.activate", std::nullopt);
  cancelled.cancellation.token().cancel();
  InvokeOutcome outcome = command.invoke(std::move(cancelled)).run();
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().code, FailureCode::CommandFailed);
  EXPECT_EQ(outcome.error().message, "invoke cancelled");
  EXPECT_FALSE(outcome.error().keyboard_progress.has_value());

  outcome = command.invoke(input_for("app.activate", std::nullopt)).run();
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().code, FailureCode::InvalidTarget);
  EXPECT_EQ(outcome.error().message, "app.activate requires --target app:");
  EXPECT_EQ(calls, 0);

  outcome = command.invoke(input_for("app.activate", ExecutionTarget::application("x"))).run();
  EXPECT_TRUE(outcome.ok());
  EXPECT_EQ(calls, 1);
}

// Memory that cannot be had fails the command, never the process.
TEST(InvokeTaskRun, AnAllocationFailureIsAFailedCommand) {
  InvokeOutcome outcome = InvokeTask::deferred([]() -> InvokeOutcome { throw std::bad_alloc(); }).run();
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().code, FailureCode::CommandFailed);
  EXPECT_EQ(outcome.error().message, "the command ran out of memory: an allocation failed");
}

TEST(InvokeCancellation, CopiesShareTheToken) {
  InvokeCancellation cancellation;
  InvokeCancellation copy = cancellation;
  EXPECT_TRUE(copy.check().ok());
  EXPECT_FALSE(copy.cancelled_within(std::chrono::nanoseconds(0)));
  cancellation.token().cancel();
  EXPECT_FALSE(copy.check().ok());
  EXPECT_EQ(copy.check().error().to_string(), "invoke cancelled");
  EXPECT_TRUE(copy.cancelled_within(std::chrono::hours(1)));
  copy.cancelled();  // returns at once
}

TEST(InvokeCancellation, CallbacksRunOnceWhenTheTokenIsCancelled) {
  CancellationToken token;
  int before = 0;
  token.on_cancel([&] { ++before; });
  EXPECT_EQ(before, 0);
  token.cancel();
  token.cancel();
  EXPECT_EQ(before, 1);
  int after = 0;
  token.on_cancel([&] { ++after; });  // already cancelled: runs here
  EXPECT_EQ(after, 1);
}

// A token that follows interrupts sees one the process noted (a signal
// handler's note) at its next check or during a wait, with no thread to
// hand it on; one that does not follow them stays as it was.
TEST(InvokeCancellation, AFollowingTokenSeesANotedInterrupt) {
  kiv::base::clear_interrupt();
  CancellationToken bystander;
  CancellationToken token;
  token.follow_interrupts(true);
  int callbacks = 0;
  token.on_cancel([&] { ++callbacks; });
  EXPECT_FALSE(token.is_cancelled());

  // A wait ends with an interrupt noted while it waits (or before), long
  // before its limit.
  std::thread interrupter([] { kiv::base::note_interrupt(2); });
  EXPECT_TRUE(token.wait_for(std::chrono::hours(1)));
  interrupter.join();
  EXPECT_TRUE(token.is_cancelled());
  EXPECT_EQ(callbacks, 1);
  EXPECT_FALSE(bystander.is_cancelled());
  EXPECT_FALSE(bystander.wait_for(std::chrono::milliseconds(1)));

  CancellationToken stopped_following;
  stopped_following.follow_interrupts(true);
  stopped_following.follow_interrupts(false);
  EXPECT_FALSE(stopped_following.is_cancelled());
  kiv::base::clear_interrupt();
}

TEST(InvokeCommandInputOverlay, ReadsExactBooleans) {
  const std::vector<std::pair<std::optional<std::string>, std::variant<bool, std::string>>> cases = {
      {std::nullopt, true},
      {"true", true},
      {"false", false},
      {"FALSE", std::string("cmd.x received invalid --overlay value \"FALSE\": provided string was not `true` or `false`")},
      {"", std::string("cmd.x received invalid --overlay value \"\": provided string was not `true` or `false`")},
  };
  for (const auto& [value, expected] : cases) {
    InvokeCommandInput input = input_for("cmd.x", std::nullopt);
    if (value) input.args["overlay"] = *value;
    auto enabled = input.overlay_enabled();
    if (std::holds_alternative<bool>(expected)) {
      ASSERT_TRUE(enabled.ok()) << value.value_or("<absent>");
      EXPECT_EQ(*enabled, std::get<bool>(expected));
    } else {
      ASSERT_FALSE(enabled.ok());
      EXPECT_EQ(enabled.error(), std::get<std::string>(expected));
    }
  }
}

TEST(InvokeCommandInputApplicationTarget, PrefersTheTargetThenTheMapEntry) {
  InvokeCommandInput input = input_for("cmd.x", ExecutionTarget::window("5"));
  EXPECT_EQ(input.application_target().error(), "cmd.x requires an app: target, not window:");
  input.target = ExecutionTarget::display("1");
  EXPECT_EQ(input.application_target().error(), "cmd.x requires an app: target, not display:");
  input.target = ExecutionTarget::application("com.example");
  EXPECT_EQ(input.application_target().value(), std::optional<std::string_view>("com.example"));

  input.target.reset();
  EXPECT_EQ(input.application_target().value(), std::nullopt);
  input.args["target"] = "  ";
  EXPECT_EQ(input.application_target().value(), std::nullopt);
  input.args["target"] = " x";
  EXPECT_EQ(input.application_target().value(), std::optional<std::string_view>(" x"));
}

const kiv::base::cli::Arg* find_arg(const kiv::base::cli::Command& command, const std::string& id) {
  for (const auto& arg : command.args) {
    if (arg.id == id) return &arg;
  }
  return nullptr;
}

TEST(WithInvokeContext, AppendsSharedOptionsAndHidesForbiddenTarget) {
  kiv::base::cli::Command base("display.list");
  base.about = "List.";
  kiv::base::cli::Command forbidden = with_invoke_context(base, TargetPolicy::Forbidden);
  EXPECT_EQ(forbidden.long_about, "List.\n\nTarget forbidden; this command operates without target selection.");
  ASSERT_NE(find_arg(forbidden, kTargetArg), nullptr);
  EXPECT_TRUE(find_arg(forbidden, kTargetArg)->hidden);

  std::vector<std::string> order;
  for (const auto& arg : forbidden.args) order.push_back(arg.long_name);
  EXPECT_EQ(order, (std::vector<std::string>{"target", "dry-run", "no-overlay", "store-root", "json", "detail", "wide"}));

  kiv::base::cli::Command point = with_invoke_context(base, TargetPolicy::OptionalPoint);
  EXPECT_TRUE(point.long_about.empty());
  EXPECT_FALSE(find_arg(point, kTargetArg)->hidden);
  EXPECT_EQ(find_arg(point, kTargetArg)->help,
            "Optional app:<bundle-id>, window:<window-id>, or display:<display-id>; coordinate basis defaults from "
            "target. Bare values select an application.");
  EXPECT_EQ(find_arg(point, kStoreRootArg)->value_name, "PATH");

  // The hidden option still parses.
  auto matches = kiv::base::cli::parse(forbidden, {"display.list", "--target", "app:x"});
  ASSERT_TRUE(matches.ok());
  EXPECT_EQ(matches->value(kTargetArg), std::optional<std::string>("app:x"));
}

}  // namespace
}  // namespace kiv::cli_invoke
