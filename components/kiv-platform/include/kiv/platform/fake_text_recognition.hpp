#pragma once
// A scripted text recogniser for tests: it answers what the test set and
// keeps every image and option set it was given. Not thread-safe.

#include <optional>
#include <vector>

#include "kiv/platform/text_recognition.hpp"

namespace kiv::platform {

struct TextRecognitionCall {
  RgbaImage image;
  TextRecognitionOptions options;
};

class FakeTextRecognition final : public TextRecognition {
 public:
  // What every later recognition answers.
  void answer(std::vector<TextObservation> observations);
  // Every later recognition fails with `error` until `answer` is called again.
  void fail(Error error);

  const std::vector<TextRecognitionCall>& calls() const { return calls_; }

  Result<std::vector<TextObservation>> recognize(const RgbaImage& image,
                                                 const TextRecognitionOptions& options) override;

 private:
  std::vector<TextObservation> observations_;
  std::optional<Error> failure_;
  std::vector<TextRecognitionCall> calls_;
};

}  // namespace kiv::platform
