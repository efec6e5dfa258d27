#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiv/base/json.hpp"
#include "kiv/driver_common/vision/ocr.hpp"

namespace kiv::driver_common {
namespace {

using kiv::base::Json;

TextRecognition recognition(std::vector<std::string> lines) {
  TextRecognition result;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    result.regions.push_back({lines[i], Rect{{0, static_cast<double>(i) * 10}, {50, 10}}, std::nullopt});
  }
  return result;
}

std::vector<std::string> texts(const std::vector<const RecognizedText*>& kept) {
  std::vector<std::string> out;
  for (const RecognizedText* entry : kept) out.push_back(entry->text);
  return out;
}

struct FindCase {
  std::vector<std::string> lines;
  std::string query;
  std::vector<std::string> kept;
};

TEST(FindContains, LowerCasesBothSidesAndComparesBytes) {
  const std::vector<std::string> save_lines = {"save", "Sa ve", "saved", "Cancel"};
  const std::vector<FindCase> cases = {
      {save_lines, "Save", {"save", "saved"}},
      {save_lines, "SAVE", {"save", "saved"}},
      {save_lines, "", save_lines},
      {{}, "Save", {}},
      {{}, "", {}},
      {{"OK", "ok", "Ok"}, "ok", {"OK", "ok", "Ok"}},
      {{"ok"}, " ok ", {}},
      {{"press ok now"}, " ok ", {"press ok now"}},
      {{"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"}, "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82", {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"}},  // ΟΔΟΣ / οδος
      {{"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"}, "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83", {}},  // non-final σ does not match
      {{"caf\xC3\xA9"}, "cafe", {}},                                      // diacritics stay
      {{"\xEF\xBC\xA1\xEF\xBC\xA2"}, "ab", {}},                           // width variants stay
      {{"Stra\xC3\x9F" "e"}, "STRASSE", {}},                              // no case folding
  };
  for (const FindCase& c : cases) {
    TextRecognition r = recognition(c.lines);
    EXPECT_EQ(texts(r.find_contains(c.query)), c.kept) << '"' << c.query << '"';
  }
}

TEST(FindContains, KeepsIdenticalLinesInOrderByReference) {
  TextRecognition r = recognition({"Open", "Close", "Open"});
  auto kept = r.find_contains("open");
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0], &r.regions[0]);
  EXPECT_EQ(kept[1], &r.regions[2]);
}

TEST(OcrMatchFrom, WidensConfidenceExactlyAndDefaultsToZero) {
  const std::vector<std::pair<std::optional<float>, double>> cases = {
      {std::nullopt, 0.0}, {0.5f, 0.5}, {1.0f, 1.0}, {0.3f, static_cast<double>(0.3f)}};
  for (const auto& [confidence, widened] : cases) {
    RecognizedText line{"Save", Rect{{1, 2}, {3, 4}}, confidence};
    OcrMatch match = OcrMatch::from(line);
    EXPECT_EQ(match.confidence, widened);
    EXPECT_EQ(match.text, "Save");
    EXPECT_EQ(match.bounds, line.bounds);
  }
}

TEST(OcrMatchesJson, WritesTextConfidenceAndBoundsInOrder) {
  OcrMatches matches{{OcrMatch{"Save", 0.5, Rect{{100, 200}, {51, 20}}}}};
  EXPECT_EQ(kiv::base::to_json_compact(Json(matches)),
            R"({"matches":[{"text":"Save","confidence":0.5,"bounds":{"origin":{"x":100.0,"y":200.0},)"
            R"("size":{"width":51.0,"height":20.0}}}]})");
  EXPECT_EQ(kiv::base::to_json_compact(Json(OcrMatches{})), R"({"matches":[]})");
}

}  // namespace
}  // namespace kiv::driver_common
