#pragma once
// Text recognition with tesseract's LSTM engine.

#include <cstddef>
#include <memory>

#include "kiv/platform/text_recognition.hpp"

namespace kiv::text_recognition {

// Engines stay loaded between calls, for the languages and custom words
// they were loaded with: loading a language model costs far more than
// reading a screen. Of the engines nobody uses, the one used last stays;
// the others are freed after a minute unused. Each call finds the page
// layout on an engine of its own (a free one, else one it loads); its text
// lines are read on it and on helper threads' engines, up to `engines`
// engines in all (by default one for each core this process may use, at
// most four). Free helpers join as the call starts; new ones are started
// for a page of several lines; helpers end after a minute unused. A call
// never waits for a helper or an engine that is busy elsewhere. The results
// are the same whichever engines read the lines.
std::unique_ptr<kiv::platform::TextRecognition> make_tesseract_recognition();
std::unique_ptr<kiv::platform::TextRecognition> make_tesseract_recognition(std::size_t engines);

}  // namespace kiv::text_recognition
