#include "native/helpers.hpp"

#include <ctime>

namespace kiv::driver_macos::native {

namespace {

// Length of the Unicode white-space character that starts at `at`, or 0.
std::size_t space_at_start(std::string_view text, std::size_t at) {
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

// Length of the white-space character that ends just before `end`, or 0.
std::size_t space_at_end(std::string_view text, std::size_t end) {
  for (std::size_t width = 1; width <= 3 && width <= end; ++width)
    if (space_at_start(text, end - width) == width) return width;
  return 0;
}

}  // namespace

std::string nativeSanitize(std::string_view text) {
  std::string line(text);
  for (char& c : line)
    if (c == '\t') c = ' ';
  for (char& c : line)
    if (c == '\n') c = ' ';
  for (char& c : line)
    if (c == '\r') c = ' ';
  std::size_t begin = 0;
  std::size_t end = line.size();
  while (begin < end) {
    std::size_t width = space_at_start(line, begin);
    if (width == 0) break;
    begin += width;
  }
  while (end > begin) {
    std::size_t width = space_at_end(std::string_view(line).substr(0, end), end);
    if (width == 0) break;
    end -= width;
  }
  return line.substr(begin, end - begin);
}

std::string nativeSanitize(const std::optional<std::string>& text) {
  return text ? nativeSanitize(std::string_view(*text)) : std::string();
}

std::string nativeNowIso8601() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char buffer[32];
  std::size_t size = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return std::string(buffer, size);
}

NativeActionResponse nativeActionOk() { return NativeActionResponse{true, std::nullopt, std::nullopt}; }

NativeActionResponse nativeActionError(std::string message, std::string recovery_hint) {
  return NativeActionResponse{false, std::move(message), std::move(recovery_hint)};
}

}  // namespace kiv::driver_macos::native
