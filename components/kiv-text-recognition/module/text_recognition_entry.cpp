#include "kiv/text_recognition/tesseract_recognition.hpp"
#include "kiv/text_recognition/module_table.hpp"

namespace kiv::text_recognition {

namespace {

// None when there is not the memory to make it: nothing thrown leaves the module.
std::unique_ptr<kiv::platform::TextRecognition> text_recognition() {
  try {
    return make_tesseract_recognition();
  } catch (...) {
    return nullptr;
  }
}

constexpr TextRecognitionTable kTable{kTextRecognitionVersion, text_recognition};

}  // namespace

}  // namespace kiv::text_recognition

extern "C" __attribute__((visibility("default"))) const kiv::text_recognition::TextRecognitionTable*
kiv_text_recognition(std::uint32_t version) {
  using namespace kiv::text_recognition;
  if (version != kTextRecognitionVersion) return nullptr;
  return &kTable;
}
