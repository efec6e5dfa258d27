#include "native/window_common.hpp"

#include <cmath>
#include <limits>

#include "kiv/base/whitespace.hpp"

namespace kiv::driver_macos::native {

std::int64_t nativeRound(double value) {
  if (std::isnan(value)) return 0;
  double rounded = std::round(value);
  if (rounded >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (rounded <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(rounded);
}

std::string nativeTrim(std::string_view text) { return std::string(kiv::base::trim_unicode_whitespace(text)); }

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
    case ErrorKind::failed:
    case ErrorKind::out_of_memory: break;
  }
  return kAxErrorFailure;
}

}  // namespace kiv::driver_macos::native
