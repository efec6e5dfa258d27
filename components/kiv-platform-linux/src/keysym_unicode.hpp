#pragma once
// The character a keysym stands for, from xkbcommon's table. The library is
// loaded on the first call, not at start: only layouts with legacy keysyms
// (Cyrillic, Greek, ...) ever ask.

#include <cstdint>

namespace kiv::platform::linux_x11 {

// The code point `sym` types, 0 when it types none or xkbcommon cannot be
// loaded.
std::uint32_t keysym_to_utf32(std::uint32_t sym);

}  // namespace kiv::platform::linux_x11
