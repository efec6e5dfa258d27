#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiv/base/json.hpp"
#include "kiv/driver_common/input.hpp"

namespace kiv::driver_common {
namespace {

using kiv::base::Duration;
using kiv::base::Json;

std::string compact(const Json& value) { return kiv::base::to_json_compact(value); }

struct KeysCase {
  std::string key;
  std::vector<std::string> keys;
};

TEST(PressKeysOptionsFrom, SplitsAtPlusAndKeepsEmptyNames) {
  const std::vector<KeysCase> cases = {
      {"cmd+a", {"cmd", "a"}},
      {" cmd + shift + a ", {"cmd", "shift", "a"}},
      {"+", {"+"}},
      {" + ", {"+"}},
      {"\xC2\xA0+\t", {"+"}},
      {"a", {"a"}},
      {"cmd++", {"cmd", "", ""}},
      {"++", {"", "", ""}},
      {"+a", {"", "a"}},
      {"", {""}},
      {"  ", {""}},
      {"cmd+\xE3\x80\x80" "a", {"cmd", "a"}},
  };
  for (const KeysCase& c : cases) {
    PressKeysOptions options = PressKeysOptions::from(KeyPressOptions{c.key, Duration::from_millis(30)});
    EXPECT_EQ(options.keys, c.keys) << '"' << c.key << '"';
    EXPECT_EQ(options.settle, Duration::from_millis(30));
    EXPECT_EQ(options.interval, Duration::zero());
    EXPECT_EQ(options.count, 1u);
  }
}

TEST(ClickJson, WritesUnitVariantAsNameAndDataVariantsAsObjects) {
  EXPECT_EQ(compact(Json(Click::single())), R"("single")");
  EXPECT_EQ(compact(Json(Click::double_click(Duration::from_millis(250)))),
            R"({"double":{"interval":{"secs":0,"nanos":250000000}}})");
  EXPECT_EQ(compact(Json(Click::repeated(3, Duration::from_millis(75)))),
            R"({"repeated":{"count":3,"interval":{"secs":0,"nanos":75000000}}})");
  EXPECT_EQ(compact(Json(Click::repeated(255, Duration{2, 1}))),
            R"({"repeated":{"count":255,"interval":{"secs":2,"nanos":1}}})");
}

TEST(ClickOptionsJson, WritesPolicyClickAndStrategyInOrder) {
  const std::vector<std::pair<ClickOptions, std::string>> cases = {
      {{InputPolicy::BackgroundOnly, Click::single(), WindowClickStrategy::ChromiumCompatible},
       R"({"policy":"background_only","click":"single","window_strategy":"chromium_compatible"})"},
      {{InputPolicy::BackgroundPreferred, Click::double_click(Duration::zero()), WindowClickStrategy::PidTargeted},
       R"({"policy":"background_preferred","click":{"double":{"interval":{"secs":0,"nanos":0}}},"window_strategy":"pid_targeted"})"},
      {{InputPolicy::ForegroundPreferred, Click::single(), WindowClickStrategy::PidTargeted},
       R"({"policy":"foreground_preferred","click":"single","window_strategy":"pid_targeted"})"},
  };
  for (const auto& [options, text] : cases) EXPECT_EQ(compact(Json(options)), text);
}

TEST(TextSubmitNames, AreTheDebugNamesInOrder) {
  const std::vector<std::string> names = {"No", "Return", "Search", "Done", "Go"};
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(debug_name(static_cast<TextSubmit>(i)), names[i]);
}

TEST(TypeTextOptionsDefaults, UseTheEightMillisecondDelay) {
  EXPECT_EQ(TypeTextOptions{}.inter_char_delay, Duration::from_millis(8));
}

}  // namespace
}  // namespace kiv::driver_common
