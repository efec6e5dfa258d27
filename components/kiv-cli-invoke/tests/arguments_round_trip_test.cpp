// Every record survives encode then decode, with every field set and with
// all optionals absent; the keys match the command-line definitions.

#include <gtest/gtest.h>

#include <any>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "kiv/cli_invoke/args/app_args.hpp"
#include "kiv/cli_invoke/args/display_args.hpp"
#include "kiv/cli_invoke/args/input_args.hpp"
#include "kiv/cli_invoke/args/media_control_args.hpp"
#include "kiv/cli_invoke/args/overlay_args.hpp"
#include "kiv/cli_invoke/args/scan_args.hpp"
#include "kiv/cli_invoke/args/screen_args.hpp"
#include "kiv/cli_invoke/args/window_args.hpp"
#include "kiv/cli_invoke/arguments.hpp"

namespace kiv::cli_invoke {
namespace {

struct RoundTripCase {
  std::string id;
  std::any full;
  std::any minimal;
  std::set<std::string> minimal_keys;
  std::function<bool(const std::any&, const std::any&)> same;
};

template <typename R>
RoundTripCase make_case(std::string id, R full, R minimal, std::set<std::string> minimal_keys) {
  return {std::move(id), std::any(std::move(full)), std::any(std::move(minimal)), std::move(minimal_keys),
          [](const std::any& a, const std::any& b) {
            const R* left = std::any_cast<R>(&a);
            const R* right = std::any_cast<R>(&b);
            return left != nullptr && right != nullptr && *left == *right;
          }};
}

const std::vector<RoundTripCase>& cases() {
  using P = InputPolicyArg;
  static const std::vector<RoundTripCase> all = {
      make_case("display.capture", CaptureDisplayArgs{}, CaptureDisplayArgs{}, {}),
      make_case("display.list", ListDisplaysArgs{}, ListDisplaysArgs{}, {}),
      make_case("screen.captureRegion", CaptureRegionArgs{-1440, 0.25, 800, 600.5, "region"},
                CaptureRegionArgs{0, 0, 1, 1, {}}, {"x", "y", "width", "height"}),
      make_case("screen.findText", FindScreenTextArgs{"Settings"}, FindScreenTextArgs{""}, {"query"}),
      make_case("screen.waitForText", WaitForScreenTextArgs{"Ready"}, WaitForScreenTextArgs{"r"}, {"query"}),
      make_case("screen.clickText", ClickScreenTextArgs{"Continue"}, ClickScreenTextArgs{"c"}, {"query"}),
      make_case("window.list", ListWindowsArgs{}, ListWindowsArgs{}, {}),
      make_case("window.capture", CaptureWindowArgs{"Untitled"}, CaptureWindowArgs{}, {}),
      make_case("window.findText", FindWindowTextArgs{"Settings", "Preferences"}, FindWindowTextArgs{"s", {}},
                {"query"}),
      make_case("window.waitForText", WaitForWindowTextArgs{"Ready", "Import"}, WaitForWindowTextArgs{"r", {}},
                {"query"}),
      make_case("window.clickText",
                ClickWindowTextArgs{"AGENTS.md", "Setup", 18446744073709551615u,
                                    WindowClickPolicyArg::BackgroundOnly, 3, 120},
                ClickWindowTextArgs{"q"}, {"query", "index"}),
      make_case("input.focusText", FocusTextArgs{"Search"}, FocusTextArgs{"s"}, {"query"}),
      make_case("input.axFocusText", AxFocusTextArgs{"Search"}, AxFocusTextArgs{"s"}, {"query"}),
      make_case("input.typeText", TypeTextArgs{P::BackgroundPreferred, "hello \"from\" KIV\n"}, TypeTextArgs{{}, "t"},
                {"text"}),
      make_case("input.pasteText", PasteTextArgs{P::ForegroundPreferred, "\xE2\x9C\x93"}, PasteTextArgs{{}, ""},
                {"text"}),
      make_case("input.key", PressKeyArgs{"cmd+a", P::BackgroundOnly, 2, 100}, PressKeyArgs{"a"}, {"key"}),
      make_case("input.keys",
                PressKeysArgs{{"cmd", "shift", "\"p\""}, P::ForegroundPreferred, 0, 18446744073709551615u},
                PressKeysArgs{}, {"keys"}),
      make_case("input.keyboard",
                InputKeyboardArgs{R"([{"kind":"press","keys":["cmd","a"]}])", P::BackgroundPreferred},
                InputKeyboardArgs{"[]"}, {"actions"}),
      make_case("input.moveMouse", MoveMouseArgs{1032.5, -1212}, MoveMouseArgs{0, 0}, {"x", "y"}),
      make_case("input.clickPoint",
                ClickPointArgs{0.5, 1e-7, RelativeToArg::Window, true, "Report", P::BackgroundOnly, 2, 75},
                ClickPointArgs{1, 2}, {"x", "y", "normalized"}),
      make_case("app.probePermissions", ProbePermissionsArgs{}, ProbePermissionsArgs{}, {}),
      make_case("app.activate", ActivateAppArgs{}, ActivateAppArgs{}, {}),
      make_case("overlay.outline", OutlineArgs{20, 20, 400, 240, "Selection", true, 4, "#ff000080", 3, 8, 320, 2000},
                OutlineArgs{1, 2, 3, 4}, {"x", "y", "width", "height"}),
      make_case("overlay.cursor",
                CursorArgs{320, 240, "KIV", false, "<svg/>", 3, "#fff", "#000", 999, 24, 0, 18446744073709551615u},
                CursorArgs{1, 2}, {"x", "y"}),
      make_case("overlay.status", StatusArgs{320, 240, "Click delivered", 7, "#ffffff", "#009ba6e0", 9, 1, 2},
                StatusArgs{1, 2, ""}, {"x", "y", "text"}),
      make_case("overlay.captureFrame",
                CaptureFrameArgs{20, 20, 800, 600, "frame", false, 0, "ffffff", 4, 10, 320, 2000},
                CaptureFrameArgs{1, 2, 3, 4}, {"x", "y", "width", "height"}),
      make_case("overlay.clickTarget",
                ClickTargetArgs{20, 20, 200, 80, "outline", true, "cursor", false, "Ready", 1, "#7fd030", 3, 8, 7,
                                "#fff", "#000", 9, 320, 2000},
                ClickTargetArgs{1, 2, 3, 4}, {"x", "y", "width", "height"}),
      make_case("mediaControl.nowPlaying", NowPlayingArgs{}, NowPlayingArgs{}, {}),
      make_case("mediaControl.play", PlayArgs{}, PlayArgs{}, {}),
      make_case("mediaControl.pause", PauseArgs{}, PauseArgs{}, {}),
      make_case("mediaControl.togglePlayPause", TogglePlayPauseArgs{}, TogglePlayPauseArgs{}, {}),
      make_case("mediaControl.next", NextArgs{}, NextArgs{}, {}),
      make_case("mediaControl.previous", PreviousArgs{}, PreviousArgs{}, {}),
      make_case("scan.frame", ScanFrameArgs{"fixtures/frame", "baseline"}, ScanFrameArgs{"f"}, {"fixture-dir"}),
      make_case("scan.coverage", ScanCoverageArgs{"/abs/coverage"}, ScanCoverageArgs{"c"}, {"fixture-dir"}),
  };
  return all;
}

std::set<std::string> keys_of(const ArgumentMap& map) {
  std::set<std::string> keys;
  for (const auto& entry : map) keys.insert(entry.first);
  return keys;
}

// Argument names of a command's definition: long names, and kebab-case ids of positionals.
std::set<std::string> defined_names(const CommandArguments& entry) {
  kiv::base::cli::Command command("probe");
  entry.define(command);
  std::set<std::string> names;
  for (const auto& arg : command.args) {
    std::string name = arg.long_name;
    if (name.empty()) {
      name = arg.id;
      for (char& c : name) c = c == '_' ? '-' : c;
    }
    names.insert(name);
  }
  return names;
}

TEST(ArgumentRoundTripTest, CoversEveryCommandInRegistryOrder) {
  const auto& all = all_command_arguments();
  ASSERT_EQ(all.size(), cases().size());
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].command_id, cases()[i].id);
}

TEST(ArgumentRoundTripTest, EveryFieldSet) {
  for (const auto& c : cases()) {
    const CommandArguments* entry = find_command_arguments(c.id);
    ASSERT_NE(entry, nullptr) << c.id;
    auto map = entry->encode(c.full);
    ASSERT_TRUE(map.ok()) << c.id << ": " << map.error();
    EXPECT_EQ(keys_of(*map), defined_names(*entry)) << c.id;
    auto back = entry->decode(*map);
    ASSERT_TRUE(back.ok()) << c.id << ": " << back.error();
    EXPECT_TRUE(c.same(c.full, *back)) << c.id;
  }
}

TEST(ArgumentRoundTripTest, OptionalsAbsentGiveOnlyTheRequiredKeys) {
  for (const auto& c : cases()) {
    const CommandArguments* entry = find_command_arguments(c.id);
    ASSERT_NE(entry, nullptr) << c.id;
    auto map = entry->encode(c.minimal);
    ASSERT_TRUE(map.ok()) << c.id << ": " << map.error();
    EXPECT_EQ(keys_of(*map), c.minimal_keys) << c.id;
    auto back = entry->decode(*map);
    ASSERT_TRUE(back.ok()) << c.id << ": " << back.error();
    EXPECT_TRUE(c.same(c.minimal, *back)) << c.id;
  }
}

TEST(ArgumentRoundTripTest, SnakeCaseMapsDecodeLikeKebabCaseMaps) {
  for (const auto& c : cases()) {
    const CommandArguments* entry = find_command_arguments(c.id);
    ASSERT_NE(entry, nullptr) << c.id;
    auto map = entry->encode(c.full);
    ASSERT_TRUE(map.ok()) << c.id;
    ArgumentMap snake;
    for (const auto& [key, value] : *map) {
      std::string alias = key;
      for (char& ch : alias) ch = ch == '-' ? '_' : ch;
      snake[alias] = value;
    }
    auto back = entry->decode(snake);
    ASSERT_TRUE(back.ok()) << c.id << ": " << back.error();
    EXPECT_TRUE(c.same(c.full, *back)) << c.id;
  }
}

}  // namespace
}  // namespace kiv::cli_invoke
