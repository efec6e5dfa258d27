#include "kiv/base/whitespace.hpp"

#include "kiv/base/utf8.hpp"

namespace kiv::base {
namespace {

// Length of the white-space character that `text` starts with, or 0.
std::size_t leading_space(std::string_view text) {
  const Utf8Step step = decode_utf8_step(text);
  return step.valid && is_unicode_whitespace(step.code_point) ? step.length : 0;
}

// Length of the white-space character that `text` ends with, or 0. Every
// such character takes at most three bytes.
std::size_t trailing_space(std::string_view text) {
  for (std::size_t width = 1; width <= 3 && width <= text.size(); ++width) {
    const std::string_view tail = text.substr(text.size() - width);
    const Utf8Step step = decode_utf8_step(tail);
    if (step.valid && step.length == width) return is_unicode_whitespace(step.code_point) ? width : 0;
  }
  return 0;
}

}  // namespace

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  while (!text.empty()) {
    const std::size_t width = leading_space(text);
    if (width == 0) break;
    text.remove_prefix(width);
  }
  while (!text.empty()) {
    const std::size_t width = trailing_space(text);
    if (width == 0) break;
    text.remove_suffix(width);
  }
  return text;
}

bool is_blank(std::string_view text) { return trim_unicode_whitespace(text).empty(); }

}  // namespace kiv::base
