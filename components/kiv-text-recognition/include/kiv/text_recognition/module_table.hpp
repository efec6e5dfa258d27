#pragma once
// What the text-recognition module hands out: the recognition on tesseract,
// kept apart from the other desktop services so that a text read maps
// tesseract alone, not GLib, polkit, pango and cairo. Only abstract services,
// standard values and `Result`s cross between the module and the program.

#include <cstdint>
#include <memory>

#include "kiv/platform/error.hpp"
#include "kiv/platform/text_recognition.hpp"

namespace kiv::text_recognition {

// Changes whenever the table or anything it passes changes shape.
inline constexpr std::uint32_t kTextRecognitionVersion = 1;

struct TextRecognitionTable {
  std::uint32_t version = kTextRecognitionVersion;
  std::unique_ptr<kiv::platform::TextRecognition> (*make_text_recognition)() = nullptr;
};

inline constexpr const char* kTextRecognitionEntry = "kiv_text_recognition";
using TextRecognitionEntry = const TextRecognitionTable* (*)(std::uint32_t version);
using TextRecognitionSource = kiv::platform::Result<const TextRecognitionTable*> (*)();

}  // namespace kiv::text_recognition
