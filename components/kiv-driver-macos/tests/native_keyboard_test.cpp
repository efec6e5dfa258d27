// Keyboard events against a fake desktop: the key events of a combination
// and their flags, typing character by character with injected sleeps, and
// the failure answers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "native/graphemes.hpp"
#include "native/keyboard_events.hpp"
#include "native_input_fixture.hpp"

namespace kiv::driver_macos::native::input_testing {
namespace {

using namespace std::chrono_literals;
using p::InputEvent;
using p::KeyDown;
using p::KeyUp;
using p::Modifier;
using p::ModifierFlags;
using p::TypeCharacter;

using Events = std::vector<InputEvent>;

const NativeActionResponse kOk{true, std::nullopt, std::nullopt};
const NativeActionResponse kComboFailed{false, "failed to create key combination event",
                                        "check key codes and Accessibility permission"};
const NativeActionResponse kNoKeys{false, "keys must not be empty", "provide at least one key"};

const ModifierFlags kNone;
const ModifierFlags kCmd = Modifier::command;
const ModifierFlags kShift = Modifier::shift;
const ModifierFlags kCmdShift = kCmd.with(Modifier::shift);

// ------------------------------------------------------------ key combinations

struct ComboCase {
  const char* name;
  std::vector<std::int32_t> codes;
  Events expected;
};

void PrintTo(const ComboCase& c, std::ostream* os) { *os << c.name; }

class PressKeys : public InputOnFakeDesktop, public ::testing::WithParamInterface<ComboCase> {};

TEST_P(PressKeys, DownInOrderUpInReverseWithRunningFlags) {
  const auto& c = GetParam();
  EXPECT_EQ(press_keys_foreground(c.codes), kOk);
  EXPECT_EQ(press_keys_in_window(kPid, kWindow, c.codes), kOk);
  ASSERT_EQ(posted().size(), 2u);
  EXPECT_FALSE(posted()[0].target.has_value());
  EXPECT_EQ(posted()[0].events, c.expected);
  EXPECT_EQ(posted()[1].target, (p::WindowTarget{kPid, kWindow}));
  EXPECT_EQ(posted()[1].events, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PressKeys,
    ::testing::Values(
        ComboCase{"command_v", {55, 9}, {KeyDown{55, kCmd}, KeyDown{9, kCmd}, KeyUp{9, kCmd}, KeyUp{55, kNone}}},
        ComboCase{"single_key", {36}, {KeyDown{36, kNone}, KeyUp{36, kNone}}},
        ComboCase{"same_modifier_twice", {56, 56},
                  {KeyDown{56, kShift}, KeyDown{56, kShift}, KeyUp{56, kNone}, KeyUp{56, kNone}}},
        ComboCase{"highest_code", {65535}, {KeyDown{65535, kNone}, KeyUp{65535, kNone}}},
        ComboCase{"right_command_carries_no_flag", {54, 0},
                  {KeyDown{54, kNone}, KeyDown{0, kNone}, KeyUp{0, kNone}, KeyUp{54, kNone}}},
        ComboCase{"all_four_modifiers", {59, 58, 56, 55, 1},
                  {KeyDown{59, ModifierFlags(0x40000)}, KeyDown{58, ModifierFlags(0xC0000)},
                   KeyDown{56, ModifierFlags(0xE0000)}, KeyDown{55, ModifierFlags(0x1E0000)},
                   KeyDown{1, ModifierFlags(0x1E0000)}, KeyUp{1, ModifierFlags(0x1E0000)},
                   KeyUp{55, ModifierFlags(0xE0000)}, KeyUp{56, ModifierFlags(0xC0000)},
                   KeyUp{58, ModifierFlags(0x40000)}, KeyUp{59, kNone}}}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST_F(InputOnFakeDesktop, HotkeyPutsModifiersDownFirstAndUpLast) {
  EXPECT_EQ(hotkey_foreground(0, true, true, false, false), kOk);
  EXPECT_EQ(hotkey_in_window(kPid, kWindow, 0, true, true, false, false), kOk);
  Events expected{KeyDown{55, kCmd}, KeyDown{56, kCmdShift}, KeyDown{0, kCmdShift},
                  KeyUp{0, kCmdShift}, KeyUp{56, kCmd},      KeyUp{55, kNone}};
  ASSERT_EQ(posted().size(), 2u);
  EXPECT_EQ(posted()[0].events, expected);
  EXPECT_EQ(posted()[1].events, expected);
}

TEST_F(InputOnFakeDesktop, HotkeyTakesModifiersInCommandShiftOptionControlOrder) {
  EXPECT_EQ(hotkey_foreground(9, true, true, true, true), kOk);
  EXPECT_EQ(hotkey_foreground(9, false, false, false, false), kOk);
  ASSERT_EQ(posted().size(), 2u);
  std::vector<p::KeyCode> downs;
  for (const auto& e : posted()[0].events) {
    if (auto* d = std::get_if<KeyDown>(&e)) downs.push_back(d->key);
  }
  EXPECT_EQ(downs, (std::vector<p::KeyCode>{55, 56, 58, 59, 9}));
  EXPECT_EQ(posted()[1].events, (Events{KeyDown{9, kNone}, KeyUp{9, kNone}}));
}

TEST_F(InputOnFakeDesktop, PressKeyIsTheOneKeyCombination) {
  EXPECT_EQ(press_key_foreground(36), kOk);
  EXPECT_EQ(press_key_in_window(kPid, kWindow, 36), kOk);
  ASSERT_EQ(posted().size(), 2u);
  for (const auto& batch : posted()) EXPECT_EQ(batch.events, (Events{KeyDown{36, kNone}, KeyUp{36, kNone}}));
}

struct BadKeysCase {
  const char* name;
  std::vector<std::int32_t> codes;
  NativeActionResponse expected;
};

void PrintTo(const BadKeysCase& c, std::ostream* os) { *os << c.name; }

class BadKeys : public InputOnFakeDesktop, public ::testing::WithParamInterface<BadKeysCase> {};

TEST_P(BadKeys, FailAndPostNothing) {
  const auto& c = GetParam();
  fake->desktop().unmapped_keys = {63};
  EXPECT_EQ(press_keys_foreground(c.codes), c.expected);
  EXPECT_EQ(press_keys_in_window(kPid, kWindow, c.codes), c.expected);
  EXPECT_TRUE(posted().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, BadKeys,
                         ::testing::Values(BadKeysCase{"empty", {}, kNoKeys},
                                           BadKeysCase{"too_high_after_command", {55, 70000}, kComboFailed},
                                           BadKeysCase{"just_above_range", {65536}, kComboFailed},
                                           BadKeysCase{"negative", {-1}, kComboFailed},
                                           BadKeysCase{"no_key_on_this_keyboard", {55, 63}, kComboFailed}),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

TEST_F(InputOnFakeDesktop, HotkeyWithABadKeyPostsNoModifierEither) {
  EXPECT_EQ(hotkey_foreground(-1, true, false, false, false), kComboFailed);
  EXPECT_EQ(hotkey_in_window(kPid, kWindow, 70000, true, true, true, true), kComboFailed);
  EXPECT_TRUE(posted().empty());
}

TEST_F(InputOnFakeDesktop, WindowNumberZeroMeansTheProcesssFocusedElseFrontWindow) {
  p::WindowInfo back;
  back.id = 0x1300001;
  back.owner_pid = kPid;
  auto& windows = fake->desktop().windows;
  windows.push_back(back);  // behind kWindow
  EXPECT_EQ(press_key_in_window(kPid, 0, 36), kOk);
  fake->desktop().focused = back.id;
  EXPECT_EQ(press_key_in_window(kPid, 0, 36), kOk);
  ASSERT_EQ(posted().size(), 2u);
  EXPECT_EQ(posted()[0].target, (p::WindowTarget{kPid, kWindow}));
  EXPECT_EQ(posted()[1].target, (p::WindowTarget{kPid, back.id}));

  // A process without windows is named, with the hint to list the windows again.
  const NativeActionResponse no_window{false, "process 777 has no window",
                                       "list the windows again and use a current window and its process"};
  EXPECT_EQ(press_key_in_window(777, 0, 36), no_window);
  EXPECT_EQ(type_text_in_window(777, 0, "a", 0), no_window);
  EXPECT_EQ(posted().size(), 2u);
}

// A window whose program would never see the keys: the desktop's own text
// and hint reach the caller; any other refusal keeps the fixed texts.
TEST_F(InputOnFakeDesktop, AWindowThatTakesNoCoreKeysIsNamedInTheDesktopsWords) {
  const p::Error unreachable{p::ErrorKind::unsupported,
                             "window 18874375 takes no core key events (its program reads input through XInput 2)",
                             "bring the window to the front and send the keys without --target"};
  const NativeActionResponse passed_on{false, unreachable.message, unreachable.recovery_hint};
  const NativeActionResponse typing_failed{false, "failed to create window-targeted keyboard event",
                                           "grant Accessibility permission and retry"};
  struct Case {
    p::Error error;
    NativeActionResponse typing, keys;
  };
  const p::Error no_display{p::ErrorKind::unavailable, "cannot open X display (unset)",
                            "set DISPLAY to a running X server and retry"};
  const p::Error no_answer{p::ErrorKind::timed_out, "X display :9 did not answer within 10000 ms",
                           "check that the X server is responsive and not grabbed by another client, then retry"};
  const NativeActionResponse no_display_named{false, no_display.message, no_display.recovery_hint};
  const NativeActionResponse no_answer_named{false, no_answer.message, no_answer.recovery_hint};
  for (const auto& c : {Case{unreachable, passed_on, passed_on},
                        Case{no_display, no_display_named, no_display_named},
                        Case{no_answer, no_answer_named, no_answer_named},
                        Case{{p::ErrorKind::unsupported, "no hint", ""}, typing_failed, kComboFailed},
                        Case{{p::ErrorKind::failed, "refused", "retry"}, typing_failed, kComboFailed}}) {
    fake->fail(p::FakeCall::post_to_window, c.error);
    EXPECT_EQ(type_text_in_window(kPid, kWindow, "abc", 0), c.typing) << c.error.message;
    EXPECT_EQ(type_text_in_window(kPid, kWindow, std::string(100, 'a'), 0), c.typing) << c.error.message;
    EXPECT_EQ(press_key_in_window(kPid, kWindow, 36), c.keys) << c.error.message;
    EXPECT_EQ(press_keys_in_window(kPid, kWindow, {59, 9}), c.keys) << c.error.message;
    EXPECT_EQ(hotkey_in_window(kPid, kWindow, 9, false, false, false, true), c.keys) << c.error.message;
  }
  EXPECT_TRUE(posted().empty());
  EXPECT_EQ(type_text_foreground("abc", 0), kOk);  // the keyboard itself is another way in
}

// --------------------------------------------------------------------- typing

class Typing : public InputOnFakeDesktop {
 protected:
  NativeActionResponse type(const KeyboardDelivery& delivery, std::string_view text, std::uint64_t delay_ms) {
    return typeText(fake.get(), delivery, text, delay_ms, [this](std::chrono::milliseconds d) { sleeps.push_back(d); });
  }
  std::vector<std::string> typed() const {
    std::vector<std::string> out;
    for (const auto& batch : posted()) {
      for (const auto& e : batch.events) {
        if (auto* c = std::get_if<TypeCharacter>(&e)) out.push_back(c->text);
      }
    }
    return out;
  }
  // Each post as its characters (".") and pauses ("|" and the milliseconds),
  // the caller's sleeps between posts as "~" and the milliseconds.
  std::string shape() const {
    std::string out;
    std::size_t post = 0;
    for (const auto& batch : posted()) {
      if (post > 0) out += post - 1 < sleeps.size() ? "~" + std::to_string(sleeps[post - 1].count()) : "~none";
      for (const auto& e : batch.events) {
        if (std::holds_alternative<TypeCharacter>(e)) out += ".";
        else if (auto* pause = std::get_if<p::Pause>(&e)) out += "|" + std::to_string(pause->duration.count());
        else out += "?";
      }
      ++post;
    }
    return out;
  }
  std::vector<std::chrono::milliseconds> sleeps;
};

struct TypeCase {
  const char* name;
  std::string text;
  std::uint64_t delay_ms;
  std::vector<std::string> characters;
  std::string shape;  // see Typing::shape
};

void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }

class TypeText : public Typing, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(TypeText, CharactersGoInRunsWithTheDelayOnlyBetweenThem) {
  const auto& c = GetParam();
  for (auto delivery : {KeyboardDelivery::foreground(), KeyboardDelivery::process(kPid, kWindow)}) {
    fake = std::make_shared<p::FakePlatform>();
    SetUp();
    sleeps.clear();
    EXPECT_EQ(type(delivery, c.text, c.delay_ms), kOk);
    EXPECT_EQ(typed(), c.characters);
    EXPECT_EQ(shape(), c.shape);
  }
}

// `count` times `unit`.
std::string times(std::size_t count, const std::string& unit) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += unit;
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TypeText,
    ::testing::Values(TypeCase{"three_characters_pause_twice", "abc", 8, {"a", "b", "c"}, ".|8.|8."},
                      TypeCase{"no_delay_never_pauses", "abc", 0, {"a", "b", "c"}, "..."},
                      TypeCase{"one_character_never_pauses", "x", 8, {"x"}, "."},
                      TypeCase{"empty_text_posts_nothing", "", 8, {}, ""},
                      TypeCase{"combining_mark_stays_with_its_letter", "e\u0301!", 1, {"e\u0301", "!"}, ".|1."},
                      TypeCase{"greeting",
                               "Grüße 👋 e\u0301",
                               8,
                               {"G", "r", "ü", "ß", "e", " ", "👋", " ", "e\u0301"},
                               "." + times(8, "|8.")},
                      TypeCase{"emoji_sequences_are_one_character", "👩‍👩‍👧🇩🇪👋🏽",
                               0, {"👩‍👩‍👧", "🇩🇪", "👋🏽"}, "..."},
                      TypeCase{"line_break_is_a_character", "a\r\nb", 0, {"a", "\r\n", "b"}, "..."},
                      // A run holds the keyboard for a quarter of a second of delays at most; a
                      // run after the first starts with the delay, a longer delay is slept.
                      TypeCase{"runs_of_31_at_8_ms", std::string(70, 'a'), 8, std::vector<std::string>(70, "a"),
                               "." + times(30, "|8.") + "~none" + times(31, "|8.") + "~none" + times(8, "|8.")},
                      TypeCase{"runs_of_64_without_delay", std::string(100, 'a'), 0,
                               std::vector<std::string>(100, "a"), times(64, ".") + "~none" + times(36, ".")},
                      TypeCase{"one_per_run_at_a_quarter_second", "abc", 250, {"a", "b", "c"},
                               ".~none|250.~none|250."},
                      TypeCase{"one_per_run_above_a_quarter_second", "abc", 300, {"a", "b", "c"}, ".~300.~300."},
                      TypeCase{"two_per_run_at_125_ms", "abcde", 125, {"a", "b", "c", "d", "e"},
                               ".|125.~none|125.|125.~none|125."}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST_F(Typing, TheDelayIsCapped) {
  EXPECT_EQ(type(KeyboardDelivery::foreground(), "ab", UINT64_MAX), kOk);
  EXPECT_EQ(sleeps, (std::vector<std::chrono::milliseconds>{4294967ms}));
}

TEST_F(Typing, AFailureKeepsTheCharactersBeforeItAndCountsThem) {
  fake->desktop().untypable_text = {"\xE2\x82\xAC"};
  EXPECT_EQ(type(KeyboardDelivery::foreground(), "ab\xE2\x82\xAC" "c", 5),
            (NativeActionResponse{false, "failed to create foreground keyboard event after 2 of 4 characters were typed",
                                  "grant Accessibility permission and retry"}));
  EXPECT_EQ(typed(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(type(KeyboardDelivery::process(kPid, kWindow), "z\xE2\x82\xAC", 0),
            (NativeActionResponse{false,
                                  "failed to create window-targeted keyboard event after 1 of 2 characters were typed",
                                  "grant Accessibility permission and retry"}));
  EXPECT_EQ(typed(), (std::vector<std::string>{"a", "b", "z"}));
  // Nothing typed, refused before any key: the fixed text alone.
  EXPECT_EQ(type(KeyboardDelivery::foreground(), "\xE2\x82\xAC", 0),
            (NativeActionResponse{false, "failed to create foreground keyboard event",
                                  "grant Accessibility permission and retry"}));
}

// A holder that lost its turn before its first character gives its count
// in the same form as one that lost it later.
TEST_F(Typing, AHolderThatLostItsTurnCountsItsCharactersNoneIncluded) {
  const std::string lost = std::string(p::kKeyboardTurnLost) + " on X display :9 while it was stopped for 12000 ms";
  for (std::size_t typed_before : {std::size_t{0}, std::size_t{3}}) {
    fake = std::make_shared<p::FakePlatform>();
    SetUp();
    FailingNthWindowPost failing(fake, 1, FailingNthWindowPost::Posts::global, typed_before, p::ErrorKind::timed_out,
                                 lost);
    const auto answer = typeText(&failing, KeyboardDelivery::foreground(), "abcde", 0);
    EXPECT_FALSE(answer.ok);
    ASSERT_TRUE(answer.error_message.has_value());
    EXPECT_TRUE(answer.error_message->ends_with(" after " + std::to_string(typed_before) +
                                                " of 5 characters were typed"))
        << *answer.error_message;
  }
}

TEST_F(Typing, ARunThatCannotGoOnTypesEachCharacterOnceAndCountsThem) {
  // The run stops after 7 characters; the rest go one by one, up to the
  // one that has no key.
  fake->desktop().untypable_text = {"\xE2\x82\xAC"};
  using Posts = FailingNthWindowPost::Posts;
  for (auto [posts, delivery] : {std::pair{Posts::global, KeyboardDelivery::foreground()},
                                 std::pair{Posts::window, KeyboardDelivery::process(kPid, kWindow)}}) {
    fake = std::make_shared<p::FakePlatform>();
    SetUp();
    fake->desktop().untypable_text = {"\xE2\x82\xAC"};
    FailingNthWindowPost whole(fake, 1, posts, 7, p::ErrorKind::invalid_argument);
    EXPECT_TRUE(typeText(&whole, delivery, std::string(20, 'a'), 0).ok);
    EXPECT_EQ(typed(), std::vector<std::string>(20, "a"));

    fake = std::make_shared<p::FakePlatform>();
    SetUp();
    fake->desktop().untypable_text = {"\xE2\x82\xAC"};
    FailingNthWindowPost cut(fake, 1, posts, 7, p::ErrorKind::invalid_argument);
    const auto answer = typeText(&cut, delivery, std::string(20, 'a') + "\xE2\x82\xAC" "c", 0);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error_message,
              "failed to create " + delivery.label() + " keyboard event after 20 of 22 characters were typed");
    EXPECT_EQ(typed(), std::vector<std::string>(20, "a"));
  }
}

TEST_F(Typing, ADesktopLostMidwayCountsTheCharactersThatWentOut) {
  // Runs of 64 characters; the second run stops after 10 of them.
  using Posts = FailingNthWindowPost::Posts;
  for (auto [posts, delivery] : {std::pair{Posts::global, KeyboardDelivery::foreground()},
                                 std::pair{Posts::window, KeyboardDelivery::process(kPid, kWindow)}}) {
    fake = std::make_shared<p::FakePlatform>();
    SetUp();
    auto failing = std::make_shared<FailingNthWindowPost>(fake, 2, posts, 10);
    auto answer = typeText(failing.get(), delivery, std::string(100, 'a'), 0);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error_message, "failed to create " + delivery.label() +
                                        " keyboard event after 74 of 100 characters were typed");
    EXPECT_EQ(typed().size(), 74u);
  }
}

TEST_F(Typing, AControlCharacterWithoutAKeyFailsTheWholeTextFirst) {
  const std::string hint = "remove the control character from the text";
  struct Case {
    std::string text;
    std::string code;
  };
  for (const auto& c : {Case{"ab\x01" "cd", "U+0001"}, Case{std::string("a\0b", 3), "U+0000"}, Case{"a\vb", "U+000B"},
                        Case{"a\fb", "U+000C"}, Case{"a\x7f", "U+007F"}, Case{"a\xC2\x85", "U+0085"}}) {
    for (auto delivery : {KeyboardDelivery::foreground(), KeyboardDelivery::process(kPid, kWindow)}) {
      EXPECT_EQ(type(delivery, c.text, 0),
                (NativeActionResponse{false, "text holds a control character that cannot be typed (" + c.code + ")",
                                      hint}))
          << c.code;
    }
  }
  EXPECT_TRUE(posted().empty());
  EXPECT_EQ(type(KeyboardDelivery::foreground(), "a\tb\nc\r\x1b\b", 0), kOk);  // these have keys
}

TEST_F(Typing, MalformedTextTypesNothing) {
  EXPECT_FALSE(type(KeyboardDelivery::foreground(), "ok\xC3", 0).ok);
  EXPECT_FALSE(type(KeyboardDelivery::foreground(), "\xED\xA0\x80", 0).ok);  // an encoded surrogate
  EXPECT_TRUE(posted().empty());
}

TEST(KeyboardWithoutPlatform, EveryCallThatWouldPostFails) {
  install_platform(nullptr);
  EXPECT_EQ(type_text_foreground("", 0), (NativeActionResponse{true, std::nullopt, std::nullopt}));
  EXPECT_EQ(type_text_foreground("a", 0),
            (NativeActionResponse{false, "failed to create foreground keyboard event",
                                  "grant Accessibility permission and retry"}));
  EXPECT_EQ(press_keys_foreground({}), kNoKeys);
  EXPECT_EQ(press_keys_foreground({0}), kComboFailed);
  EXPECT_EQ(hotkey_in_window(1, 2, 0, true, false, false, false), kComboFailed);
}

TEST(Graphemes, SplitUserPerceivedCharacters) {
  EXPECT_EQ(userPerceivedCharacters(""), std::vector<std::string>{});
  EXPECT_EQ(userPerceivedCharacters("a\u0301\u0302b"), (std::vector<std::string>{"a\u0301\u0302", "b"}));
  EXPECT_EQ(userPerceivedCharacters("\u1100\u1161\u11A8x"), (std::vector<std::string>{"\u1100\u1161\u11A8", "x"}));
  EXPECT_EQ(userPerceivedCharacters("\xFF"), std::nullopt);
}

}  // namespace
}  // namespace kiv::driver_macos::native::input_testing
