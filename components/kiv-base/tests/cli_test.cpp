#include "kiv/base/cli.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv::base::cli {
namespace {

using Words = std::vector<std::string>;

Command sample_tree() {
  Command root("tool");
  root.version = "1.2.3";
  root.about = "Short about";
  root.long_about = "Long about\n\nSecond paragraph.";
  root.after_long_help = "Examples:\n  tool serve";
  root.allow_external_subcommands = true;
  root.arg(Arg::counter("verbose", 'v', "verbose").about("Be louder").make_global())
      .arg(Arg::option("device", "device", "NAME").about("Select a device"))
      .arg(Arg::option("secret", "secret", "X").hide());

  Command serve("serve");
  serve.about = "Serve things";
  serve.arg(Arg::option("unix_socket", "unix-socket", "PATH").about("Socket path").raw_bytes()
                .conflicts("host").conflicts("port"))
      .arg(Arg::option("host", "host", "HOST").about("Host").default_to("127.0.0.1"))
      .arg(Arg::option("port", "port", "PORT").about("Port").default_to("9847").checked(u16_value()))
      .arg(Arg::option("idle", "idle-timeout", "SECONDS").checked(u64_value(1)))
      .arg(Arg::option("pairing", "pairing-store", "PATH").requires_arg("remote"))
      .arg(Arg::option("remote", "remote-listen", "IP"))
      .arg(Arg::option("listen", "listen", "URI").repeated())
      .arg(Arg::flag("json", "json"));

  Command family("devices");
  family.about = "Device things";
  family.subcommand_required = true;
  Command list("list");
  list.about = "List devices";
  list.visible_aliases = {"ls"};
  list.hidden_aliases = {"show-all"};
  list.arg(Arg::flag("json", "json").about("Print JSON"));
  Command get("get");
  get.about = "Get one device";
  get.arg(Arg::positional("device", "DEVICE").make_required().about("Device"));
  Command secret("secret-sub");
  secret.hidden = true;
  family.subcommand(list).subcommand(get).subcommand(secret);

  Command invoke("invoke");
  invoke.about = "Pass words on";
  invoke.disable_help_flag = true;
  invoke.arg(Arg::positional("words", "WORDS").take_rest().raw_bytes());

  root.subcommand(serve).subcommand(family).subcommand(invoke);
  return root;
}

Words with_program(Words words) {
  words.insert(words.begin(), "tool");
  return words;
}

TEST(CliParse, HelpVersionAndMissingSubcommandOutcomes) {
  const auto root = sample_tree();
  struct Case {
    Words words;
    OutcomeKind kind;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  } cases[] = {
      {{"-h"}, OutcomeKind::Help, {"Short about\n\nUsage: tool [OPTIONS] [COMMAND]"}, {"Examples:", "Long about"}},
      {{"--help"}, OutcomeKind::Help, {"Long about\n\nSecond paragraph.", "Examples:\n  tool serve\n"}, {"Short about"}},
      {{"help"}, OutcomeKind::Help, {"Long about"}, {}},
      {{"help", "devices", "list"}, OutcomeKind::Help, {"List devices", "Usage: tool devices list [OPTIONS]"}, {}},
      {{"-V"}, OutcomeKind::Version, {"tool 1.2.3\n"}, {}},
      {{"--version"}, OutcomeKind::Version, {"tool 1.2.3\n"}, {}},
      {{"devices"}, OutcomeKind::MissingSubcommand, {"Device things\n\nUsage: tool devices [OPTIONS] <COMMAND>"}, {}},
      {{"devices", "--help"}, OutcomeKind::Help, {"list  ", "[aliases: ls]"}, {"secret-sub", "show-all"}},
      {{"-v", "devices", "-h"}, OutcomeKind::Help, {"-v, --verbose..."}, {}},
  };
  for (const auto& c : cases) {
    auto result = parse(root, with_program(c.words));
    ASSERT_FALSE(result.ok()) << c.words[0];
    EXPECT_EQ(result.error().kind, c.kind) << c.words[0];
    for (const auto& text : c.present) EXPECT_NE(result.error().text.find(text), std::string::npos) << text;
    for (const auto& text : c.absent) EXPECT_EQ(result.error().text.find(text), std::string::npos) << text;
  }
}

TEST(CliParse, RootHelpListsCommandsOptionsAndHidesHiddenOnes) {
  const auto help = render_help(sample_tree(), false);
  EXPECT_EQ(help,
            "Short about\n"
            "\n"
            "Usage: tool [OPTIONS] [COMMAND]\n"
            "\n"
            "Commands:\n"
            "  serve                Serve things\n"
            "  devices              Device things\n"
            "  invoke               Pass words on\n"
            "  help                 Print this message or the help of the given subcommand(s)\n"
            "\n"
            "Options:\n"
            "  -v, --verbose...     Be louder\n"
            "      --device <NAME>  Select a device\n"
            "  -h, --help           Print help (see more with '--help')\n"
            "  -V, --version        Print version\n");
}

// A family listed by name and about alone is built only when a command line
// reaches it, and then parses and helps as if it had been there all along.
TEST(CliParse, ADeferredSubcommandIsBuiltOnlyWhenReached) {
  Command eager = sample_tree();
  Command lazy = sample_tree();
  int builds = 0;
  for (auto& sub : lazy.subcommands) {
    if (sub.name != "devices") continue;
    Command listed(sub.name);
    listed.about = sub.about;
    listed.build = [&builds, full = sub] {
      ++builds;
      return full;
    };
    sub = listed;
  }
  EXPECT_EQ(render_help(lazy, false), render_help(eager, false));
  ASSERT_TRUE(parse(lazy, with_program({"serve", "--json"})).ok());
  EXPECT_EQ(builds, 0);

  for (const Words& words : {Words{"devices", "ls", "--json"}, Words{"-v", "devices", "get", "phone"}}) {
    SCOPED_TRACE(words.front());
    auto from_lazy = parse(lazy, with_program(words));
    auto from_eager = parse(eager, with_program(words));
    ASSERT_TRUE(from_lazy.ok());
    ASSERT_TRUE(from_eager.ok());
    ASSERT_NE(from_lazy->subcommand_name(), nullptr);
    EXPECT_EQ(*from_lazy->subcommand_name(), "devices");
    const auto* lazy_family = from_lazy->subcommand_matches();
    const auto* eager_family = from_eager->subcommand_matches();
    ASSERT_NE(lazy_family, nullptr);
    EXPECT_EQ(*lazy_family->subcommand_name(), *eager_family->subcommand_name());
    EXPECT_EQ(lazy_family->subcommand_matches()->flag("json"), eager_family->subcommand_matches()->flag("json"));
    EXPECT_EQ(lazy_family->subcommand_matches()->value("device"), eager_family->subcommand_matches()->value("device"));
  }
  EXPECT_EQ(builds, 1);
  auto missing = parse(lazy, with_program({"devices"}));
  auto missing_eager = parse(eager, with_program({"devices"}));
  ASSERT_FALSE(missing.ok());
  ASSERT_FALSE(missing_eager.ok());
  EXPECT_EQ(missing.error().text, missing_eager.error().text);
}

TEST(CliParse, UsageErrorsAreRenderedOnceWithUsageAndHint) {
  const auto root = sample_tree();
  struct Case {
    Words words;
    std::string first_line;
    std::string usage;
  } cases[] = {
      {{"--bogus"}, "error: unexpected argument '--bogus' found", "Usage: tool [OPTIONS] [COMMAND]"},
      {{"devices", "list", "--device", "x"}, "error: unexpected argument '--device' found",
       "Usage: tool devices list [OPTIONS]"},
      {{"devices", "get"}, "error: the following required arguments were not provided:\n  <DEVICE>",
       "Usage: tool devices get [OPTIONS] <DEVICE>"},
      {{"--device"}, "error: a value is required for '--device <NAME>' but none was supplied", "Usage: tool"},
      {{"--device", "a", "--device", "b"}, "error: the argument '--device <NAME>' cannot be used multiple times",
       "Usage: tool"},
      {{"serve", "--port", "70000"}, "error: invalid value '70000' for '--port <PORT>': 70000 is not in 0..=65535",
       "Usage: tool serve"},
      {{"serve", "--port", "x1"}, "error: invalid value 'x1' for '--port <PORT>': invalid digit found in string",
       "Usage: tool serve"},
      {{"serve", "--idle-timeout", "0"},
       "error: invalid value '0' for '--idle-timeout <SECONDS>': 0 is not in 1..=18446744073709551615",
       "Usage: tool serve"},
      {{"serve", "--unix-socket", "s", "--port", "9847"},
       "error: the argument '--unix-socket <PATH>' cannot be used with '--port <PORT>'", "Usage: tool serve"},
      {{"serve", "--pairing-store", "p"},
       "error: the following required arguments were not provided:\n  --remote-listen <IP>", "Usage: tool serve"},
      {{"serve", "--json=yes"}, "error: unexpected value 'yes' for '--json' found; no more were expected",
       "Usage: tool serve"},
      {{"-vx"}, "error: unexpected argument '-x' found", "Usage: tool"},
      {{"devices", "get", "-3.0%"},
       "error: unexpected argument '-3' found; to pass '-3.0%' as a value, put '--' before it ('--' ends the options)",
       "Usage: tool devices get"},
      {{"devices", "get", "--from-x"},
       "error: unexpected argument '--from-x' found; to pass '--from-x' as a value, put '--' before it ('--' ends "
       "the options)",
       "Usage: tool devices get"},
      {{"devices", "get", "d", "-3"}, "error: unexpected argument '-3' found", "Usage: tool devices get"},
      {{"devices", "nope"}, "error: unrecognized subcommand 'nope'", "Usage: tool devices"},
      {{"--device", std::string("\xff")}, "error: invalid UTF-8 was detected in one or more arguments", "Usage: tool"},
  };
  for (const auto& c : cases) {
    auto result = parse(root, with_program(c.words));
    ASSERT_FALSE(result.ok()) << c.first_line;
    const auto& text = result.error().text;
    EXPECT_EQ(result.error().kind, OutcomeKind::UsageError) << text;
    EXPECT_EQ(text.rfind(c.first_line + "\n\n", 0), 0u) << text;
    EXPECT_NE(text.find("\n\n" + c.usage), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\n\nFor more information, try '--help'.\n")) << text;
    EXPECT_EQ(text.find("error:", 1), std::string::npos) << text;
  }
}

TEST(CliParse, DoubleDashLetsAValueStartWithAHyphen) {
  auto parsed = parse(sample_tree(), with_program({"devices", "get", "--", "-3.0%"}));
  ASSERT_TRUE(parsed.ok()) << parsed.error().text;
  ASSERT_NE(parsed->subcommand_matches(), nullptr);
  ASSERT_NE(parsed->subcommand_matches()->subcommand_matches(), nullptr);
  EXPECT_EQ(parsed->subcommand_matches()->subcommand_matches()->value("device"), "-3.0%");
}

TEST(CliParse, OneOfTwoFormsOfAValueIsRequired) {
  Command root("tool");
  Command login("login");
  login.arg(Arg::option("key", "key", "KEY").required_unless("key_file").conflicts("key_file"))
      .arg(Arg::option("key_file", "key-file", "PATH"));
  root.subcommand(login);

  for (const Words& words : {Words{"login", "--key", "k"}, Words{"login", "--key-file", "-"}}) {
    EXPECT_TRUE(parse(root, with_program(words)).ok()) << words.back();
  }
  auto neither = parse(root, with_program({"login"}));
  ASSERT_FALSE(neither.ok());
  EXPECT_EQ(neither.error().kind, OutcomeKind::UsageError);
  EXPECT_EQ(neither.error().text.rfind("error: the following required arguments were not provided:\n"
                                       "  <--key <KEY>|--key-file <PATH>>\n\n",
                                       0),
            0u)
      << neither.error().text;
  auto both = parse(root, with_program({"login", "--key", "k", "--key-file", "f"}));
  ASSERT_FALSE(both.ok());
  EXPECT_EQ(both.error().text.rfind("error: the argument '--key <KEY>' cannot be used with '--key-file <PATH>'", 0),
            0u)
      << both.error().text;
}

TEST(CliParse, GlobalCounterIsAcceptedBeforeAndAfterTheCommandWord) {
  const auto root = sample_tree();
  auto result = parse(root, with_program({"-vv", "devices", "list", "-v", "--verbose", "--json"}));
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->count("verbose"), 4);
  ASSERT_NE(result->subcommand_name(), nullptr);
  EXPECT_EQ(*result->subcommand_name(), "devices");
  const auto* devices = result->subcommand_matches();
  ASSERT_NE(devices->subcommand_name(), nullptr);
  EXPECT_EQ(*devices->subcommand_name(), "list");
  EXPECT_TRUE(devices->subcommand_matches()->flag("json"));
}

TEST(CliParse, CounterSaturatesAt255) {
  Words words(300, "-v");
  auto result = parse(sample_tree(), with_program(words));
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->count("verbose"), 255);
}

TEST(CliParse, RootOptionBeforeCommandAndAliasesResolveToTheCanonicalName) {
  const auto root = sample_tree();
  for (const std::string alias : {"list", "ls", "show-all"}) {
    auto result = parse(root, with_program({"--device", "x", "devices", alias}));
    ASSERT_TRUE(result.ok()) << alias;
    EXPECT_EQ(result->value("device"), "x");
    EXPECT_EQ(*result->subcommand_matches()->subcommand_name(), "list");
  }
}

TEST(CliParse, ExternalSubcommandCapturesEveryLaterWordRaw) {
  const std::string invalid = "\xc3\x28";
  auto result = parse(sample_tree(), with_program({"-v", "pinwheel", "--help", "-v", "", invalid, "--"}));
  ASSERT_TRUE(result.ok());
  ASSERT_TRUE(result->external().has_value());
  EXPECT_EQ(*result->external(), (Words{"pinwheel", "--help", "-v", "", invalid, "--"}));
  EXPECT_EQ(result->count("verbose"), 1);

  auto non_utf8_word = parse(sample_tree(), with_program({invalid}));
  ASSERT_TRUE(non_utf8_word.ok());
  EXPECT_EQ(*non_utf8_word->external(), Words{invalid});
}

TEST(CliParse, TrailingPositionalTakesHyphenWordsAndHelpFlagCanBeOff) {
  auto result = parse(sample_tree(), with_program({"invoke", "--help", "-5", "x", "--", "-v"}));
  ASSERT_TRUE(result.ok());
  const auto* invoke = result->subcommand_matches();
  EXPECT_EQ(invoke->values("words"), (Words{"--help", "-5", "x", "--", "-v"}));
}

TEST(CliParse, DefaultsAreReadableButNotExplicit) {
  auto result = parse(sample_tree(), with_program({"serve", "--unix-socket", "/tmp/s"}));
  ASSERT_TRUE(result.ok());
  const auto* serve = result->subcommand_matches();
  EXPECT_EQ(serve->value("port"), "9847");
  EXPECT_FALSE(serve->explicitly("port"));
  EXPECT_TRUE(serve->contains("port"));
  EXPECT_TRUE(serve->explicitly("unix_socket"));
  EXPECT_FALSE(serve->contains("remote"));
  EXPECT_FALSE(serve->flag("json"));
}

TEST(CliParse, OptionValueFormsAndRepeatedOptions) {
  const auto root = sample_tree();
  auto result = parse(root, with_program({"serve", "--listen", "a", "--listen=b", "--host=h", "--port", "0"}));
  ASSERT_TRUE(result.ok());
  const auto* serve = result->subcommand_matches();
  EXPECT_EQ(serve->values("listen"), (Words{"a", "b"}));
  EXPECT_EQ(serve->value("host"), "h");
  EXPECT_EQ(serve->value("port"), "0");
  EXPECT_EQ(serve->value("idle"), std::nullopt);

  auto raw_path = parse(root, with_program({"serve", "--unix-socket", "/tmp/\xff"}));
  ASSERT_TRUE(raw_path.ok());
  EXPECT_EQ(raw_path->subcommand_matches()->value("unix_socket"), "/tmp/\xff");
}

TEST(CliParse, RequiredValueReadReportsTheArgument) {
  auto result = parse(sample_tree(), with_program({}));
  ASSERT_TRUE(result.ok());
  auto missing = result->required_value("device");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "the following required argument was not provided: device");
}

TEST(CliParse, UsageNameOverridesTheCommandPath) {
  Command command("display.list");
  command.usage_name = "kiv invoke display.list";
  command.arg(Arg::option("target", "target", "TARGET").about("Target"));
  auto result = parse(command, {"display.list", "--nope"});
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().text.find("Usage: kiv invoke display.list [OPTIONS]"), std::string::npos);
}

}  // namespace
}  // namespace kiv::base::cli

namespace kiv::base::cli {
namespace {

TEST(CliParse, NegativeNumbersAreValuesButOtherHyphenWordsStayOptions) {
  Command command("click");
  command.arg(Arg::positional("x", "X").make_required().negative_numbers())
      .arg(Arg::positional("y", "Y").make_required().negative_numbers())
      .arg(Arg::option("width", "width", "WIDTH").negative_numbers());
  auto parsed = parse(command, {"click", "-5", "-.5", "--width", "-7.25"});
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->value("x"), "-5");
  EXPECT_EQ(parsed->value("y"), "-.5");
  EXPECT_EQ(parsed->value("width"), "-7.25");

  // The non-finite numbers read as numbers too, in any case.
  for (const char* word : {"-inf", "-INF", "-infinity", "-Infinity", "-nan", "-NaN"}) {
    SCOPED_TRACE(word);
    auto non_finite = parse(command, {"click", word, "1", "--width", word});
    ASSERT_TRUE(non_finite.ok()) << non_finite.error().text;
    EXPECT_EQ(non_finite->value("x"), word);
    EXPECT_EQ(non_finite->value("width"), word);
  }

  for (const Words& words : {Words{"click", "--foo", "1"}, Words{"click", "1", "2", "--width", "-x"},
                             Words{"click", "1", "2", "--width", "-info"}}) {
    auto refused = parse(command, words);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, OutcomeKind::UsageError) << refused.error().text;
    EXPECT_EQ(refused.error().text.find("invalid value"), std::string::npos) << refused.error().text;
  }
}

TEST(CliParse, HelpHelpDescribesTheHelpWord) {
  Command root("tool");
  root.subcommand(Command("run"));
  auto parsed = parse(root, {"tool", "help", "help"});
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error().kind, OutcomeKind::Help);
  EXPECT_EQ(parsed.error().text,
            "Print this message or the help of the given subcommand(s)\n\n"
            "Usage: tool help [COMMAND]...\n\n"
            "Arguments:\n"
            "  [COMMAND]...  Print help for the subcommand(s)\n");
}

}  // namespace
}  // namespace kiv::base::cli
