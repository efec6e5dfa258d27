#pragma once
// A line read again in other scripts where its ink asks for it: with the
// Latin script's pack leading where marks over letters went unread, with
// each Chinese pack where its ink holds Chinese characters.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "ground/screen_grey.hpp"
#include "scripts/script_decision.hpp"
#include "readings/tesseract_second_reading.hpp"

namespace tesseract {
class TessBaseAPI;
}

namespace kiv::text_recognition {

// The engines of one recognition besides its readers' own, shared by its
// readers: each asked for once, on the first line that needs it (an engine
// source may give none), so that the call opens each pack once however
// many readers it has.
class ScriptEngineSet {
 public:
  using Source = std::function<tesseract::TessBaseAPI*()>;
  ScriptEngineSet(Source beside_latin, Source latin_first, Source latin_alone, std::vector<Source> han);
  ~ScriptEngineSet();
  ScriptEngineSet(const ScriptEngineSet&) = delete;
  ScriptEngineSet& operator=(const ScriptEngineSet&) = delete;

 private:
  friend class ScriptEngines;
  struct Asked {
    Source source;
    tesseract::TessBaseAPI* api = nullptr;
    bool asked = false;
    tesseract::TessBaseAPI* get();
  };
  std::mutex use_;  // held by the reader using them, for a line
  Asked beside_latin_;
  Asked latin_;
  Asked latin_alone_;
  std::vector<Asked> han_sources_;
};

// One reader's hold on the engines of a ScriptEngineSet: the first of them
// it asks for in a line holds them all until the line is done, so that a
// second reader waits for them instead of loading engines of its own.
class ScriptEngines {
 public:
  ScriptEngines() = default;
  explicit ScriptEngines(std::shared_ptr<ScriptEngineSet> set);
  ScriptEngines(const ScriptEngines&) = delete;
  ScriptEngines& operator=(const ScriptEngines&) = delete;

  // The packs of the reader's own engine with the Latin script's pack
  // beside English, for lines its own engine reads with a word unsure or
  // accented: their words English reads unsure are read again in it.
  tesseract::TessBaseAPI* beside_latin();
  // The engine led by the Latin script's pack, for lines with unsure or
  // accented words.
  tesseract::TessBaseAPI* latin_first();
  // The Latin script's pack alone, for lines whose ink holds marks over
  // letters that no reading accounted for: beside English, English's word
  // list keeps "Senor" where the ink says "Señor".
  tesseract::TessBaseAPI* latin_alone();
  // One engine for each Chinese pack (simplified, traditional), in the
  // order of the languages asked for, loaded side by side on first use;
  // empty when none was asked for. The sources may be called on other
  // threads.
  std::vector<tesseract::TessBaseAPI*> han();
  bool reads_han() const { return set_ && !set_->han_sources_.empty(); }
  // The first Chinese pack's engine alone; none when none was asked for.
  tesseract::TessBaseAPI* first_han();
  // The reader is done with its line: another may use the engines.
  void line_done();

 private:
  // The set, held by this reader; none without a set.
  ScriptEngineSet* held();

  std::shared_ptr<ScriptEngineSet> set_;
  std::unique_lock<std::mutex> hold_;
};

// A doubtful reading (under kDoubtfulConfidence) of a few Latin letters
// at least over `ink`, the runs of its line's ink columns, a few of which at
// least are shaped like letters (see letter_runs): small grey text
// ("Ctrl+x" at 0.54), which the first Chinese pack's engine reads better
// ("Ctrl+X" at 0.82) in Latin letters. Ink without them holds no Latin
// letters: a title bar's buttons, a square frame and a bar each ("Wess)",
// "Blox", "-IBIE" at 0.00 to 0.14), or an icon, which that engine reads no
// better, so its pack is not loaded for them. Nor is it for `crisp` ink, a
// bitmap font's (a terminal's "src/a.c:1:int main(void)" at 0.52), which
// that engine reads worse ("srcyasc:1:int mainfvoid)").
bool doubtful_latin(const std::string& text, double confidence, const std::vector<InkColumns>& ink, bool crisp);

// The words of a reading with their places.
std::vector<PlacedText> placed(const std::vector<ReadWord>& words);

// Whether the ink of a reading's words holds marks over or under letters
// that its letters do not account for (see unexplained_marks).
bool has_unread_marks(const GreyImage& picture, const std::vector<ReadWord>& words);

// The characters `api` read on its last picture, each with its word's
// confidence and its place.
std::vector<PlacedText> read_characters(tesseract::TessBaseAPI& api);

// The Chinese engines' readings of `picture` (see read_characters), as
// han_form_reading makes them one.
std::vector<PlacedText> han_reading(const GreyImage& picture, const std::vector<tesseract::TessBaseAPI*>& engines);

// Text and confidence of `items` as one line: words joined by spaces, none
// between Chinese characters; the confidence their mean.
struct JoinedLine {
  std::string text;
  double confidence = 0;
};
JoinedLine joined_line(const std::vector<PlacedText>& items);

}  // namespace kiv::text_recognition
