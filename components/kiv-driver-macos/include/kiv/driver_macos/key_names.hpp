#pragma once
// Key names and characters to virtual key codes, and the rules that turn a
// list of key names into one key combination.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/base/result.hpp"
#include "kiv/driver_common/error.hpp"

namespace kiv::driver_macos::session {

// The code of a modifier name ("cmd", "shift", "alt", "ctrl" and their
// synonyms), case-insensitive, trimmed.
std::optional<std::int32_t> modifier_key_code(std::string_view name);
// The code of a named key ("return", "tab", "f1", …), case-insensitive,
// trimmed.
std::optional<std::int32_t> named_key_code(std::string_view name);
// The code of the US ANSI key that produces `c` ('!' to '~'), with or
// without Shift; a letter counts in lower case.
std::optional<std::int32_t> character_key_code(char c);
// Upper-case letters and the shifted punctuation.
bool character_implies_shift(char c);

// The modifier codes in the order given (an implied Shift last among them),
// then the other keys in the order given.
kiv::base::Result<std::vector<std::int32_t>, kiv::driver_common::DriverError> key_combination(
    std::span<const std::string> key_names);

}  // namespace kiv::driver_macos::session
