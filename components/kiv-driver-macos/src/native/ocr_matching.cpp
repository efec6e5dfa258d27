#include "native/ocr_matching.hpp"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "kiv/base/quote.hpp"
#include "kiv/base/utf8.hpp"
#include "kiv/driver_common/text.hpp"
#include "native/helpers.hpp"

namespace kiv::driver_macos::native {

namespace {

void appendScalar(std::string& out, char32_t c) {
  char bytes[U8_MAX_LENGTH];
  int32_t length = 0;
  U8_APPEND_UNSAFE(bytes, length, static_cast<UChar32>(c));
  out.append(bytes, static_cast<std::size_t>(length));
}

// Calls `f` with every scalar of `text`; invalid bytes read as U+FFFD.
template <typename F>
void forEachScalar(std::string_view text, F&& f) {
  const std::string valid = kiv::base::lossy_utf8(text);
  std::string_view rest = valid;
  while (!rest.empty()) {
    const kiv::base::Utf8Step step = kiv::base::decode_utf8_step(rest);
    f(static_cast<char32_t>(step.code_point));
    rest.remove_prefix(step.length);
  }
}

bool isAlphanumeric(char32_t c) {
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

std::string lowercased(std::string_view text) { return kiv::driver_common::to_unicode_lowercase(text); }

// The composed canonical form, so that equivalent sequences compare byte for byte.
std::string canonical(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  const std::string valid = kiv::base::lossy_utf8(text);
  if (U_FAILURE(status)) return valid;
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(valid.size()));
  nfc->normalizeUTF8(0, icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())), sink, nullptr, status);
  return U_FAILURE(status) ? valid : out;
}

bool canonicalEquals(std::string_view a, std::string_view b) { return canonical(a) == canonical(b); }

bool canonicalContains(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) return false;
  const std::string n = canonical(needle);
  return !n.empty() && canonical(haystack).find(n) != std::string::npos;
}

}  // namespace

char32_t foldConfusableScalar(char32_t scalar) {
  switch (scalar) {
    case U'|':
    case U'!':
    case U'l':
    case U'I':
      return U'i';
    default:
      return scalar;
  }
}

std::string normalizeForAnchorMatch(std::string_view text, bool caseSensitive) {
  std::string folded;
  forEachScalar(nativeSanitize(text), [&](char32_t c) { appendScalar(folded, foldConfusableScalar(c)); });
  if (!caseSensitive) folded = lowercased(folded);
  std::string kept;
  forEachScalar(folded, [&](char32_t c) {
    if (isAlphanumeric(c)) appendScalar(kept, c);
  });
  return kept;
}

OcrQuery makeOcrQuery(std::string raw, bool exact, bool caseSensitive) {
  OcrQuery query;
  query.comparison = caseSensitive ? raw : lowercased(raw);
  query.normalized = normalizeForAnchorMatch(raw, caseSensitive);
  query.raw = std::move(raw);
  query.exact = exact;
  query.case_sensitive = caseSensitive;
  return query;
}

bool matches(std::string_view candidate, const OcrQuery& query) {
  if (query.raw.empty()) return true;
  const std::string comparison = query.case_sensitive ? std::string(candidate) : lowercased(candidate);
  const std::string normalized = normalizeForAnchorMatch(candidate, query.case_sensitive);
  if (query.exact) {
    return canonicalEquals(comparison, query.comparison) || canonicalEquals(normalized, query.normalized);
  }
  return canonicalContains(comparison, query.comparison) || canonicalContains(normalized, query.normalized);
}

std::vector<std::string> ocrCustomWords(std::string_view rawQuery, const std::vector<std::string>& words) {
  std::vector<std::string> candidates;
  for (const auto& word : words) candidates.push_back(nativeSanitize(word));
  if (!rawQuery.empty()) candidates.push_back(nativeSanitize(rawQuery));
  std::vector<std::string> kept;
  for (auto& word : candidates) {
    if (word.empty()) continue;
    const bool seen =
        std::any_of(kept.begin(), kept.end(), [&](const std::string& k) { return canonicalEquals(k, word); });
    if (!seen) kept.push_back(std::move(word));
  }
  return kept;
}

std::vector<std::string> ocrRecognitionLanguages(const std::vector<std::string>& languages) {
  std::vector<std::string> kept;
  for (const auto& language : languages) {
    std::string clean = nativeSanitize(language);
    if (!clean.empty()) kept.push_back(std::move(clean));
  }
  if (kept.empty()) return {"zh-Hans", "zh-Hant", "en-US"};
  return kept;
}

}  // namespace kiv::driver_macos::native
