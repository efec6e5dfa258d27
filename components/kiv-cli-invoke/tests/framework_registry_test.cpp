#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "kiv/cli_invoke/arguments.hpp"
#include "kiv/cli_invoke/args/input_args.hpp"
#include "kiv/cli_invoke/args/media_control_args.hpp"
#include "kiv/cli_invoke/handler_arguments.hpp"
#include "kiv/cli_invoke/handlers.hpp"
#include "kiv/cli_invoke/help.hpp"
#include "kiv/cli_invoke/registry.hpp"

namespace kiv::cli_invoke {
namespace {

const std::vector<std::string> kRegistryOrder = {
    "display.capture", "display.list", "screen.captureRegion", "screen.findText", "screen.waitForText",
    "screen.clickText", "window.list", "window.capture", "window.findText", "window.waitForText",
    "window.clickText", "input.focusText", "input.axFocusText", "input.typeText", "input.pasteText", "input.key",
    "input.keys", "input.keyboard", "input.moveMouse", "input.clickPoint", "app.probePermissions", "app.activate",
    "overlay.outline", "overlay.cursor", "overlay.status", "overlay.captureFrame", "overlay.clickTarget",
    "mediaControl.nowPlaying", "mediaControl.play", "mediaControl.pause", "mediaControl.togglePlayPause",
    "mediaControl.next", "mediaControl.previous", "scan.frame", "scan.coverage"};

TEST(DefaultRegistry, HoldsTheCommandsInOrderWithTheirArguments) {
  InvokeRegistry registry = default_registry();
  ASSERT_EQ(registry.groups.size(), 8u);
  std::vector<std::string> ids;
  for (const InvokeCommand& command : registry.commands) {
    ids.emplace_back(command.id);
    ASSERT_NE(command.arguments, nullptr);
    EXPECT_EQ(command.arguments->command_id, command.id);
    EXPECT_EQ(registry.resolve(command.id)->id, command.id);
    EXPECT_EQ(std::string(command.id).rfind(namespace_name(command.command_namespace), 0), 0u) << command.id;
  }
  EXPECT_EQ(ids, kRegistryOrder);
  EXPECT_EQ(registry.groups[6].title, "MEDIA CONTROL");
  EXPECT_EQ(registry.resolve("Display.list"), nullptr);
  EXPECT_EQ(registry.resolve("display.lis"), nullptr);
  EXPECT_EQ(registry.resolve("game.anything"), nullptr);

  const std::vector<std::pair<std::string, TargetPolicy>> policies = {
      {"display.capture", TargetPolicy::Forbidden},          {"window.capture", TargetPolicy::OptionalApplication},
      {"input.focusText", TargetPolicy::RequiredApplication}, {"input.keyboard", TargetPolicy::OptionalKeyboard},
      {"input.moveMouse", TargetPolicy::Forbidden},          {"input.clickPoint", TargetPolicy::OptionalPoint},
      {"app.activate", TargetPolicy::RequiredApplication},    {"scan.coverage", TargetPolicy::Forbidden}};
  for (const auto& [id, policy] : policies) EXPECT_EQ(registry.resolve(id)->target_policy, policy) << id;
}

TEST(ResolveCommand, BuildsOneCommandAsTheRegistryHoldsIt) {
  const InvokeRegistry registry = default_registry();
  for (const InvokeCommand& listed : registry.commands) {
    const InvokeCommand* alone = resolve_command(listed.id);
    ASSERT_NE(alone, nullptr) << listed.id;
    EXPECT_EQ(alone->id, listed.id);
    EXPECT_EQ(alone->about, listed.about) << listed.id;
    EXPECT_EQ(alone->arguments, listed.arguments) << listed.id;
    EXPECT_EQ(alone->command_namespace, listed.command_namespace) << listed.id;
    EXPECT_EQ(alone->target_policy, listed.target_policy) << listed.id;
    EXPECT_TRUE(static_cast<bool>(alone->handler)) << listed.id;
    EXPECT_EQ(resolve_command(listed.id), alone) << "built once: " << listed.id;
  }
  for (const char* unknown : {"Display.list", "display.lis", "display", "", "game.anything", "display.list.x"}) {
    EXPECT_EQ(resolve_command(unknown), nullptr) << unknown;
  }
}

TEST(RegistryFromGroups, FlattensNestedGroupsDepthFirst) {
  auto make = [](std::string_view id) {
    InvokeCommand command;
    command.id = id;
    return CommandNode::command(command);
  };
  CommandGroup inner{{make("b.one"), make("b.two")}, "b", "B"};
  CommandGroup outer{{make("a.one"), CommandNode::group(inner), make("a.two")}, "a", "A"};
  InvokeRegistry registry = InvokeRegistry::from_groups({outer});
  std::vector<std::string> ids;
  for (const auto& command : registry.commands) ids.emplace_back(command.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"a.one", "b.one", "b.two", "a.two"}));
}

TEST(RegistryFromGroupsDeathTest, RefusesDuplicateIdentifiers) {
  InvokeCommand command;
  command.id = "a.same";
  CommandGroup group{{CommandNode::command(command), CommandNode::command(command)}, "a", "A"};
  EXPECT_DEATH(InvokeRegistry::from_groups({group}), "duplicate invoke command id registered: a.same");
}

TEST(HelpIndex, ListsCommandsInOneAlignedColumn) {
  const std::string index = render_help_index(default_registry());
  const std::size_t commands_at = index.find("Commands:\n");
  ASSERT_NE(commands_at, std::string::npos);
  EXPECT_EQ(commands_at + std::string("Commands:\n").size(), 564u);
  EXPECT_TRUE(index.starts_with(
      "Invoke typed computer-use operations through KIV's shared local and remote execution model.\n\n"));

  std::vector<std::string> lines;
  for (std::size_t start = commands_at + 10; start < index.size();) {
    std::size_t end = index.find('\n', start);
    lines.push_back(index.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_GE(lines.size(), 36u);
  InvokeRegistry registry = default_registry();
  for (std::size_t i = 0; i < 35; ++i) {
    EXPECT_EQ(lines[i], "  " + kRegistryOrder[i] + std::string(30 - kRegistryOrder[i].size(), ' ') +
                            std::string(registry.commands[i].about));
  }
  EXPECT_EQ(lines[35], "  help" + std::string(26, ' ') + "Print help for invoke or one command");
  const std::string options = index.substr(index.find("  help "));
  EXPECT_EQ(options.size() - options.find('\n') - 1, 558u);
  EXPECT_TRUE(index.ends_with("\n\nUse \"kiv invoke <COMMAND> --help\" for command-specific options.\n"));
}

TEST(HelpIndex, EmptyRegistryPadsHelpToSix) {
  const std::string index = render_help_index(InvokeRegistry{});
  EXPECT_NE(index.find("Commands:\n  help  Print help for invoke or one command\n\nOptions:\n"), std::string::npos);
}

TEST(CommandHelp, ShowsSharedOptionsAndForbiddenSentence) {
  InvokeRegistry registry = default_registry();
  const std::string list = render_command_help(*registry.resolve("display.list"));
  EXPECT_NE(list.find("kiv invoke display.list"), std::string::npos);
  EXPECT_NE(list.find("Target forbidden; this command operates without target selection."), std::string::npos);
  EXPECT_EQ(list.find("--target"), std::string::npos);
  std::size_t last = 0;
  for (std::string option : {"--dry-run", "--no-overlay", "--store-root", "--json", "--detail", "--wide", "--help"}) {
    std::size_t at = list.find(option, last);
    ASSERT_NE(at, std::string::npos) << option;
    last = at;
  }

  const std::string click = render_command_help(*registry.resolve("input.clickPoint"));
  EXPECT_NE(click.find("--target <TARGET>"), std::string::npos);
  EXPECT_NE(click.find("Optional app:<bundle-id>, window:<window-id>, or display:<display-id>; coordinate basis "
                       "defaults from target. Bare values select an application."),
            std::string::npos);
  EXPECT_EQ(click.find("Target forbidden"), std::string::npos);
}

TEST(CommandHelp, EveryCommandHasItsPageAndTargetText) {
  InvokeRegistry registry = default_registry();
  for (const InvokeCommand& command : registry.commands) {
    const std::string page = render_command_help(command);
    EXPECT_NE(page.find("kiv invoke " + std::string(command.id)), std::string::npos) << command.id;
    EXPECT_NE(page.find(std::string(command.about)), std::string::npos) << command.id;
    const std::string target_help(target_policy_help(command.target_policy));
    EXPECT_NE(page.find(target_help), std::string::npos) << command.id;
    EXPECT_EQ(page.find("--target") == std::string::npos, command.target_policy == TargetPolicy::Forbidden)
        << command.id;
    for (const char* help : {"-h", "--help"}) {
      InvokeArgsOutcome outcome = parse_invoke_args({std::string(command.id), help});
      ASSERT_TRUE(std::holds_alternative<InvokeArgsOutcome::CommandHelp>(outcome.value)) << command.id << help;
    }
  }
}

template <typename T>
T& as(InvokeArgsOutcome& outcome) {
  EXPECT_TRUE(std::holds_alternative<T>(outcome.value)) << "outcome index " << outcome.value.index();
  return std::get<T>(outcome.value);
}

TEST(ParseInvokeArgs, HelpWordsOnlyInFirstPosition) {
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {}, {"invoke"}, {"invoke", "--help"}, {"-h"}, {"invoke", "help"}}) {
    InvokeArgsOutcome outcome = parse_invoke_args(words);
    EXPECT_TRUE(std::holds_alternative<InvokeArgsOutcome::HelpIndex>(outcome.value)) << words.size();
  }
  for (const char* help : {"--help", "-h"}) {
    InvokeArgsOutcome outcome = parse_invoke_args({"invoke", "input.clickPoint", help});
    EXPECT_EQ(as<InvokeArgsOutcome::CommandHelp>(outcome).command_id, "input.clickPoint");
  }
  // `help COMMAND` is that command's help; an unknown name is said so.
  InvokeArgsOutcome named = parse_invoke_args({"invoke", "help", "input.clickPoint"});
  EXPECT_EQ(as<InvokeArgsOutcome::CommandHelp>(named).command_id, "input.clickPoint");
  InvokeArgsOutcome unknown = parse_invoke_args({"invoke", "help", "input.clik"});
  EXPECT_EQ(as<InvokeArgsOutcome::Error>(unknown).message, "unknown invoke command input.clik; use `kiv invoke --help`");
}

TEST(ParseInvokeArgs, ReportsUnknownCommandsAndParserErrors) {
  const std::vector<std::pair<std::string, std::string>> unknown = {
      {"Display.list", "unknown invoke command Display.list; use `kiv invoke --help`"},
      {"display.lis", "unknown invoke command display.lis; use `kiv invoke --help`"},
      {"--json", "unknown invoke command --json; use `kiv invoke --help`"},
  };
  for (const auto& [word, message] : unknown) {
    InvokeArgsOutcome outcome = parse_invoke_args({"invoke", word, "display.list"});
    EXPECT_EQ(as<InvokeArgsOutcome::Error>(outcome).message, message);
  }

  const std::vector<std::vector<std::string>> usage_errors = {
      {"display.list", "help"}, {"display.list", "--title", "x"}, {"input.clickPoint", "10"},
      {"display.list", "--device", "y"}, {"display.list", "--title", "x", "--target", ""}};
  for (const auto& words : usage_errors) {
    InvokeArgsOutcome outcome = parse_invoke_args(words);
    const std::string& message = as<InvokeArgsOutcome::Error>(outcome).message;
    EXPECT_TRUE(message.starts_with("error: ")) << message;
    EXPECT_NE(message.find("kiv invoke " + words[0]), std::string::npos) << message;
    EXPECT_TRUE(message.ends_with("\n")) << message;
  }

  for (const char* id : {"display.list", "input.focusText", "input.clickPoint"}) {
    std::vector<std::string> words = {id, "--target", ""};
    if (std::string(id) == "input.focusText") words.insert(words.begin() + 1, "hello");
    if (std::string(id) == "input.clickPoint") words.insert(words.begin() + 1, {"1", "2"});
    InvokeArgsOutcome outcome = parse_invoke_args(words);
    EXPECT_EQ(as<InvokeArgsOutcome::Error>(outcome).message, "--target cannot be empty") << id;
  }
}

TEST(ParseInvokeArgs, BuildsTheParsedInvocation) {
  InvokeArgsOutcome play = parse_invoke_args({"invoke", "mediaControl.play"});
  ParsedInvocation& parsed = as<ParsedInvocation>(play);
  EXPECT_EQ(parsed.command_id, "mediaControl.play");
  EXPECT_TRUE(parsed.args.empty());
  EXPECT_FALSE(parsed.target || parsed.store_root || parsed.dry_run || parsed.json || parsed.detail || parsed.wide);
  ASSERT_NE(parsed.typed_args, nullptr);
  EXPECT_NE(std::any_cast<PlayArgs>(parsed.typed_args.get()), nullptr);

  InvokeArgsOutcome click = parse_invoke_args({"input.clickPoint", "10", "20", "--no-overlay", "--json"});
  ParsedInvocation& clicked = as<ParsedInvocation>(click);
  EXPECT_EQ(clicked.args.at("overlay"), "false");
  EXPECT_EQ(clicked.args.at("x"), "10.0");
  EXPECT_TRUE(clicked.json);
  const auto* record = std::any_cast<ClickPointArgs>(clicked.typed_args.get());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->x, 10.0);

  InvokeArgsOutcome rooted = parse_invoke_args(
      {"display.list", "--store-root", "out/run1", "--target", "app:com.apple.TextEdit", "--dry-run", "--detail", "--wide"});
  ParsedInvocation& listed = as<ParsedInvocation>(rooted);
  EXPECT_EQ(listed.store_root, std::filesystem::path("out/run1"));
  EXPECT_EQ(listed.target, ExecutionTarget::application("com.apple.TextEdit"));
  EXPECT_TRUE(listed.dry_run && listed.detail && listed.wide);
  EXPECT_FALSE(listed.args.contains("overlay"));

  InvokeArgsOutcome typed = parse_invoke_args({"input.typeText", "help"});
  EXPECT_TRUE(std::holds_alternative<ParsedInvocation>(typed.value));
}

TEST(StubHandlers, FailAsUnsupportedAfterTheChecks) {
  InvokeRegistry registry = default_registry();
  // A command whose body is not built yet: the scan.frame entry with the stub.
  InvokeCommand stub = *registry.resolve("scan.frame");
  stub.handler = unavailable_handler;
  InvokeCommandInput input;
  input.command_id = "scan.frame";
  InvokeOutcome outcome = stub.invoke(input).run();
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().code, FailureCode::Unsupported);
  EXPECT_EQ(outcome.error().message, "scan.frame is not available yet in this build");

  input.target = ExecutionTarget::application("x");
  outcome = stub.invoke(input).run();
  EXPECT_EQ(outcome.error().code, FailureCode::InvalidTarget);
  EXPECT_EQ(outcome.error().message, "scan.frame forbids --target");
}

}  // namespace
}  // namespace kiv::cli_invoke

namespace kiv::cli_invoke {
namespace {

TEST(DecodeArgs, PrefersTheTypedRecordThenTheMap) {
  InvokeCommandInput input;
  input.command_id = "input.clickPoint";
  input.args = {{"x", "1"}, {"y", "2"}};
  ClickPointArgs typed;
  typed.x = 7;
  input.typed_args = std::make_shared<const std::any>(typed);
  EXPECT_EQ(decode_args<ClickPointArgs>(input)->x, 7.0);

  // A record of another type is ignored.
  input.typed_args = std::make_shared<const std::any>(PlayArgs{});
  EXPECT_EQ(decode_args<ClickPointArgs>(input)->x, 1.0);

  input.typed_args.reset();
  input.args = {{"y", "2"}};
  EXPECT_EQ(decode_args<ClickPointArgs>(input).error(), "missing field `x`");
}

TEST(TakeHandlerArgs, MergesTheEncodingOnlyWithoutATypedRecord) {
  InvokeCommandInput input;
  input.command_id = "input.clickPoint";
  input.args = {{"x", "100"}, {"y", "80"}, {"overlay", "false"}};
  auto record = take_handler_args<ClickPointArgs>(input);
  ASSERT_TRUE(record.ok());
  EXPECT_EQ(input.args, (ArgumentMap{{"normalized", "false"}, {"overlay", "false"}, {"x", "100.0"}, {"y", "80.0"}}));

  input.args = {{"x", "1"}};
  auto failed = take_handler_args<ClickPointArgs>(input);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().code, FailureCode::CommandFailed);
  EXPECT_EQ(failed.error().message, "missing field `y`");
  EXPECT_EQ(input.args, (ArgumentMap{{"x", "1"}}));
}

}  // namespace
}  // namespace kiv::cli_invoke
