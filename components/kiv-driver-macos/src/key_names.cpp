// The key tables and the key combination rules.

#include "kiv/driver_macos/key_names.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "kiv/base/quote.hpp"
#include "kiv/driver_common/text.hpp"
#include "kiv/driver_macos/native_call.hpp"
#include "kiv/platform/key_codes.hpp"

namespace kiv::driver_macos::session {

namespace key = kiv::platform::key;

namespace {

struct NamedCode {
  std::string_view name;
  kiv::platform::KeyCode code;
};

constexpr std::array kModifiers{
    NamedCode{"cmd", key::command},   NamedCode{"command", key::command}, NamedCode{"shift", key::shift},
    NamedCode{"alt", key::option},    NamedCode{"option", key::option},   NamedCode{"ctrl", key::control},
    NamedCode{"control", key::control},
};

constexpr std::array kNamedKeys{
    NamedCode{"return", key::return_key},
    NamedCode{"enter", key::keypad_enter},
    NamedCode{"tab", key::tab},
    NamedCode{"space", key::space},
    NamedCode{"delete", key::delete_key},
    NamedCode{"backspace", key::delete_key},
    NamedCode{"escape", key::escape},
    NamedCode{"esc", key::escape},
    NamedCode{"forwarddelete", key::forward_delete},
    NamedCode{"forward_delete", key::forward_delete},
    NamedCode{"home", key::home},
    NamedCode{"end", key::end},
    NamedCode{"pageup", key::page_up},
    NamedCode{"page_up", key::page_up},
    NamedCode{"pagedown", key::page_down},
    NamedCode{"page_down", key::page_down},
    NamedCode{"left", key::left_arrow},
    NamedCode{"arrowleft", key::left_arrow},
    NamedCode{"right", key::right_arrow},
    NamedCode{"arrowright", key::right_arrow},
    NamedCode{"down", key::down_arrow},
    NamedCode{"arrowdown", key::down_arrow},
    NamedCode{"up", key::up_arrow},
    NamedCode{"arrowup", key::up_arrow},
    NamedCode{"f1", key::f1},
    NamedCode{"f2", key::f2},
    NamedCode{"f3", key::f3},
    NamedCode{"f4", key::f4},
    NamedCode{"f5", key::f5},
    NamedCode{"f6", key::f6},
    NamedCode{"f7", key::f7},
    NamedCode{"f8", key::f8},
    NamedCode{"f9", key::f9},
    NamedCode{"f10", key::f10},
    NamedCode{"f11", key::f11},
    NamedCode{"f12", key::f12},
    NamedCode{"f13", key::f13},
    NamedCode{"f14", key::f14},
    NamedCode{"f15", key::f15},
    NamedCode{"f16", key::f16},
    NamedCode{"f17", key::f17},
    NamedCode{"f18", key::f18},
    NamedCode{"f19", key::f19},
    NamedCode{"f20", key::f20},
};

// Each character with the key that produces it on a US ANSI keyboard.
constexpr std::array<std::pair<char, kiv::platform::KeyCode>, 94> kCharacters{{
    {'a', key::a},  {'s', key::s},  {'d', key::d},  {'f', key::f},  {'h', key::h},  {'g', key::g},
    {'z', key::z},  {'x', key::x},  {'c', key::c},  {'v', key::v},  {'b', key::b},  {'q', key::q},
    {'w', key::w},  {'e', key::e},  {'r', key::r},  {'y', key::y},  {'t', key::t},  {'o', key::o},
    {'u', key::u},  {'i', key::i},  {'p', key::p},  {'l', key::l},  {'j', key::j},  {'k', key::k},
    {'n', key::n},  {'m', key::m},
    {'1', key::n1}, {'!', key::n1}, {'2', key::n2}, {'@', key::n2}, {'3', key::n3}, {'#', key::n3},
    {'4', key::n4}, {'$', key::n4}, {'6', key::n6}, {'^', key::n6}, {'5', key::n5}, {'%', key::n5},
    {'=', key::equal}, {'+', key::equal}, {'9', key::n9}, {'(', key::n9}, {'7', key::n7}, {'&', key::n7},
    {'-', key::minus}, {'_', key::minus}, {'8', key::n8}, {'*', key::n8}, {'0', key::n0}, {')', key::n0},
    {']', key::right_bracket}, {'}', key::right_bracket}, {'[', key::left_bracket}, {'{', key::left_bracket},
    {'\'', key::quote}, {'"', key::quote}, {';', key::semicolon}, {':', key::semicolon},
    {'\\', key::backslash}, {'|', key::backslash}, {',', key::comma}, {'<', key::comma},
    {'/', key::slash}, {'?', key::slash}, {'.', key::period}, {'>', key::period},
    {'`', key::grave}, {'~', key::grave},
    // Upper-case letters share their lower-case key; listed for completeness of '!'..'~'.
    {'A', key::a},  {'B', key::b},  {'C', key::c},  {'D', key::d},  {'E', key::e},  {'F', key::f},
    {'G', key::g},  {'H', key::h},  {'I', key::i},  {'J', key::j},  {'K', key::k},  {'L', key::l},
    {'M', key::m},  {'N', key::n},  {'O', key::o},  {'P', key::p},  {'Q', key::q},  {'R', key::r},
    {'S', key::s},  {'T', key::t},  {'U', key::u},  {'V', key::v},  {'W', key::w},  {'X', key::x},
    {'Y', key::y},  {'Z', key::z},
}};

constexpr std::string_view kShiftedPunctuation = "!\"#$%&()*+:<>?@^_{|}~";

std::string lower_ascii(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

template <std::size_t N>
std::optional<std::int32_t> find_code(const std::array<NamedCode, N>& table, std::string_view name) {
  const std::string lowered = lower_ascii(kiv::driver_common::trim_unicode_whitespace(name));
  for (const NamedCode& entry : table) {
    if (entry.name == lowered) return entry.code;
  }
  return std::nullopt;
}

// The number of bytes of the UTF-8 sequence that starts with `lead`.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xe) return 3;
  if ((lead >> 3) == 0x1e) return 4;
  return 1;
}

}  // namespace

std::optional<std::int32_t> modifier_key_code(std::string_view name) { return find_code(kModifiers, name); }

std::optional<std::int32_t> named_key_code(std::string_view name) { return find_code(kNamedKeys, name); }

std::optional<std::int32_t> character_key_code(char c) {
  for (const auto& [character, code] : kCharacters) {
    if (character == c) return code;
  }
  return std::nullopt;
}

bool character_implies_shift(char c) {
  return (c >= 'A' && c <= 'Z') || kShiftedPunctuation.find(c) != std::string_view::npos;
}

kiv::base::Result<std::vector<std::int32_t>, kiv::driver_common::DriverError> key_combination(
    std::span<const std::string> key_names) {
  std::vector<std::int32_t> modifiers;
  std::vector<std::int32_t> keys;
  bool needs_shift = false;
  auto listed = [&](std::int32_t code) {
    return std::find(modifiers.begin(), modifiers.end(), code) != modifiers.end() ||
           std::find(keys.begin(), keys.end(), code) != keys.end();
  };
  for (const std::string& name : key_names) {
    const std::string_view trimmed = kiv::driver_common::trim_unicode_whitespace(name);
    std::int32_t code = 0;
    bool is_modifier = false;
    if (auto modifier = modifier_key_code(trimmed)) {
      code = *modifier;
      is_modifier = true;
    } else if (auto named = named_key_code(trimmed)) {
      code = *named;
    } else {
      if (trimmed.empty() || sequence_length(static_cast<unsigned char>(trimmed[0])) != trimmed.size()) {
        return kiv::base::err(invalid_input("invalid key " + kiv::base::debug_quote(name) +
                                            "; expected one key name or ANSI character"));
      }
      if (trimmed.size() > 1) {
        return kiv::base::err(invalid_input("unsupported macOS shortcut key " + std::string(trimmed)));
      }
      const char c = trimmed[0];
      if (character_implies_shift(c)) needs_shift = true;
      auto found = character_key_code(c);
      if (!found) return kiv::base::err(invalid_input("unsupported macOS shortcut key " + std::string(trimmed)));
      code = *found;
    }
    if (listed(code)) return kiv::base::err(invalid_input("duplicate key " + kiv::base::debug_quote(name)));
    (is_modifier ? modifiers : keys).push_back(code);
  }
  if (needs_shift && std::find(modifiers.begin(), modifiers.end(), key::shift) == modifiers.end()) {
    modifiers.push_back(key::shift);
  }
  modifiers.insert(modifiers.end(), keys.begin(), keys.end());
  return modifiers;
}

}  // namespace kiv::driver_macos::session
