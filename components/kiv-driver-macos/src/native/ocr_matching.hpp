#pragma once
// How recognised text is compared with the query of a text search, and the
// word and language lists handed to the recogniser.

#include <string>
#include <string_view>
#include <vector>

namespace kiv::driver_macos::native {

// Characters a recogniser confuses ("|", "!", "l", "I") all become "i".
char32_t foldConfusableScalar(char32_t scalar);

// The sanitised text with confusables folded, lower-cased unless
// `caseSensitive`, keeping only letters, marks and digits.
std::string normalizeForAnchorMatch(std::string_view text, bool caseSensitive);

// The three forms of a query that candidates are compared with.
struct OcrQuery {
  std::string raw;         // as requested
  std::string comparison;  // raw, lower-cased unless case-sensitive
  std::string normalized;  // normalizeForAnchorMatch(raw, case_sensitive)
  bool exact = false;
  bool case_sensitive = false;
};

OcrQuery makeOcrQuery(std::string raw, bool exact, bool caseSensitive);

// Whether a sanitised, non-empty candidate text matches: every candidate
// matches an empty query; otherwise equality (exact) or containment, of the
// comparison forms or of the normalised forms. Canonically equivalent
// Unicode sequences compare equal; an empty needle is never contained.
bool matches(std::string_view candidate, const OcrQuery& query);

// The sanitised words, then the sanitised query when the raw query is not
// empty; empty strings and later duplicates dropped.
std::vector<std::string> ocrCustomWords(std::string_view rawQuery, const std::vector<std::string>& words);

// The sanitised, non-empty languages in order (duplicates kept); when none
// is left, "zh-Hans", "zh-Hant", "en-US".
std::vector<std::string> ocrRecognitionLanguages(const std::vector<std::string>& languages);

}  // namespace kiv::driver_macos::native
