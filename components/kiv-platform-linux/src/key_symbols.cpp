#include "kiv/platform/linux_x11/key_symbols.hpp"

#include <utility>

namespace kiv::platform::linux_x11 {

namespace {

constexpr KeySymbol kReturn = 0xff0d, kTab = 0xff09, kBackSpace = 0xff08, kEscape = 0xff1b;

constexpr KeySymbol function_key(int n) { return 0xffbe + static_cast<KeySymbol>(n - 1); }

constexpr std::pair<KeyCode, KeySymbol> kKeys[] = {
    {key::a, 'a'}, {key::s, 's'}, {key::d, 'd'}, {key::f, 'f'}, {key::h, 'h'}, {key::g, 'g'}, {key::z, 'z'},
    {key::x, 'x'}, {key::c, 'c'}, {key::v, 'v'}, {key::section, 0x3c /* less: the ISO key */}, {key::b, 'b'},
    {key::q, 'q'}, {key::w, 'w'}, {key::e, 'e'}, {key::r, 'r'}, {key::y, 'y'}, {key::t, 't'}, {key::n1, '1'},
    {key::n2, '2'}, {key::n3, '3'}, {key::n4, '4'}, {key::n6, '6'}, {key::n5, '5'}, {key::equal, '='},
    {key::n9, '9'}, {key::n7, '7'}, {key::minus, '-'}, {key::n8, '8'}, {key::n0, '0'}, {key::right_bracket, ']'},
    {key::o, 'o'}, {key::u, 'u'}, {key::left_bracket, '['}, {key::i, 'i'}, {key::p, 'p'}, {key::return_key, kReturn},
    {key::l, 'l'}, {key::j, 'j'}, {key::quote, '\''}, {key::k, 'k'}, {key::semicolon, ';'}, {key::backslash, '\\'},
    {key::comma, ','}, {key::slash, '/'}, {key::n, 'n'}, {key::m, 'm'}, {key::period, '.'}, {key::tab, kTab},
    {key::space, ' '}, {key::grave, '`'}, {key::delete_key, kBackSpace}, {key::escape, kEscape},
    {key::right_command, 0xffec /* Super_R */}, {key::command, 0xffeb /* Super_L */}, {key::shift, 0xffe1},
    {key::caps_lock, 0xffe5}, {key::option, 0xffe9 /* Alt_L */}, {key::control, 0xffe3}, {key::right_shift, 0xffe2},
    {key::right_option, 0xffea}, {key::right_control, 0xffe4}, {key::f17, function_key(17)},
    {key::keypad_decimal, 0xffae}, {key::keypad_multiply, 0xffaa}, {key::keypad_plus, 0xffab},
    {key::keypad_clear, 0xff7f /* Num_Lock sits there on PC keyboards */}, {key::volume_up, 0x1008ff13},
    {key::volume_down, 0x1008ff11}, {key::mute, 0x1008ff12}, {key::keypad_divide, 0xffaf},
    {key::keypad_enter, 0xff8d}, {key::keypad_minus, 0xffad}, {key::f18, function_key(18)},
    {key::f19, function_key(19)}, {key::keypad_equals, 0xffbd}, {key::keypad0, 0xffb0}, {key::keypad1, 0xffb1},
    {key::keypad2, 0xffb2}, {key::keypad3, 0xffb3}, {key::keypad4, 0xffb4}, {key::keypad5, 0xffb5},
    {key::keypad6, 0xffb6}, {key::keypad7, 0xffb7}, {key::f20, function_key(20)}, {key::keypad8, 0xffb8},
    {key::keypad9, 0xffb9}, {93, 0xa5 /* JIS yen */}, {94, '_' /* JIS underscore */},
    {95, 0xffac /* JIS keypad comma */}, {key::f5, function_key(5)}, {key::f6, function_key(6)},
    {key::f7, function_key(7)}, {key::f3, function_key(3)}, {key::f8, function_key(8)}, {key::f9, function_key(9)},
    {102, 0xff2f /* JIS eisu */}, {key::f11, function_key(11)}, {104, 0xff2d /* JIS kana */},
    {key::f13, function_key(13)}, {key::f16, function_key(16)}, {key::f14, function_key(14)},
    {key::f10, function_key(10)}, {key::f12, function_key(12)}, {key::f15, function_key(15)},
    {key::help, 0xff6a}, {key::home, 0xff50}, {key::page_up, 0xff55}, {key::forward_delete, 0xffff},
    {key::f4, function_key(4)}, {key::end, 0xff57}, {key::f2, function_key(2)}, {key::page_down, 0xff56},
    {key::f1, function_key(1)}, {key::left_arrow, 0xff51}, {key::right_arrow, 0xff53},
    {key::down_arrow, 0xff54}, {key::up_arrow, 0xff52},
};

// The Shift level of the US layout's punctuation and digit keys.
constexpr std::pair<char, char> kShifted[] = {
    {'1', '!'}, {'2', '@'}, {'3', '#'}, {'4', '$'}, {'5', '%'}, {'6', '^'},  {'7', '&'},  {'8', '*'},
    {'9', '('}, {'0', ')'}, {'-', '_'}, {'=', '+'}, {'[', '{'}, {']', '}'},  {'\\', '|'}, {';', ':'},
    {'\'', '"'}, {',', '<'}, {'.', '>'}, {'/', '?'}, {'`', '~'},
};

}  // namespace

std::optional<KeySymbol> keysym_for_key_code(KeyCode code) {
  for (const auto& [k, sym] : kKeys) {
    if (k == code) return sym;
  }
  return std::nullopt;
}

std::optional<KeySymbol> shifted_keysym_for_key_code(KeyCode code) {
  if (code == key::section) return std::nullopt;  // the ISO key differs between layouts
  auto plain = keysym_for_key_code(code);
  if (!plain) return std::nullopt;
  if (*plain >= 'a' && *plain <= 'z') return *plain - 'a' + 'A';
  for (const auto& [unshifted, shifted] : kShifted) {
    if (*plain == static_cast<KeySymbol>(unshifted)) return static_cast<KeySymbol>(shifted);
  }
  return std::nullopt;
}

std::optional<KeySymbol> keysym_for_code_point(char32_t cp) {
  switch (cp) {
    case U'\n': case U'\r': return kReturn;
    case U'\t': return kTab;
    case U'\b': return kBackSpace;
    case 0x1b: return kEscape;
    default: break;
  }
  if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0) || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return std::nullopt;
  if (cp <= 0xff) return static_cast<KeySymbol>(cp);
  return 0x01000000u + static_cast<KeySymbol>(cp);
}

std::optional<std::vector<char32_t>> decode_utf8(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    auto b0 = static_cast<unsigned char>(text[i]);
    int length = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xe ? 3 : (b0 >> 3) == 0x1e ? 4 : 0;
    if (length == 0 || i + length > text.size()) return std::nullopt;
    char32_t cp = length == 1 ? b0 : length == 2 ? (b0 & 0x1f) : length == 3 ? (b0 & 0x0f) : (b0 & 0x07);
    for (int k = 1; k < length; ++k) {
      auto b = static_cast<unsigned char>(text[i + k]);
      if ((b >> 6) != 0x2) return std::nullopt;
      cp = (cp << 6) | (b & 0x3f);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[length] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return std::nullopt;
    out.push_back(cp);
    i += static_cast<std::size_t>(length);
  }
  return out;
}

}  // namespace kiv::platform::linux_x11
