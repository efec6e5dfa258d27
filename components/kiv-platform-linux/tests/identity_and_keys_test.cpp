#include <gtest/gtest.h>

#include "kiv/platform/linux_x11/app_identity.hpp"
#include "kiv/platform/linux_x11/key_symbols.hpp"
#include "keysym_unicode.hpp"

namespace kiv::platform::linux_x11 {
namespace {

TEST(ApplicationIdentity, FollowsTheDocumentedFallbacks) {
  struct Case {
    const char* name;
    WindowIdentityFacts facts;
    AppIdentity expected;
  };
  std::vector<Case> cases{
      {"class names the application", {"Xmessage", std::nullopt, "xmessage"}, {"Xmessage", "Xmessage"}},
      {"GTK id is the bundle id", {"Gnome-calculator", "org.gnome.Calculator", "gnome-calculato"},
       {"Gnome-calculator", "org.gnome.Calculator"}},
      {"no class: the process name, no bundle id", {std::nullopt, std::nullopt, "xeyes"}, {"xeyes", ""}},
      {"empty class counts as missing", {"", std::nullopt, "xeyes"}, {"xeyes", ""}},
      {"nothing at all", {std::nullopt, std::nullopt, std::nullopt}, {"Unknown", ""}},
      {"GTK id without class", {std::nullopt, "org.example.App", std::nullopt}, {"Unknown", "org.example.App"}},
  };
  for (const auto& c : cases) EXPECT_EQ(application_identity(c.facts), c.expected) << c.name;
}

TEST(KeySymbols, VirtualKeyCodesBecomeUsKeysyms) {
  struct Case {
    KeyCode code;
    std::optional<KeySymbol> keysym;
  };
  for (auto c : {Case{key::a, 'a'}, Case{key::v, 'v'}, Case{key::n1, '1'}, Case{key::return_key, 0xff0d},
                 Case{key::command, 0xffeb /* Super_L */}, Case{key::option, 0xffe9 /* Alt_L */},
                 Case{key::control, 0xffe3}, Case{key::shift, 0xffe1}, Case{key::f1, 0xffbe}, Case{key::f12, 0xffc9},
                 Case{key::f20, 0xffd1}, Case{key::left_arrow, 0xff51}, Case{key::forward_delete, 0xffff},
                 Case{key::delete_key, 0xff08 /* BackSpace */}, Case{key::function, std::nullopt},
                 Case{KeyCode{52}, std::nullopt}, Case{KeyCode{65535}, std::nullopt}}) {
    EXPECT_EQ(keysym_for_key_code(c.code), c.keysym) << c.code;
  }
}

TEST(KeySymbols, CodePointsBecomeKeysyms) {
  struct Case {
    char32_t cp;
    std::optional<KeySymbol> keysym;
  };
  for (auto c : {Case{U'a', 'a'}, Case{U'\u00fc', 0xfc}, Case{U'\u20ac', 0x10020ac}, Case{U'\U0001F44B', 0x101f44b},
                 Case{U'\u0301', 0x1000301}, Case{U'\n', 0xff0d}, Case{U'\r', 0xff0d}, Case{U'\t', 0xff09},
                 Case{U'\x01', std::nullopt}, Case{U'\x85', std::nullopt}, Case{char32_t{0xd800}, std::nullopt}}) {
    EXPECT_EQ(keysym_for_code_point(c.cp), c.keysym) << std::hex << static_cast<unsigned>(c.cp);
  }
}

TEST(KeySymbols, LegacyKeysymsTypeTheirCharacters) {
  struct Case {
    std::uint32_t keysym;
    std::uint32_t cp;
  };
  for (auto c : {Case{0x6c1 /* Cyrillic_a */, 0x430}, Case{0x7e1 /* Greek_alpha */, 0x3b1},
                 Case{0x20ac /* EuroSign */, 0x20ac}, Case{0xfe03 /* ISO_Level3_Shift */, 0},
                 Case{0xffe1 /* Shift_L */, 0}, Case{0x1000430 /* U0430 */, 0x430}}) {
    EXPECT_EQ(keysym_to_utf32(c.keysym), c.cp) << std::hex << c.keysym;
  }
}

TEST(KeySymbols, Utf8IsDecodedStrictly) {
  EXPECT_EQ(decode_utf8("e\xCC\x81\xF0\x9F\x91\x8B"), (std::vector<char32_t>{U'e', 0x301, 0x1f44b}));
  EXPECT_EQ(decode_utf8(""), std::vector<char32_t>{});
  for (const char* bad : {"\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80", "a\xE2\x82"}) {
    EXPECT_EQ(decode_utf8(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace kiv::platform::linux_x11
