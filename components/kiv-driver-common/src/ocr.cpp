#include "kiv/driver_common/vision/ocr.hpp"

#include "kiv/driver_common/text.hpp"

namespace kiv::driver_common {

std::vector<const RecognizedText*> TextRecognition::find_contains(std::string_view query) const {
  const std::string lowered_query = to_unicode_lowercase(query);
  std::vector<const RecognizedText*> kept;
  for (const RecognizedText& region : regions) {
    if (to_unicode_lowercase(region.text).find(lowered_query) != std::string::npos) kept.push_back(&region);
  }
  return kept;
}

OcrMatch OcrMatch::from(const RecognizedText& line) {
  return OcrMatch{line.text, line.confidence ? static_cast<double>(*line.confidence) : 0.0, line.bounds};
}

void to_json(kiv::base::Json& out, const OcrMatch& match) {
  out = kiv::base::Json::object();
  out["text"] = match.text;
  out["confidence"] = match.confidence;
  out["bounds"] = match.bounds;
}

void to_json(kiv::base::Json& out, const OcrMatches& matches) {
  kiv::base::Json list = kiv::base::Json::array();
  for (const OcrMatch& match : matches.matches) list.push_back(match);
  out = kiv::base::Json::object();
  out["matches"] = std::move(list);
}

}  // namespace kiv::driver_common
