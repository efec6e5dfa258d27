#include "kiv/driver_overlay_common/text_limits.hpp"

namespace kiv::driver_overlay_common {

std::size_t text_line_count(std::string_view text) {
  std::size_t lines = 1;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const auto byte = static_cast<unsigned char>(text[k]);
    if (byte == '\r') {
      ++lines;
      if (k + 1 < text.size() && text[k + 1] == '\n') ++k;
    } else if (byte == '\n' || byte == '\v' || byte == '\f') {
      ++lines;
    } else if (byte == 0xc2 && k + 1 < text.size() && static_cast<unsigned char>(text[k + 1]) == 0x85) {
      ++lines;
      ++k;
    } else if (byte == 0xe2 && k + 2 < text.size() && static_cast<unsigned char>(text[k + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[k + 2]) == 0xa8 || static_cast<unsigned char>(text[k + 2]) == 0xa9)) {
      ++lines;
      k += 2;
    }
  }
  return lines;
}

std::optional<std::string> status_text_limit_passed(std::string_view text) {
  if (text.size() > kMaxStatusTextBytes) return std::to_string(kMaxStatusTextBytes) + " bytes";
  if (text_line_count(text) > kMaxStatusTextLines) return std::to_string(kMaxStatusTextLines) + " lines";
  return std::nullopt;
}

}  // namespace kiv::driver_overlay_common
