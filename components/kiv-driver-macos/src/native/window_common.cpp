#include "native/window_common.hpp"

#include <cmath>
#include <limits>

namespace kiv::driver_macos::native {

namespace {

// Length of the white-space or line-break character starting at `at`, or 0.
std::size_t space_at(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const std::size_t left = text.size() - at;
  unsigned char c = byte(at);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  if (left >= 2 && c == 0xc2 && (byte(at + 1) == 0x85 || byte(at + 1) == 0xa0)) return 2;  // NEL, NBSP
  if (left >= 3 && c == 0xe1 && byte(at + 1) == 0x9a && byte(at + 2) == 0x80) return 3;    // U+1680
  if (left >= 3 && c == 0xe2 && byte(at + 1) == 0x80) {
    unsigned char d = byte(at + 2);
    if ((d >= 0x80 && d <= 0x8a) || d == 0xa8 || d == 0xa9 || d == 0xaf) return 3;  // U+2000-200A, 2028, 2029, 202F
  }
  if (left >= 3 && c == 0xe2 && byte(at + 1) == 0x81 && byte(at + 2) == 0x9f) return 3;  // U+205F
  if (left >= 3 && c == 0xe3 && byte(at + 1) == 0x80 && byte(at + 2) == 0x80) return 3;  // U+3000
  return 0;
}

}  // namespace

std::int64_t nativeRound(double value) {
  if (std::isnan(value)) return 0;
  double rounded = std::round(value);
  if (rounded >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (rounded <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(rounded);
}

std::string nativeTrim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end) {
    std::size_t width = space_at(text, begin);
    if (width == 0) break;
    begin += width;
  }
  while (end > begin) {
    std::size_t width = 0;
    for (std::size_t w = 1; w <= 3 && w <= end - begin; ++w) {
      if (space_at(text.substr(0, end), end - w) == w) {
        width = w;
        break;
      }
    }
    if (width == 0) break;
    end -= width;
  }
  return std::string(text.substr(begin, end - begin));
}

std::string nativeAsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::int32_t axErrorCodeFor(const kiv::platform::Error& error) {
  using kiv::platform::ErrorKind;
  switch (error.kind) {
    case ErrorKind::invalid_argument: return -25201;  // illegal argument
    case ErrorKind::not_found: return -25202;         // invalid element
    case ErrorKind::unavailable:
    case ErrorKind::timed_out: return -25204;         // cannot complete
    case ErrorKind::unsupported: return -25205;       // attribute unsupported
    case ErrorKind::failed: break;
  }
  return kAxErrorFailure;
}

}  // namespace kiv::driver_macos::native
