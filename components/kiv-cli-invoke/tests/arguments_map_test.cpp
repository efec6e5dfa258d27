// Reading and writing the flat argument map: value kinds, messages, aliases.

#include <gtest/gtest.h>

#include <any>
#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "kiv/cli_invoke/args/display_args.hpp"
#include "kiv/cli_invoke/args/input_args.hpp"
#include "kiv/cli_invoke/args/overlay_args.hpp"
#include "kiv/cli_invoke/args/scan_args.hpp"
#include "kiv/cli_invoke/args/screen_args.hpp"
#include "kiv/cli_invoke/args/window_args.hpp"
#include "kiv/cli_invoke/arguments.hpp"

namespace kiv::cli_invoke {
namespace {

const CommandArguments& entry(std::string_view id) {
  const CommandArguments* found = find_command_arguments(id);
  EXPECT_NE(found, nullptr) << id;
  return *found;
}

template <typename R>
R decoded(std::string_view id, const ArgumentMap& map) {
  auto result = entry(id).decode(map);
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error());
  if (!result.ok()) return R{};
  const R* record = std::any_cast<R>(&result.value());
  EXPECT_NE(record, nullptr) << "decoded record of " << id << " has another type";
  return record != nullptr ? *record : R{};
}

// A value's failure names its input.
template <typename Case>
std::string named(const Case& c) {
  return c.message == std::string("<ok>") ? c.message : c.key + ": " + c.message;
}

std::string decode_error(std::string_view id, const ArgumentMap& map) {
  auto result = entry(id).decode(map);
  return result.ok() ? std::string("<ok>") : result.error();
}

template <typename R>
ArgumentMap encoded(std::string_view id, const R& record) {
  auto result = entry(id).encode(std::any(record));
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error());
  return result.ok() ? result.value() : ArgumentMap{};
}

TEST(ArgumentMapTest, ClickPointFromCoordinatesAloneAndMergedBack) {
  auto args = decoded<ClickPointArgs>("input.clickPoint", {{"x", "100"}, {"y", "80"}});
  EXPECT_EQ(args, (ClickPointArgs{.x = 100, .y = 80}));

  // A handler merges the encoded record into the map it decoded.
  ArgumentMap map{{"x", "100"}, {"y", "80"}, {"overlay", "false"}};
  for (auto& [key, value] : encoded("input.clickPoint", args)) map[key] = value;
  EXPECT_EQ(map, (ArgumentMap{{"x", "100.0"}, {"y", "80.0"}, {"normalized", "false"}, {"overlay", "false"}}));
}

TEST(ArgumentMapTest, SnakeCaseKeysStandForOptionNames) {
  ArgumentMap base{{"x", "1"}, {"y", "2"}};
  auto with = [&](ArgumentMap extra) {
    extra.insert(base.begin(), base.end());
    return extra;
  };
  EXPECT_EQ(decoded<ClickPointArgs>("input.clickPoint", with({{"click_count", "2"}})).click_count, 2);
  EXPECT_EQ(decoded<ClickPointArgs>("input.clickPoint", with({{"click_count", "2"}, {"click-count", "3"}})).click_count,
            3);
  EXPECT_EQ(decoded<ClickPointArgs>("input.clickPoint", with({{"relative_to", "window"}})).relative_to,
            RelativeToArg::Window);
  // The alias is not read at all when the kebab-case key is there.
  EXPECT_EQ(decode_error("input.clickPoint", with({{"click_count", "0"}, {"click-count", "3"}})), "<ok>");

  auto outline = decoded<OutlineArgs>(
      "overlay.outline",
      {{"x", "1"}, {"y", "2"}, {"width", "3"}, {"height", "4"}, {"label_visible", "true"}, {"hold_duration_ms", "9"}});
  EXPECT_EQ(outline.label_visible, true);
  EXPECT_EQ(outline.hold_duration_ms, 9u);
  EXPECT_EQ(decoded<ScanFrameArgs>("scan.frame", {{"fixture_dir", "fixtures/frame"}}).fixture_dir,
            std::filesystem::path("fixtures/frame"));
}

struct MessageCase {
  std::string key;
  std::string value;
  std::string message;  // "<ok>" when accepted
};

TEST(ArgumentMapTest, ClickPointValueMessages) {
  const std::vector<MessageCase> cases = {
      {"click-count", "0", "expected an integer within 1..=255"},
      {"click-count", "256", "number too large to fit in target type"},
      {"click-count", "255", "<ok>"},
      {"click-count", "+3", "<ok>"},
      {"click-count", "-1", "invalid digit found in string"},
      {"click-count", "", "cannot parse integer from empty string"},
      {"click-count", "+", "invalid digit found in string"},
      {"click-count", "1 ", "invalid digit found in string"},
      {"normalized", "True", "provided string was not `true` or `false`"},
      {"normalized", "1", "provided string was not `true` or `false`"},
      {"normalized", "true", "<ok>"},
      {"relative-to", "Screen", "unknown variant `Screen`, expected one of `screen`, `window`, `display`"},
      {"relative-to", "display", "<ok>"},
      {"input-policy", "fast",
       "unknown variant `fast`, expected one of `background-only`, `background-preferred`, `foreground-preferred`"},
      {"click-interval-ms", "18446744073709551615", "<ok>"},
      {"click-interval-ms", "18446744073709551616", "number too large to fit in target type"},
      {"x", "", "cannot parse float from empty string"},
      {"x", "abc", "invalid float literal"},
      {"x", " 1", "invalid float literal"},
      {"x", "1e", "invalid float literal"},
      {"x", ".", "invalid float literal"},
      {"x", "nan(1)", "invalid float literal"},
      {"x", "0x10", "invalid float literal"},
      {"title", "", "<ok>"},
  };
  for (const auto& c : cases) {
    ArgumentMap map{{"x", "1"}, {"y", "2"}};
    map[c.key] = c.value;
    EXPECT_EQ(decode_error("input.clickPoint", map), named(c)) << c.key << "=" << c.value;
  }
}

TEST(ArgumentMapTest, FloatTexts) {
  const std::vector<std::pair<std::string, double>> cases = {
      {"1e3", 1000},  {"+1.5", 1.5},   {"-2.25", -2.25}, {"1.", 1},      {".5", 0.5},
      {"1E-2", 0.01}, {"1e400", HUGE_VAL}, {"-1e400", -HUGE_VAL}, {"1e-400", 0}, {"inf", HUGE_VAL},
      {"-Infinity", -HUGE_VAL}, {"INF", HUGE_VAL},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(decoded<MoveMouseArgs>("input.moveMouse", {{"x", text}, {"y", "0"}}).x, expected) << text;
  }
  for (const char* text : {"nan", "NaN", "-nan"}) {
    EXPECT_TRUE(std::isnan(decoded<MoveMouseArgs>("input.moveMouse", {{"x", text}, {"y", "0"}}).x)) << text;
  }
}

TEST(ArgumentMapTest, IntegerWidths) {
  const std::vector<MessageCase> cases = {
      {"count", " 1", "invalid digit found in string"},
      {"count", "4294967295", "<ok>"},
      {"count", "4294967296", "number too large to fit in target type"},
      {"count", "99999999999999999999x", "number too large to fit in target type"},
      {"count", "12x", "invalid digit found in string"},
      {"count", "0", "<ok>"},
      {"interval-ms", "", "cannot parse integer from empty string"},
      {"interval-ms", "-0", "invalid digit found in string"},
  };
  for (const auto& c : cases) {
    ArgumentMap map{{"key", "cmd+a"}};
    map[c.key] = c.value;
    EXPECT_EQ(decode_error("input.key", map), named(c)) << c.key << "=" << c.value;
  }
  EXPECT_EQ(decoded<PressKeyArgs>("input.key", {{"key", "a"}, {"count", "+007"}}).count, 7u);
  EXPECT_EQ(decoded<ClickWindowTextArgs>("window.clickText", {{"query", "q"}, {"index", "3"}}).index, 3u);
  EXPECT_EQ(decode_error("window.clickText", {{"query", "q"}, {"index", "-3"}}), "index: invalid digit found in string");
}

TEST(ArgumentMapTest, KeyLists) {
  EXPECT_EQ(decoded<PressKeysArgs>("input.keys", {{"keys", R"(["a","b"])"}}).keys,
            (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(decoded<PressKeysArgs>("input.keys", {{"keys", "[]"}}).keys, std::vector<std::string>{});
  EXPECT_EQ(decoded<PressKeysArgs>("input.keys", {{"keys", " [ \"cmd\" ,\n\"\\u00e9\" ] "}}).keys,
            (std::vector<std::string>{"cmd", "\xC3\xA9"}));

  const std::regex positioned(".+ at line 1 column [0-9]+");
  for (const char* text : {"ctrl", "[\"a\"] x", "[\"a\",]", ""}) {
    auto message = decode_error("input.keys", {{"keys", text}});
    EXPECT_TRUE(std::regex_match(message, positioned)) << text << " -> " << message;
    EXPECT_TRUE(message.starts_with("keys: ")) << message;
  }
  EXPECT_EQ(decode_error("input.keys", {{"keys", "[1]"}}), "keys: invalid type: integer `1`, expected a string");
  EXPECT_EQ(decode_error("input.keys", {{"keys", "[\"a\",null]"}}), "keys: invalid type: null, expected a string");
  EXPECT_EQ(decode_error("input.keys", {{"keys", "{\"a\":1}"}}), "keys: invalid type: map, expected a sequence");
  EXPECT_EQ(decode_error("input.keys", {{"keys", "\"a\""}}), "keys: invalid type: string \"a\", expected a sequence");
}

TEST(ArgumentMapTest, ValuesAreReadBeforeMissingFieldsInKeyOrder) {
  EXPECT_EQ(decode_error("input.clickPoint", {}), "missing field `x`");
  EXPECT_EQ(decode_error("input.clickPoint", {{"y", "1"}}), "missing field `x`");
  EXPECT_EQ(decode_error("input.clickPoint", {{"x", "1"}}), "missing field `y`");
  EXPECT_EQ(decode_error("input.clickPoint", {{"click-count", "0"}}), "click-count: expected an integer within 1..=255");
  // Among several bad values the smallest key is reported.
  EXPECT_EQ(decode_error("input.clickPoint", {{"x", "1"}, {"y", "z"}, {"normalized", "no"}}),
            "normalized: provided string was not `true` or `false`");
  EXPECT_EQ(decode_error("screen.captureRegion", {{"x", "1"}, {"y", "1"}}), "missing field `width`");
}

TEST(ArgumentMapTest, EmptyMapDecodesOnlyRecordsWithoutRequiredKeys) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"display.capture", "<ok>"},
      {"display.list", "<ok>"},
      {"screen.captureRegion", "missing field `x`"},
      {"screen.findText", "missing field `query`"},
      {"screen.waitForText", "missing field `query`"},
      {"screen.clickText", "missing field `query`"},
      {"window.list", "<ok>"},
      {"window.capture", "<ok>"},
      {"window.findText", "missing field `query`"},
      {"window.waitForText", "missing field `query`"},
      {"window.clickText", "missing field `query`"},
      {"input.focusText", "missing field `query`"},
      {"input.axFocusText", "missing field `query`"},
      {"input.typeText", "missing field `text`"},
      {"input.pasteText", "missing field `text`"},
      {"input.key", "missing field `key`"},
      {"input.keys", "missing field `keys`"},
      {"input.keyboard", "missing field `actions`"},
      {"input.moveMouse", "missing field `x`"},
      {"input.clickPoint", "missing field `x`"},
      {"app.probePermissions", "<ok>"},
      {"app.activate", "<ok>"},
      {"overlay.outline", "missing field `x`"},
      {"overlay.cursor", "missing field `x`"},
      {"overlay.status", "missing field `x`"},
      {"overlay.captureFrame", "missing field `x`"},
      {"overlay.clickTarget", "missing field `x`"},
      {"mediaControl.nowPlaying", "<ok>"},
      {"mediaControl.play", "<ok>"},
      {"mediaControl.pause", "<ok>"},
      {"mediaControl.togglePlayPause", "<ok>"},
      {"mediaControl.next", "<ok>"},
      {"mediaControl.previous", "<ok>"},
      {"scan.frame", "missing field `fixture-dir`"},
      {"scan.coverage", "missing field `fixture-dir`"},
  };
  ASSERT_EQ(cases.size(), all_command_arguments().size());
  for (const auto& [id, message] : cases) EXPECT_EQ(decode_error(id, {}), message) << id;
  EXPECT_EQ(decode_error("overlay.status", {{"x", "1"}, {"y", "2"}}), "missing field `text`");
  EXPECT_EQ(decode_error("overlay.clickTarget", {{"x", "1"}, {"y", "2"}, {"width", "3"}}), "missing field `height`");
}

TEST(ArgumentMapTest, DefaultsWhenAbsent) {
  auto click = decoded<ClickWindowTextArgs>("window.clickText", {{"query", "Continue"}});
  EXPECT_EQ(click, (ClickWindowTextArgs{.query = "Continue"}));
  EXPECT_EQ(click.index, 0u);
  EXPECT_FALSE(decoded<ClickPointArgs>("input.clickPoint", {{"x", "1"}, {"y", "1"}}).normalized);
}

TEST(ArgumentMapTest, ForeignKeysNeverFail) {
  const ArgumentMap foreign{{"overlay", "maybe"}, {"target", "  "}, {"zzz", "\xff"}, {"X", "nope"}, {"", ""}};
  EXPECT_EQ(decoded<ListDisplaysArgs>("display.list", foreign), ListDisplaysArgs{});
  auto with_foreign = [&](ArgumentMap map) {
    map.insert(foreign.begin(), foreign.end());
    return map;
  };
  EXPECT_EQ(decoded<FindWindowTextArgs>("window.findText", with_foreign({{"query", "Ready"}})),
            (FindWindowTextArgs{.query = "Ready"}));
  EXPECT_EQ(decoded<CaptureWindowArgs>("window.capture", with_foreign({})), CaptureWindowArgs{});
}

TEST(ArgumentMapTest, TextsAndActionsAreCarriedVerbatim) {
  EXPECT_EQ(decoded<InputKeyboardArgs>("input.keyboard", {{"actions", "not json ["}}).actions, "not json [");
  EXPECT_EQ(decoded<TypeTextArgs>("input.typeText", {{"text", " spaced \n"}}).text, " spaced \n");
  auto capture = decoded<CaptureWindowArgs>("window.capture", {{"title", ""}});
  ASSERT_TRUE(capture.title.has_value());
  EXPECT_EQ(*capture.title, "");
  EXPECT_EQ(encoded("window.capture", capture), (ArgumentMap{{"title", ""}}));
}

TEST(ArgumentMapTest, EncodingWritesTheFloatTextRuleAndLeavesOutNonFiniteValues) {
  const std::vector<std::pair<double, std::string>> cases = {
      {100, "100.0"}, {1032.5, "1032.5"}, {0.00001, "0.00001"}, {1e16, "1e+16"},
      {0.00000015, "1.5e-7"}, {0, "0.0"}, {-2.5, "-2.5"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(encoded("input.moveMouse", MoveMouseArgs{.x = value, .y = 1}).at("x"), text) << text;
  }
  auto map = encoded("input.moveMouse", MoveMouseArgs{.x = NAN, .y = INFINITY});
  EXPECT_TRUE(map.empty());
  map = encoded("overlay.cursor", CursorArgs{.x = 1, .y = 2, .padding = -INFINITY});
  EXPECT_EQ(map, (ArgumentMap{{"x", "1.0"}, {"y", "2.0"}}));
}

TEST(ArgumentMapTest, EncodingEnumsListsAndIntegers) {
  auto map = encoded("input.keys", PressKeysArgs{.keys = {"cmd", "say \"hi\"\\"},
                                                  .input_policy = InputPolicyArg::BackgroundOnly,
                                                  .count = 4294967295u,
                                                  .interval_ms = 0});
  EXPECT_EQ(map, (ArgumentMap{{"keys", R"(["cmd","say \"hi\"\\"])"},
                              {"input-policy", "background-only"},
                              {"count", "4294967295"},
                              {"interval-ms", "0"}}));
  EXPECT_EQ(encoded("input.keys", PressKeysArgs{}), (ArgumentMap{{"keys", "[]"}}));
  EXPECT_EQ(encoded("window.clickText", ClickWindowTextArgs{.query = "q",
                                                            .input_policy = WindowClickPolicyArg::ForegroundPreferred,
                                                            .click_count = 255}),
            (ArgumentMap{
                {"query", "q"}, {"index", "0"}, {"input-policy", "foreground-preferred"}, {"click-count", "255"}}));
}

TEST(ArgumentMapTest, PathThatIsNotUtf8FailsToEncode) {
  auto result = entry("scan.frame").encode(std::any(ScanFrameArgs{.fixture_dir = std::filesystem::path("dir/\xff")}));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "failed to encode typed invoke arguments: path contains invalid UTF-8 characters");
  EXPECT_EQ(encoded("scan.frame", ScanFrameArgs{.fixture_dir = "fixtures/fr\xC3\xA4me", .label = "base"}),
            (ArgumentMap{{"fixture-dir", "fixtures/fr\xC3\xA4me"}, {"label", "base"}}));
}

TEST(ArgumentMapTest, EncodingARecordOfAnotherTypeFails) {
  EXPECT_FALSE(entry("input.focusText").encode(std::any(AxFocusTextArgs{.query = "q"})).ok());
  EXPECT_FALSE(entry("display.list").encode(std::any()).ok());
}

TEST(ArgumentMapTest, VariantNames) {
  EXPECT_EQ(variant_name(RelativeToArg::Display), "display");
  EXPECT_EQ(variant_name(InputPolicyArg::BackgroundPreferred), "background-preferred");
  EXPECT_EQ(variant_name(WindowClickPolicyArg::BackgroundOnly), "background-only");
}

}  // namespace
}  // namespace kiv::cli_invoke
