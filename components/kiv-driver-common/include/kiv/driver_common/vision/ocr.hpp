#pragma once
// Text recognised on a captured image, and the one rule by which recognised
// text "contains" a query.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/base/json.hpp"
#include "kiv/driver_common/geometry.hpp"

namespace kiv::driver_common {

// One recognised line.
struct RecognizedText {
  std::string text;
  Rect bounds;                      // logical screen points
  std::optional<float> confidence;  // absent when the recogniser gave none
  friend bool operator==(const RecognizedText&, const RecognizedText&) = default;
};

struct TextRecognition {
  std::string text;  // every line, joined with a line feed
  std::vector<RecognizedText> regions;

  // The regions whose text contains `query` once both are lower-cased with
  // the full Unicode mapping; compared as bytes, nothing trimmed, in order.
  // An empty query keeps every region. The pointers refer into `regions`.
  std::vector<const RecognizedText*> find_contains(std::string_view query) const;

  friend bool operator==(const TextRecognition&, const TextRecognition&) = default;
};

struct TextRecognitionOptions {
  std::vector<std::string> custom_words;  // words the recogniser should favour
  std::optional<std::vector<std::string>> recognition_languages;  // absent: the default
  friend bool operator==(const TextRecognitionOptions&, const TextRecognitionOptions&) = default;
};

// One line that matched a query.
struct OcrMatch {
  std::string text;
  double confidence = 0;  // the line's confidence widened, 0 when it had none
  Rect bounds;

  static OcrMatch from(const RecognizedText& line);

  friend bool operator==(const OcrMatch&, const OcrMatch&) = default;
};

struct OcrMatches {
  std::vector<OcrMatch> matches;  // in recognition order
  friend bool operator==(const OcrMatches&, const OcrMatches&) = default;
};

// {"text":…,"confidence":…,"bounds":{…}}
void to_json(kiv::base::Json& out, const OcrMatch& match);
// {"matches":[…]}
void to_json(kiv::base::Json& out, const OcrMatches& matches);

}  // namespace kiv::driver_common
