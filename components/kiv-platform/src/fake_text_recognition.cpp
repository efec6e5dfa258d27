#include "kiv/platform/fake_text_recognition.hpp"

namespace kiv::platform {

void FakeTextRecognition::answer(std::vector<TextObservation> observations) {
  observations_ = std::move(observations);
  failure_.reset();
}

void FakeTextRecognition::fail(Error error) { failure_ = std::move(error); }

Result<std::vector<TextObservation>> FakeTextRecognition::recognize(const RgbaImage& image,
                                                                    const TextRecognitionOptions& options) {
  calls_.push_back(TextRecognitionCall{image, options});
  if (failure_) return kiv::base::err(*failure_);
  return observations_;
}

}  // namespace kiv::platform
