#pragma once
// Splitting text into user-perceived characters (extended grapheme clusters).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::driver_macos::native {

// The characters of UTF-8 `text` in order, each as UTF-8: a letter with its
// combining marks or an emoji sequence is one character. None when `text`
// is not well-formed UTF-8.
std::optional<std::vector<std::string>> userPerceivedCharacters(std::string_view text);

}  // namespace kiv::driver_macos::native
