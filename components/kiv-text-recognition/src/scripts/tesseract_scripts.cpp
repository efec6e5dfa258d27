#include "scripts/tesseract_scripts.hpp"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>

#include "scripts/han_forms.hpp"
#include "readings/tesseract_noise.hpp"

namespace kiv::text_recognition {

namespace {

// Screens carry no resolution; tesseract assumes this one when told none.
constexpr int kAssumedDpi = 70;

}  // namespace

ScriptEngineSet::ScriptEngineSet(Source beside_latin, Source latin_first, Source latin_alone, std::vector<Source> han) {
  beside_latin_.source = std::move(beside_latin);
  latin_.source = std::move(latin_first);
  latin_alone_.source = std::move(latin_alone);
  for (Source& source : han) han_sources_.push_back(Asked{std::move(source)});
}

ScriptEngineSet::~ScriptEngineSet() {
  // the line pictures live only for the recognition
  if (beside_latin_.api) beside_latin_.api->Clear();
  if (latin_.api) latin_.api->Clear();
  if (latin_alone_.api) latin_alone_.api->Clear();
  for (Asked& han : han_sources_)
    if (han.api) han.api->Clear();
}

tesseract::TessBaseAPI* ScriptEngineSet::Asked::get() {
  if (!asked && source) {
    api = source();
    if (api) api->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
  }
  asked = true;
  return api;
}

ScriptEngines::ScriptEngines(std::shared_ptr<ScriptEngineSet> set) : set_(std::move(set)) {}

ScriptEngineSet* ScriptEngines::held() {
  if (!set_) return nullptr;
  if (!hold_.owns_lock()) hold_ = std::unique_lock(set_->use_);
  return set_.get();
}

void ScriptEngines::line_done() {
  if (hold_.owns_lock()) hold_.unlock();
}

tesseract::TessBaseAPI* ScriptEngines::beside_latin() {
  ScriptEngineSet* set = held();
  return set ? set->beside_latin_.get() : nullptr;
}

tesseract::TessBaseAPI* ScriptEngines::latin_first() {
  ScriptEngineSet* set = held();
  return set ? set->latin_.get() : nullptr;
}

tesseract::TessBaseAPI* ScriptEngines::latin_alone() {
  ScriptEngineSet* set = held();
  return set ? set->latin_alone_.get() : nullptr;
}

std::vector<tesseract::TessBaseAPI*> ScriptEngines::han() {
  ScriptEngineSet* set = held();
  if (!set) return {};
  auto& sources = set->han_sources_;
  // The packs not loaded yet load side by side. The loads are joined however
  // this ends (memory that runs out here throws), and nothing thrown leaves
  // a load's thread: a pack it could not load is loaded below on this one.
  std::vector<std::thread> loads;
  struct Joined {
    std::vector<std::thread>& loads;
    ~Joined() {
      for (std::thread& load : loads)
        if (load.joinable()) load.join();
    }
  } const joined{loads};
  for (std::size_t i = 1; i < sources.size(); ++i) {
    if (sources[i].asked) continue;
    try {
      loads.emplace_back([&sources, i] {
        try {
          sources[i].get();
        } catch (...) {
        }
      });
    } catch (...) {
      // no thread (or no memory for one): loaded below on this thread
    }
  }
  if (!sources.empty()) sources.front().get();
  for (std::thread& load : loads) load.join();
  std::vector<tesseract::TessBaseAPI*> engines;
  for (ScriptEngineSet::Asked& source : sources)
    if (tesseract::TessBaseAPI* api = source.get()) engines.push_back(api);
  return engines;
}

tesseract::TessBaseAPI* ScriptEngines::first_han() {
  ScriptEngineSet* set = held();
  return set && !set->han_sources_.empty() ? set->han_sources_.front().get() : nullptr;
}

bool doubtful_latin(const std::string& text, double confidence, const std::vector<InkColumns>& ink, bool crisp) {
  constexpr int kLeastLetters = 3;
  const auto letters = std::count_if(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
  return !crisp && confidence < kDoubtfulConfidence && letters >= kLeastLetters && letter_runs(ink) >= kLeastLetters;
}

std::vector<PlacedText> placed(const std::vector<ReadWord>& words) {
  std::vector<PlacedText> out;
  for (const ReadWord& w : words) out.push_back(PlacedText{w.text, w.confidence, w.left, w.right, w.from_dictionary});
  return out;
}

bool has_unread_marks(const GreyImage& picture, const std::vector<ReadWord>& words) {
  for (const ReadWord& w : words)
    if (unexplained_marks(picture, PlacedText{w.text, w.confidence, w.left, w.right}) > 0) return true;
  return false;
}

std::vector<PlacedText> read_characters(tesseract::TessBaseAPI& api) {
  std::vector<PlacedText> out;
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (!it) return out;
  const auto level = tesseract::RIL_SYMBOL;
  do {
    std::unique_ptr<char[]> raw(it->GetUTF8Text(level));
    if (!raw || !*raw.get()) continue;
    int left = 0, top = 0, right = 0, bottom = 0;
    if (!it->BoundingBox(level, &left, &top, &right, &bottom)) continue;
    out.push_back(PlacedText{raw.get(), it->Confidence(tesseract::RIL_WORD) / 100.0, left, right});
  } while (it->Next(level));
  return out;
}

std::vector<PlacedText> han_reading(const GreyImage& picture, const std::vector<tesseract::TessBaseAPI*>& engines) {
  std::vector<std::vector<PlacedText>> readings;
  for (tesseract::TessBaseAPI* api : engines) {
    api->SetImage(picture.pixels.data(), picture.width, picture.height, 1, picture.width);
    api->SetSourceResolution(kAssumedDpi);
    readings.push_back(api->Recognize(nullptr) == 0 ? read_characters(*api) : std::vector<PlacedText>{});
  }
  if (readings.empty()) return {};
  return han_form_reading(picture, ink_columns(picture), std::move(readings));
}

JoinedLine joined_line(const std::vector<PlacedText>& items) {
  JoinedLine line;
  for (const PlacedText& item : items) {
    if (!line.text.empty()) line.text += ' ';
    line.text += item.text;
    line.confidence += item.confidence;
  }
  if (!items.empty()) line.confidence /= static_cast<double>(items.size());
  line.text = without_spaces_in_unspaced_scripts(line.text);
  return line;
}

}  // namespace kiv::text_recognition
