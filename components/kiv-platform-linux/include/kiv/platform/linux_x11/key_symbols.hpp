#pragma once
// The key model at the X11 edge: virtual key codes and characters become
// keysyms (plain numbers, so no X header is needed here).

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "kiv/platform/key_codes.hpp"

namespace kiv::platform::linux_x11 {

using KeySymbol = std::uint32_t;

// The keysym of a virtual key code on a US layout (command is Super);
// none for codes without an X key (for example function, 63).
std::optional<KeySymbol> keysym_for_key_code(KeyCode code);

// The keysym of a character key of a US layout pressed with Shift ('?' for
// the slash key, 'A' for the A key); none for keys that are no character.
std::optional<KeySymbol> shifted_keysym_for_key_code(KeyCode code);

// The keysym that types one Unicode code point: Latin-1 as itself, others
// as 0x01000000 + code point; line feed and carriage return are Return, tab
// Tab, backspace BackSpace, escape Escape; other control characters none.
std::optional<KeySymbol> keysym_for_code_point(char32_t code_point);

// Strict UTF-8 decoding; none for malformed input.
std::optional<std::vector<char32_t>> decode_utf8(std::string_view text);

}  // namespace kiv::platform::linux_x11
