#include "native/helpers.hpp"

#include <ctime>

#include "kiv/base/whitespace.hpp"

namespace kiv::driver_macos::native {

std::string nativeSanitize(std::string_view text) {
  std::string line(text);
  for (char& c : line)
    if (c == '\t') c = ' ';
  for (char& c : line)
    if (c == '\n') c = ' ';
  for (char& c : line)
    if (c == '\r') c = ' ';
  return std::string(kiv::base::trim_unicode_whitespace(line));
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
