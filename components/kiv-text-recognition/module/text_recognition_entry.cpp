#include "kiv/text_recognition/tesseract_recognition.hpp"
#include "kiv/text_recognition/module_table.hpp"

namespace kiv::platform::linux_x11 {

namespace {

// None when there is not the memory to make it: nothing thrown leaves the module.
std::unique_ptr<TextRecognition> text_recognition() {
  try {
    return make_tesseract_recognition();
  } catch (...) {
    return nullptr;
  }
}

constexpr TextRecognitionTable kTable{kTextRecognitionVersion, text_recognition};

}  // namespace

}  // namespace kiv::platform::linux_x11

extern "C" __attribute__((visibility("default"))) const kiv::platform::linux_x11::TextRecognitionTable*
kiv_text_recognition(std::uint32_t version) {
  using namespace kiv::platform::linux_x11;
  if (version != kTextRecognitionVersion) return nullptr;
  return &kTable;
}
