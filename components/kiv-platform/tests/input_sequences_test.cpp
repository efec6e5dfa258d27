#include "kiv/platform/input_sequences.hpp"

#include <gtest/gtest.h>

namespace kiv::platform {
namespace {

using std::chrono::milliseconds;

TEST(ClickEvents, MovesSettlesClicksAndReturns) {
  Point at{250, 200}, home{5, 7};
  struct Case {
    const char* name;
    std::int64_t count;
    milliseconds interval;
    std::optional<Point> restore;
    std::vector<InputEvent> expected;
  };
  std::vector<Case> cases{
      {"double click with interval and return", 2, milliseconds(200), home,
       {PointerMove{at}, Pause{milliseconds(15)}, ButtonDown{MouseButton::left, at, 1},
        ButtonUp{MouseButton::left, at, 1}, Pause{milliseconds(200)}, ButtonDown{MouseButton::left, at, 2},
        ButtonUp{MouseButton::left, at, 2}, PointerMove{home}}},
      {"count below one clicks once, no return", 0, milliseconds(200), std::nullopt,
       {PointerMove{at}, Pause{milliseconds(15)}, ButtonDown{MouseButton::left, at, 1},
        ButtonUp{MouseButton::left, at, 1}}},
      {"no interval: back to back", 2, milliseconds(0), std::nullopt,
       {PointerMove{at}, Pause{milliseconds(15)}, ButtonDown{MouseButton::left, at, 1},
        ButtonUp{MouseButton::left, at, 1}, ButtonDown{MouseButton::left, at, 2}, ButtonUp{MouseButton::left, at, 2}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(click_events(at, MouseButton::left, c.count, c.interval, c.restore), c.expected) << c.name;
  }
}

TEST(KeyCombinationEvents, ModifiersGoDownFirstAndComeUpLast) {
  ModifierFlags cmd = Modifier::command;
  ModifierFlags cmd_shift = cmd.with(Modifier::shift);
  std::vector<KeyCode> hotkey{key::command, key::shift, key::a};
  EXPECT_EQ(key_combination_events(hotkey),
            (std::vector<InputEvent>{KeyDown{key::command, cmd}, KeyDown{key::shift, cmd_shift},
                                     KeyDown{key::a, cmd_shift}, KeyUp{key::a, cmd_shift}, KeyUp{key::shift, cmd},
                                     KeyUp{key::command, {}}}));
  std::vector<KeyCode> twice{key::shift, key::shift};
  ModifierFlags shift = Modifier::shift;
  EXPECT_EQ(key_combination_events(twice),
            (std::vector<InputEvent>{KeyDown{key::shift, shift}, KeyDown{key::shift, shift}, KeyUp{key::shift, {}},
                                     KeyUp{key::shift, {}}}));
  EXPECT_TRUE(key_combination_events({}).empty());
}

}  // namespace
}  // namespace kiv::platform

namespace kiv::platform {
namespace {

TEST(CheckTypedText, ControlCharactersWithoutAKeyAreNamed) {
  struct Case {
    std::string text;
    std::string failure;  // empty: typable
  };
  const std::string control = "text holds a control character that cannot be typed (";
  std::vector<Case> cases{
      {"plain text", ""},
      {"tab\tline\nreturn\r\nesc\x1b back\b", ""},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x91\x8B", ""},
      {"ab\x01" "cd", control + "U+0001)"},
      {std::string("\0", 1), control + "U+0000)"},
      {"\v", control + "U+000B)"},
      {"\f", control + "U+000C)"},
      {"x\x7f", control + "U+007F)"},
      {"\xC2\x85", control + "U+0085)"},
      {"\xC2\x9F", control + "U+009F)"},
      {"ok\xC3", "text is not valid UTF-8"},
  };
  for (const auto& c : cases) {
    auto checked = check_typed_text(c.text);
    if (c.failure.empty()) {
      EXPECT_TRUE(checked.ok()) << c.text;
    } else {
      ASSERT_FALSE(checked.ok()) << c.text;
      EXPECT_EQ(checked.error().message, c.failure);
      EXPECT_EQ(checked.error().kind, ErrorKind::invalid_argument);
    }
  }
}

}  // namespace
}  // namespace kiv::platform
