// tesseract builds a table of ambiguous character pairs (its "universal
// ambiguities", a text compiled into the library) for each language pack
// an engine loads. Only the legacy classifier reads it; the LSTM engines
// here never do. Parsing it is four fifths of loading English and over
// half of loading a Chinese pack: 400 million instructions a pack, paid
// once per pack and engine on every cold call.
//
// The library calls the loader through its procedure linkage table, so a
// definition in this module (ahead of the library in the module's lookup
// scope) or in a program linking the services statically takes its place,
// and the table stays empty. Should a later library bind the call
// directly, its own loader runs again: slower, never wrong.

#include "tesseract_legacy_ambiguities.hpp"

#include <atomic>

namespace tesseract {

class UNICHARSET;

class UnicharAmbigs {
 public:
  void LoadUniversal(const UNICHARSET& encoder_set, UNICHARSET* unicharset);
};

__attribute__((visibility("default"))) void UnicharAmbigs::LoadUniversal(const UNICHARSET&, UNICHARSET*) {
  kiv::text_recognition::note_universal_ambiguities_skipped();
}

}  // namespace tesseract

namespace kiv::text_recognition {

namespace {
std::atomic<long> skipped{0};
}

void note_universal_ambiguities_skipped() { skipped.fetch_add(1, std::memory_order_relaxed); }

long universal_ambiguities_skipped() { return skipped.load(std::memory_order_relaxed); }

}  // namespace kiv::text_recognition
