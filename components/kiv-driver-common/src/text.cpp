#include "kiv/driver_common/text.hpp"

#include <cmath>
#include <cstdio>
#include <memory>

#include <unicode/ucasemap.h>

#include "kiv/base/parse_int.hpp"
#include "kiv/base/quote.hpp"
#include "kiv/base/utf8.hpp"

namespace kiv::driver_common {
namespace {

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

}  // namespace

std::string to_unicode_lowercase(std::string_view text) {
  const std::string valid = kiv::base::lossy_utf8(text);
  if (valid.empty()) return valid;
  UErrorCode status = U_ZERO_ERROR;
  // The root locale: no language-specific rules, only the default mapping.
  std::unique_ptr<UCaseMap, CaseMapCloser> map(ucasemap_open("", 0, &status));
  if (U_FAILURE(status)) return valid;
  std::string out(valid.size() + valid.size() / 2 + 4, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    const int32_t length = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                                valid.data(), static_cast<int32_t>(valid.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(length));
      continue;
    }
    if (U_FAILURE(status)) break;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return valid;
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  while (!text.empty()) {
    const kiv::base::Utf8Step step = kiv::base::decode_utf8_step(text);
    count += step.valid ? 1 : step.length;  // each invalid byte counts as one
    text.remove_prefix(step.length);
  }
  return count;
}

kiv::base::Result<std::int64_t, std::string> parse_i64(std::string_view text) { return kiv::base::parse_i64(text); }

std::string format_whole_ties_even(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // printf rounds the exact binary value, ties to even, like the rule asks.
  const int needed = std::snprintf(nullptr, 0, "%.0f", value);
  std::string out(static_cast<std::size_t>(needed) + 1, '\0');
  std::snprintf(out.data(), out.size(), "%.0f", value);
  out.resize(static_cast<std::size_t>(needed));
  return out;
}

}  // namespace kiv::driver_common
