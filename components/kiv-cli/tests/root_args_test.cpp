#include "kiv/cli/root_args.hpp"
#include "kiv/cli/commands/family_args.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kiv::base::cli::OutcomeKind;
using kiv::cli::RootArgs;
using kiv::cli::RootCommandKind;

std::vector<std::string> words(std::vector<std::string> rest) {
  rest.insert(rest.begin(), "kiv");
  return rest;
}

struct OutcomeCase {
  std::vector<std::string> arguments;
  OutcomeKind kind;
};

TEST(RootArgs, ParserOutcomes) {
  const std::vector<OutcomeCase> cases = {
      {{"--version"}, OutcomeKind::Version},
      {{"-V"}, OutcomeKind::Version},
      {{"-h"}, OutcomeKind::Help},
      {{"--help"}, OutcomeKind::Help},
      {{"devices", "--help"}, OutcomeKind::Help},
      {{"devices"}, OutcomeKind::MissingSubcommand},
      {{"run"}, OutcomeKind::MissingSubcommand},
      {{"runner"}, OutcomeKind::MissingSubcommand},
      {{"runners"}, OutcomeKind::MissingSubcommand},
      {{"mcp"}, OutcomeKind::MissingSubcommand},
      {{"plugin"}, OutcomeKind::MissingSubcommand},
      {{"api-server"}, OutcomeKind::MissingSubcommand},
      {{"devices", "profiles"}, OutcomeKind::MissingSubcommand},
      {{"devices", "pair"}, OutcomeKind::MissingSubcommand},
      {{"--bogus"}, OutcomeKind::UsageError},
      {{"devices", "list", "--device", "x"}, OutcomeKind::UsageError},
      {{"--xtask", "nope"}, OutcomeKind::UsageError},
      {{"run", "stop", "abc", "--outcome", "Failed"}, OutcomeKind::UsageError},
      {{"runner", "stop", "abc", "--timeout", "5", "--force"}, OutcomeKind::UsageError},
      {{"runner", "create"}, OutcomeKind::UsageError},
      {{"api-server", "serve", "--unix-socket", "s", "--port", "9847"}, OutcomeKind::UsageError},
      {{"api-server", "serve", "--unix-socket", "s", "--host", "127.0.0.1"}, OutcomeKind::UsageError},
      {{"api-server", "serve", "--pairing-store", "p"}, OutcomeKind::UsageError},
      {{"api-server", "serve", "--port", "65536"}, OutcomeKind::UsageError},
      {{"serve", "--daemon-idle-timeout", "0"}, OutcomeKind::UsageError},
      {{"serve", "--discovery-file", "d", "--no-discovery"}, OutcomeKind::UsageError},
      {{"devices", "pair", "connect", "--endpoint", "http://h:1", "--token", "t"}, OutcomeKind::UsageError},
      {{"devices", "get"}, OutcomeKind::UsageError},
  };
  for (const auto& c : cases) {
    auto parsed = RootArgs::try_parse_from(words(c.arguments));
    std::string shown;
    for (const auto& a : c.arguments) shown += a + " ";
    ASSERT_FALSE(parsed.ok()) << shown;
    EXPECT_EQ(parsed.error().kind, c.kind) << shown << "\n" << parsed.error().text;
    if (c.kind == OutcomeKind::UsageError) {
      EXPECT_EQ(parsed.error().text.rfind("error: ", 0), 0u) << shown;
    }
  }
}

struct AcceptedCase {
  std::vector<std::string> arguments;
  RootCommandKind kind;
};

TEST(RootArgs, AcceptedCommandLines) {
  const std::vector<AcceptedCase> cases = {
      {{"--device", "x", "devices", "list"}, RootCommandKind::Devices},
      {{"devices", "ls"}, RootCommandKind::Devices},
      {{"runners", "ls"}, RootCommandKind::Runner},
      {{"runner", "delete", "ab"}, RootCommandKind::Runner},
      {{"run", "ls", "--json"}, RootCommandKind::Run},
      {{"devices", "pair", "connect", "--endpoint", "http://h:1", "--token", "t", "--label", "l"},
       RootCommandKind::Devices},
      {{"devices", "pair", "--endpoint", "http://h:1", "create-token", "--ttl", "0"}, RootCommandKind::Devices},
      {{"api-server", "serve", "--unix-socket", "s"}, RootCommandKind::ApiServer},
      {{"api-server", "serve", "--port", "0"}, RootCommandKind::ApiServer},
      {{"serve", "--daemon-idle-timeout", "1"}, RootCommandKind::Serve},
      {{"mcp", "serve"}, RootCommandKind::Mcp},
      {{"plugin", "list"}, RootCommandKind::Plugin},
      {{"doctor", "--json"}, RootCommandKind::Doctor},
      {{"devices", "list", "-v"}, RootCommandKind::Devices},
  };
  for (const auto& c : cases) {
    auto parsed = RootArgs::try_parse_from(words(c.arguments));
    std::string shown;
    for (const auto& a : c.arguments) shown += a + " ";
    ASSERT_TRUE(parsed.ok()) << shown << "\n" << parsed.error().text;
    ASSERT_TRUE(parsed->command.has_value()) << shown;
    EXPECT_EQ(parsed->command->kind, c.kind) << shown;
  }
}

TEST(RootArgs, RootSelectionAndVerbosity) {
  auto parsed = RootArgs::try_parse_from(words({"-v", "--device", "lab", "--device-id", "0a1b", "--run", "r1",
                                                "devices", "list", "-v"}));
  ASSERT_TRUE(parsed.ok()) << parsed.error().text;
  EXPECT_EQ(parsed->verbose, 2);
  EXPECT_EQ(parsed->device, "lab");
  EXPECT_EQ(parsed->device_id, "0a1b");
  EXPECT_EQ(parsed->run, "r1");
  EXPECT_FALSE(parsed->selection().empty());
}

TEST(RootArgs, InvokeTakesEveryWordRaw) {
  auto parsed = RootArgs::try_parse_from(words({"invoke", "display.list", "--help", "-x", "--", "-v"}));
  ASSERT_TRUE(parsed.ok()) << parsed.error().text;
  ASSERT_EQ(parsed->command->kind, RootCommandKind::Invoke);
  auto values = parsed->command->matches.values("arguments");
  EXPECT_EQ(values, (std::vector<std::string>{"display.list", "--help", "-x", "--", "-v"}));
}

TEST(RootArgs, ExternalCommandKeepsBytes) {
  std::string odd("\xff\xfe", 2);
  auto parsed = RootArgs::try_parse_from(words({"pinwheel", "-v", "", odd, "--device", "x"}));
  ASSERT_TRUE(parsed.ok()) << parsed.error().text;
  ASSERT_EQ(parsed->command->kind, RootCommandKind::External);
  EXPECT_EQ(parsed->command->external,
            (std::vector<std::string>{"pinwheel", "-v", "", odd, "--device", "x"}));
}

TEST(RootArgs, XtaskAndNoCommand) {
  auto parsed = RootArgs::try_parse_from(words({"--xtask", "generate-native-bridge", "doctor"}));
  ASSERT_TRUE(parsed.ok()) << parsed.error().text;
  EXPECT_TRUE(parsed->xtask.has_value());
  auto bare = RootArgs::try_parse_from(words({"-v"}));
  ASSERT_TRUE(bare.ok());
  EXPECT_FALSE(bare->command.has_value());
}

TEST(RootArgs, HelpListsVisibleCommandsInOrder) {
  std::string help = kiv::cli::help_text();
  std::vector<std::string> order = {"doctor", "invoke", "serve", "devices", "runner", "run", "mcp", "plugin"};
  std::size_t at = help.find("Commands:");
  ASSERT_NE(at, std::string::npos);
  for (const auto& name : order) {
    std::size_t next = help.find("  " + name + " ", at);
    ASSERT_NE(next, std::string::npos) << name;
    at = next;
  }
  EXPECT_EQ(help.find("api-server"), std::string::npos);
  EXPECT_EQ(help.find("xtask"), std::string::npos);
  EXPECT_NE(help.find("runners"), std::string::npos);
}

}  // namespace

namespace {

const kiv::base::cli::Matches& leaf(const kiv::cli::RootArgs& args) {
  const kiv::base::cli::Matches* level = &args.command->matches;
  while (level->subcommand_matches() != nullptr) level = level->subcommand_matches();
  return *level;
}

TEST(FamilyArgs, TypedRecordsReadTheirMatches) {
  namespace commands = kiv::cli::commands;
  auto get = RootArgs::try_parse_from(words({"devices", "get", "0a1b", "--endpoint", "unix:///s", "--json"}));
  ASSERT_TRUE(get.ok()) << get.error().text;
  auto get_args = commands::devices::DeviceGetArgs::from_matches(leaf(*get));
  ASSERT_TRUE(get_args.ok()) << get_args.error();
  EXPECT_EQ(get_args->device_id, "0a1b");
  EXPECT_EQ(get_args->endpoint, "unix:///s");
  EXPECT_TRUE(get_args->json);

  auto list = RootArgs::try_parse_from(words({"devices", "ls"}));
  ASSERT_TRUE(list.ok());
  auto list_args = commands::devices::DeviceListArgs::from_matches(leaf(*list));
  EXPECT_EQ(list_args.endpoint, std::nullopt);
  EXPECT_FALSE(list_args.json);

  auto doctor = RootArgs::try_parse_from(words({"doctor", "--json"}));
  ASSERT_TRUE(doctor.ok());
  EXPECT_TRUE(commands::doctor::DoctorArgs::from_matches(leaf(*doctor)).json);

  auto invoke = RootArgs::try_parse_from(words({"invoke"}));
  ASSERT_TRUE(invoke.ok());
  EXPECT_TRUE(commands::invoke::InvokeArgs::from_matches(leaf(*invoke)).arguments.empty());
}

}  // namespace
