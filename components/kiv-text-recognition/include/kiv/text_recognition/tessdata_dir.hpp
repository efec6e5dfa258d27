#pragma once
// Where tesseract's language packs are read from.

#include <string>

namespace kiv::platform::linux_x11 {

// Where the language packs are read from: $TESSDATA_PREFIX when it names a
// folder, else the folder the tesseract packages install into.
std::string tessdata_dir();

}  // namespace kiv::platform::linux_x11
