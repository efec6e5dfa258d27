#pragma once
// Lines of text recognised in an image.

#include <memory>
#include <string>
#include <vector>

#include "kiv/platform/capture.hpp"
#include "kiv/platform/error.hpp"

namespace kiv::platform {

// One reading of a line: its text and the recogniser's confidence in it, 0 to 1.
struct TextCandidate {
  std::string text;
  double confidence = 0;
  friend bool operator==(const TextCandidate&, const TextCandidate&) = default;
};

// A box as fractions of the image's width and height, 0 to 1, with the
// origin at the image's bottom-left corner: the box's top edge is y + height.
struct NormalizedBox {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const NormalizedBox&, const NormalizedBox&) = default;
};

// One recognised line: at most `kMaxTextCandidates` readings, best first.
struct TextObservation {
  std::vector<TextCandidate> candidates;
  NormalizedBox box;
  friend bool operator==(const TextObservation&, const TextObservation&) = default;
};

inline constexpr std::size_t kMaxTextCandidates = 5;

struct TextRecognitionOptions {
  // Language tags ("en-US", "zh-Hans"), in order of preference; never empty
  // when the caller wants a result.
  std::vector<std::string> languages;
  // Words the recogniser should favour.
  std::vector<std::string> custom_words;
  // When the image is an enlargement of a picture (a crop doubled for
  // recognition): that picture as it was, showing the same scene. A
  // recogniser may find the page's layout in it, where lines and columns
  // stand as they were drawn, and still reads each line from the image.
  std::shared_ptr<const RgbaImage> original = nullptr;
  friend bool operator==(const TextRecognitionOptions&, const TextRecognitionOptions&) = default;
};

class TextRecognition {
 public:
  virtual ~TextRecognition() = default;

  // The lines of `image` in reading order. A language the recogniser cannot
  // read is `unavailable`, with a message naming what is missing.
  virtual Result<std::vector<TextObservation>> recognize(const RgbaImage& image,
                                                         const TextRecognitionOptions& options) = 0;

  // For a caller about to recognise with `options` (its image aside): what
  // that takes starts loading in the background, and the recognition uses
  // it as it comes. Returns at once; a failure shows in the recognition.
  virtual void prepare(const TextRecognitionOptions& options) { (void)options; }
};

}  // namespace kiv::platform
