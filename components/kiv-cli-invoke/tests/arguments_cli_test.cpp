// Each command's own command-line arguments: definitions, parsing through
// kiv-base's parser, reading the typed record, and help contents.

#include <gtest/gtest.h>

#include <any>
#include <string>
#include <vector>

#include "kiv/base/cli.hpp"
#include "kiv/cli_invoke/args/input_args.hpp"
#include "kiv/cli_invoke/args/media_control_args.hpp"
#include "kiv/cli_invoke/args/overlay_args.hpp"
#include "kiv/cli_invoke/args/scan_args.hpp"
#include "kiv/cli_invoke/args/screen_args.hpp"
#include "kiv/cli_invoke/args/window_args.hpp"
#include "kiv/cli_invoke/arguments.hpp"

namespace kiv::cli_invoke {
namespace {

namespace cli = kiv::base::cli;

cli::Command command_for(const std::string& id) {
  const CommandArguments* entry = find_command_arguments(id);
  EXPECT_NE(entry, nullptr) << id;
  cli::Command command(id);
  command.usage_name = "kiv invoke " + id;
  if (entry != nullptr) entry->define(command);
  return command;
}

// Parses `words` after the command id; the record or the failure text.
struct Parsed {
  std::any record;
  std::string failure;
};

Parsed parse(const std::string& id, std::vector<std::string> words) {
  words.insert(words.begin(), id);
  auto matches = cli::parse(command_for(id), words);
  if (!matches.ok()) return {{}, matches.error().text};
  auto record = find_command_arguments(id)->from_matches(matches.value());
  if (!record.ok()) return {{}, record.error()};
  return {std::move(record.value()), {}};
}

template <typename R>
R parsed(const std::string& id, std::vector<std::string> words) {
  auto result = parse(id, std::move(words));
  EXPECT_EQ(result.failure, "") << id;
  const R* record = std::any_cast<R>(&result.record);
  EXPECT_NE(record, nullptr) << id;
  return record != nullptr ? *record : R{};
}

TEST(ArgumentCliTest, ClickPointPositionalsAndOptions) {
  EXPECT_EQ(parsed<ClickPointArgs>("input.clickPoint", {"10", "20"}), (ClickPointArgs{.x = 10, .y = 20}));
  EXPECT_EQ(parsed<ClickPointArgs>("input.clickPoint", {"-5", "-7.5"}), (ClickPointArgs{.x = -5, .y = -7.5}));
  EXPECT_EQ(parsed<ClickPointArgs>("input.clickPoint",
                                   {"0.5", "0.5", "--relative-to", "window", "--normalized", "--title", "Report",
                                    "--input-policy", "background-only", "--click-count", "2",
                                    "--click-interval-ms", "50"}),
            (ClickPointArgs{.x = 0.5,
                            .y = 0.5,
                            .relative_to = RelativeToArg::Window,
                            .normalized = true,
                            .title = "Report",
                            .input_policy = InputPolicyArg::BackgroundOnly,
                            .click_count = 2,
                            .click_interval_ms = 50}));
  // Not-a-number and infinities parse here; the command refuses them later.
  EXPECT_EQ(parse("input.clickPoint", {"inf", "NaN"}).failure, "");
}

TEST(ArgumentCliTest, UsageErrorsNameTheCommand) {
  struct Case {
    std::string id;
    std::vector<std::string> words;
    std::string fragment;
  };
  const std::vector<Case> cases = {
      {"input.clickPoint", {"10"}, "the following required arguments were not provided:\n  <Y>"},
      {"input.clickPoint", {"10", "20", "--click-count", "0"}, "'--click-count <CLICK_COUNT>': 0 is not in 1..=255"},
      {"input.clickPoint", {"10", "20", "--click-count", "256"}, "256 is not in 1..=255"},
      {"input.clickPoint", {"10", "20", "--relative-to", "Screen"},
       "[possible values: screen, window, display]"},
      {"input.clickPoint", {"ten", "20"}, "invalid value 'ten' for '<X>': invalid float literal"},
      {"input.clickPoint", {"10", "20", "30"}, "unexpected argument '30' found"},
      {"screen.captureRegion", {"--x", "0", "--y", "0", "--width", "8"},
       "the following required arguments were not provided:\n  --height <HEIGHT>"},
      {"input.keyboard", {}, "--actions <JSON>"},
      {"input.key", {"a", "--count=-1"}, "invalid value '-1' for '--count <COUNT>': invalid digit found in string"},
      {"overlay.cursor", {"--x", "1", "--y", "2", "--label-visible", "yes"}, "[possible values: true, false]"},
      {"window.clickText", {"q", "--input-policy", "fast"},
       "[possible values: background-only, background-preferred, foreground-preferred]"},
      {"display.list", {"--title", "x"}, "unexpected argument '--title' found"},
      {"display.list", {"help"}, "unexpected argument 'help' found"},
      {"input.clickPoint", {"10", "20", "--device", "x"}, "unexpected argument '--device' found"},
      {"scan.frame", {}, "--fixture-dir <PATH>"},
  };
  for (const auto& c : cases) {
    auto result = parse(c.id, c.words);
    EXPECT_NE(result.failure.find(c.fragment), std::string::npos) << c.id << ": " << result.failure;
    EXPECT_NE(result.failure.find("Usage: kiv invoke " + c.id), std::string::npos) << result.failure;
  }
}

TEST(ArgumentCliTest, HelpWinsOverMissingArguments) {
  for (const char* word : {"--help", "-h"}) {
    auto outcome = cli::parse(command_for("input.clickPoint"), {"input.clickPoint", word});
    ASSERT_FALSE(outcome.ok()) << word;
    EXPECT_EQ(outcome.error().kind, cli::OutcomeKind::Help) << word;
  }
}

TEST(ArgumentCliTest, RecordsOfEachShape) {
  EXPECT_EQ(parsed<PressKeysArgs>("input.keys", {"cmd", "shift", "p", "--count", "2", "--interval-ms", "100"}),
            (PressKeysArgs{.keys = {"cmd", "shift", "p"}, .count = 2, .interval_ms = 100}));
  EXPECT_EQ(parsed<PressKeysArgs>("input.keys", {}), PressKeysArgs{});
  EXPECT_EQ(parsed<PressKeyArgs>("input.key", {"cmd+f", "--count", "4294967295"}),
            (PressKeyArgs{.key = "cmd+f", .count = 4294967295u}));
  EXPECT_EQ(parsed<TypeTextArgs>("input.typeText", {"help", "--input-policy", "foreground-preferred"}),
            (TypeTextArgs{.input_policy = InputPolicyArg::ForegroundPreferred, .text = "help"}));
  EXPECT_EQ(parsed<ClickWindowTextArgs>("window.clickText", {"Continue"}),
            (ClickWindowTextArgs{.query = "Continue", .index = 0}));
  EXPECT_EQ(parsed<ClickWindowTextArgs>("window.clickText", {"AGENTS.md", "--index", "1", "--click-count", "255"}),
            (ClickWindowTextArgs{.query = "AGENTS.md", .index = 1, .click_count = 255}));
  EXPECT_EQ(parsed<CaptureRegionArgs>("screen.captureRegion",
                                      {"--x", "-1440", "--y", "0", "--width", "800", "--height", "600"}),
            (CaptureRegionArgs{.x = -1440, .y = 0, .width = 800, .height = 600}));
  EXPECT_EQ(parsed<StatusArgs>("overlay.status", {"Click delivered", "--x", "320", "--y", "240"}),
            (StatusArgs{.x = 320, .y = 240, .text = "Click delivered"}));
  EXPECT_EQ(parsed<CursorArgs>("overlay.cursor", {"--x", "1", "--y", "2", "--label-visible", "false"}),
            (CursorArgs{.x = 1, .y = 2, .label_visible = false}));
  EXPECT_EQ(parsed<InputKeyboardArgs>("input.keyboard", {"--actions", "[]"}), (InputKeyboardArgs{.actions = "[]"}));
  EXPECT_EQ(parsed<PlayArgs>("mediaControl.play", {}), PlayArgs{});
}

TEST(ArgumentCliTest, PathsKeepTheirBytesUntilEncoding) {
  auto record = parse("scan.frame", {"--fixture-dir", "fix\xfftures"});
  ASSERT_EQ(record.failure, "");
  EXPECT_EQ(std::any_cast<ScanFrameArgs>(record.record).fixture_dir, std::filesystem::path("fix\xfftures"));
  auto map = find_command_arguments("scan.frame")->encode(record.record);
  ASSERT_FALSE(map.ok());
  EXPECT_EQ(map.error(), "failed to encode typed invoke arguments: path contains invalid UTF-8 characters");
  // Text options are UTF-8 only.
  EXPECT_NE(parse("scan.frame", {"--fixture-dir", "f", "--label", "\xff"}).failure.find("invalid UTF-8"),
            std::string::npos);
}

TEST(ArgumentCliTest, ReaderReportsArgumentsTheMatchesLack) {
  cli::Command bare("input.focusText");
  auto matches = cli::parse(bare, {"input.focusText"});
  ASSERT_TRUE(matches.ok());
  auto record = find_command_arguments("input.focusText")->from_matches(matches.value());
  ASSERT_FALSE(record.ok());
  EXPECT_EQ(record.error(), "the following required argument was not provided: query");
  EXPECT_TRUE(find_command_arguments("window.capture")->from_matches(matches.value()).ok());
}

TEST(ArgumentCliTest, ArgumentIdsAreFieldNamesAndLongNamesAreMapKeys) {
  for (const auto& entry : all_command_arguments()) {
    cli::Command command("c");
    entry.define(command);
    for (const auto& arg : command.args) {
      std::string kebab = arg.id;
      for (char& c : kebab) c = c == '_' ? '-' : c;
      if (!arg.long_name.empty()) {
        EXPECT_EQ(arg.long_name, kebab) << entry.command_id;
      }
      EXPECT_EQ(arg.short_name, 0) << entry.command_id;
    }
    EXPECT_EQ(command.after_long_help.rfind("Examples:\n  ", 0), 0u) << entry.command_id;
    const std::string example = "kiv invoke " + std::string(entry.command_id);
    const std::string text = command.after_long_help + "\n";
    EXPECT_TRUE(text.find(example + " ") != std::string::npos || text.find(example + "\n") != std::string::npos)
        << entry.command_id;
  }
}

TEST(ArgumentCliTest, HelpShowsValueNamesHelpTextsAndExamples) {
  struct Case {
    std::string id;
    std::vector<std::string> fragments;
  };
  const std::vector<Case> cases = {
      {"input.clickPoint",
       {"Usage: kiv invoke input.clickPoint [OPTIONS] <X> <Y>", "<X>", "X coordinate in the selected coordinate basis",
        "--relative-to <RELATIVE_TO>", "[possible values: screen, window, display]", "--normalized ",
        "--title <TEXT>", "--click-interval-ms <CLICK_INTERVAL_MS>",
        "Examples:\n  kiv invoke input.clickPoint 1032.5 1212\n  kiv invoke input.clickPoint 0.5 0.5 --target "
        "app:com.apple.TextEdit --relative-to window --normalized\n  kiv invoke input.clickPoint 100 80 --target "
        "display:1 --relative-to display\n"}},
      {"window.clickText", {"--index <INDEX>", "[default: 0]", "--title <TITLE>", "<TEXT>"}},
      {"window.capture", {"--title <TEXT>", "Window title text used to select the capture target"}},
      {"input.keys", {"[KEY]...", "--interval-ms <INTERVAL_MS>"}},
      {"screen.findText",
       {"Examples:\n  # Find text on the current screen\n  kiv invoke screen.findText \"Settings\"\n\n  # Emit OCR "
        "matches as JSON\n  kiv invoke screen.findText \"Settings\" --json\n"}},
      {"input.keyboard", {"--actions <JSON>", "\nActions: press (keys, optional count and interval_ms)"}},
      {"overlay.clickTarget",
       {"--status-foreground-color <STATUS_FOREGROUND_COLOR>", "--outline-label-visible <OUTLINE_LABEL_VISIBLE>"}},
      {"scan.coverage", {"--fixture-dir <PATH>", "frame_fixture cross-reference"}},
      {"display.list", {"Examples:\n  kiv invoke display.list --json\n"}},
  };
  for (const auto& c : cases) {
    auto help = cli::render_help(command_for(c.id), true);
    for (const auto& fragment : c.fragments) {
      EXPECT_NE(help.find(fragment), std::string::npos) << c.id << " lacks \"" << fragment << "\" in:\n" << help;
    }
  }
}

TEST(ArgumentCliTest, LookupIsExact) {
  EXPECT_NE(find_command_arguments("display.list"), nullptr);
  EXPECT_EQ(find_command_arguments("Display.list"), nullptr);
  EXPECT_EQ(find_command_arguments("display.lis"), nullptr);
  EXPECT_EQ(find_command_arguments("game.start"), nullptr);
}

}  // namespace
}  // namespace kiv::cli_invoke
