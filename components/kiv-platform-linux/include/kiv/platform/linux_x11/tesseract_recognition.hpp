#pragma once
// Text recognition with tesseract's LSTM engine.

#include <cstddef>
#include <memory>
#include <string>

#include "kiv/platform/text_recognition.hpp"

namespace kiv::platform::linux_x11 {

// Each calling thread keeps one engine loaded between calls, for the
// languages and custom words of its last call: loading a language model
// costs far more than reading a screen. The page layout is found on it;
// its text lines are then read on it and, when the page has more than one,
// on helper threads with engines of their own, up to `engines` engines in
// all (by default one for each core this process may use, at most four).
// Helpers are started on first need and end after a minute unused; a call
// never waits for a helper that is busy elsewhere. The results are the
// same whichever engines read the lines.
std::unique_ptr<TextRecognition> make_tesseract_recognition();
std::unique_ptr<TextRecognition> make_tesseract_recognition(std::size_t engines);

// Where the language packs are read from: $TESSDATA_PREFIX when it names a
// folder, else the folder the tesseract packages install into.
std::string tessdata_dir();

}  // namespace kiv::platform::linux_x11
