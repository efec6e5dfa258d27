#pragma once
// Virtual key codes: the key model of the whole system. Each platform
// translates them to its own keys at the edge.

#include <cstdint>

namespace kiv::platform {

using KeyCode = std::uint16_t;

namespace key {
inline constexpr KeyCode a = 0, s = 1, d = 2, f = 3, h = 4, g = 5, z = 6, x = 7, c = 8, v = 9;
inline constexpr KeyCode section = 10, b = 11, q = 12, w = 13, e = 14, r = 15, y = 16, t = 17;
inline constexpr KeyCode n1 = 18, n2 = 19, n3 = 20, n4 = 21, n6 = 22, n5 = 23, equal = 24, n9 = 25;
inline constexpr KeyCode n7 = 26, minus = 27, n8 = 28, n0 = 29, right_bracket = 30, o = 31, u = 32;
inline constexpr KeyCode left_bracket = 33, i = 34, p = 35, return_key = 36, l = 37, j = 38, quote = 39;
inline constexpr KeyCode k = 40, semicolon = 41, backslash = 42, comma = 43, slash = 44, n = 45, m = 46;
inline constexpr KeyCode period = 47, tab = 48, space = 49, grave = 50, delete_key = 51, escape = 53;
inline constexpr KeyCode right_command = 54, command = 55, shift = 56, caps_lock = 57, option = 58;
inline constexpr KeyCode control = 59, right_shift = 60, right_option = 61, right_control = 62;
inline constexpr KeyCode function = 63, f17 = 64, keypad_decimal = 65, keypad_multiply = 67;
inline constexpr KeyCode keypad_plus = 69, keypad_clear = 71, volume_up = 72, volume_down = 73, mute = 74;
inline constexpr KeyCode keypad_divide = 75, keypad_enter = 76, keypad_minus = 78, f18 = 79, f19 = 80;
inline constexpr KeyCode keypad_equals = 81, keypad0 = 82, keypad1 = 83, keypad2 = 84, keypad3 = 85;
inline constexpr KeyCode keypad4 = 86, keypad5 = 87, keypad6 = 88, keypad7 = 89, f20 = 90, keypad8 = 91;
inline constexpr KeyCode keypad9 = 92, f5 = 96, f6 = 97, f7 = 98, f3 = 99, f8 = 100, f9 = 101, f11 = 103;
inline constexpr KeyCode f13 = 105, f16 = 106, f14 = 107, f10 = 109, f12 = 111, f15 = 113, help = 114;
inline constexpr KeyCode home = 115, page_up = 116, forward_delete = 117, f4 = 118, end = 119, f2 = 120;
inline constexpr KeyCode page_down = 121, f1 = 122, left_arrow = 123, right_arrow = 124, down_arrow = 125;
inline constexpr KeyCode up_arrow = 126;
}  // namespace key

// Modifier flags carried by key events, in the masks of the key model.
enum class Modifier : std::uint32_t {
  shift = 0x20000,
  control = 0x40000,
  option = 0x80000,
  command = 0x100000,
};

class ModifierFlags {
 public:
  constexpr ModifierFlags() = default;
  constexpr explicit ModifierFlags(std::uint32_t bits) : bits_(bits) {}
  constexpr ModifierFlags(Modifier m) : bits_(static_cast<std::uint32_t>(m)) {}

  constexpr bool has(Modifier m) const { return (bits_ & static_cast<std::uint32_t>(m)) != 0; }
  constexpr ModifierFlags with(Modifier m) const { return ModifierFlags(bits_ | static_cast<std::uint32_t>(m)); }
  constexpr ModifierFlags without(Modifier m) const { return ModifierFlags(bits_ & ~static_cast<std::uint32_t>(m)); }
  constexpr std::uint32_t bits() const { return bits_; }
  constexpr bool empty() const { return bits_ == 0; }
  friend constexpr bool operator==(ModifierFlags, ModifierFlags) = default;

 private:
  std::uint32_t bits_ = 0;
};

// The modifier a key code stands for, if any (left and right keys alike).
constexpr bool modifier_for_key(KeyCode code, Modifier& out) {
  switch (code) {
    case key::command: case key::right_command: out = Modifier::command; return true;
    case key::shift: case key::right_shift: out = Modifier::shift; return true;
    case key::option: case key::right_option: out = Modifier::option; return true;
    case key::control: case key::right_control: out = Modifier::control; return true;
    default: return false;
  }
}

}  // namespace kiv::platform
