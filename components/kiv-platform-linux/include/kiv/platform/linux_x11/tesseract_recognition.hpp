#pragma once
// Text recognition with tesseract's LSTM engine.

#include <memory>
#include <string>

#include "kiv/platform/text_recognition.hpp"

namespace kiv::platform::linux_x11 {

// Each thread keeps one engine loaded between calls, for the languages and
// custom words of its last call: loading a language model costs far more
// than reading a screen. Recognition runs on the calling thread only.
std::unique_ptr<TextRecognition> make_tesseract_recognition();

// Where the language packs are read from: $TESSDATA_PREFIX when it names a
// folder, else the folder the tesseract packages install into.
std::string tessdata_dir();

}  // namespace kiv::platform::linux_x11
