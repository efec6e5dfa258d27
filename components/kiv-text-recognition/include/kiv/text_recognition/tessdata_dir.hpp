#pragma once
// Where tesseract's language packs are read from.

#include <string>

namespace kiv::text_recognition {

// Where the language packs are read from: $TESSDATA_PREFIX when it names a
// folder, else the folder the tesseract packages install into.
std::string tessdata_dir();

}  // namespace kiv::text_recognition
