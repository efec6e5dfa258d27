#include "native/ocr_pipeline.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "kiv/driver_macos/native/platform_access.hpp"
#include "kiv/platform/module_loader.hpp"
#include "native/helpers.hpp"
#include "native/image_scaling.hpp"
#include "native/ocr_geometry.hpp"
#include "native/ocr_matching.hpp"
#include "native/window_common.hpp"

namespace kiv::driver_macos::native {

namespace {

namespace platform = kiv::platform;

constexpr double kCropScale = 2.0;

struct RecognizedImage {
  NativeImage image;
  std::int64_t offset_x = 0;
  std::int64_t offset_y = 0;
  double scale = 1.0;
  // The crop before it was enlarged, when it was.
  std::shared_ptr<const platform::RgbaImage> original = nullptr;
};

template <typename Request>
kiv::base::Result<RecognizedImage, OcrFailure> cropAndScale(NativeImage source, const Request& request) {
  if (!request.crop_enabled) return RecognizedImage{std::move(source), 0, 0, 1.0};
  const NativeRect rect = nativeIntegralRect(
      NativeRect{static_cast<double>(request.crop_x), static_cast<double>(request.crop_y),
                 static_cast<double>(request.crop_width), static_cast<double>(request.crop_height)});
  if (!(rect.width > 0) || !(rect.height > 0)) {
    return kiv::base::err(OcrFailure{"invalid OCR crop rect " + nativeRectText(rect),
                                     "pass a positive crop region inside the image bounds"});
  }
  auto cropped = nativeCropImage(std::move(source), rect);
  if (!cropped) {
    return kiv::base::err(
        OcrFailure{"could not crop OCR image to " + nativeRectText(rect), "pass a crop region inside the image bounds"});
  }
  RecognizedImage recognized{std::move(*cropped), nativeRound(rect.x), nativeRound(rect.y), 1.0};
  if (auto enlarged = upscale(recognized.image, kCropScale)) {
    NativeImage crop = std::exchange(recognized.image, std::move(*enlarged));
    recognized.scale = kCropScale;
    recognized.original =
        std::make_shared<const platform::RgbaImage>(platform::RgbaImage{crop.width, crop.height, std::move(crop.rgba)});
  }
  return recognized;
}

OcrFailure recognitionFailed(const std::string& description) {
  return OcrFailure{"vision OCR failed: " + description, "verify Screen Recording/capture output and retry"};
}

// A text-recognition module that could not be loaded is no matter of Screen
// Recording: the loader's own remedy goes with the paths it names.
OcrFailure recognitionFailed(const platform::Error& error) {
  if (!platform::is_module_load_failure(error)) return recognitionFailed(error.message);
  return OcrFailure{"vision OCR failed: " + error.message, error.recovery_hint};
}

template <typename Request>
kiv::base::Result<OcrOutcome, OcrFailure> recognize(NativeImage source, const Request& request) {
  auto prepared = cropAndScale(std::move(source), request);
  if (!prepared) return kiv::base::err(prepared.error());
  RecognizedImage& recognized = *prepared;

  const OcrQuery query = makeOcrQuery(request.query, request.exact, request.case_sensitive);
  const platform::TextRecognitionOptions options{ocrRecognitionLanguages(request.recognition_languages),
                                                 ocrCustomWords(query.raw, request.custom_words),
                                                 std::move(recognized.original)};
  auto desktop = current_platform();
  if (!desktop) return kiv::base::err(recognitionFailed(std::string(kNoPlatformMessage)));
  const std::int64_t width = recognized.image.width;
  const std::int64_t height = recognized.image.height;
  auto observations = desktop->text_recognition().recognize(
      platform::RgbaImage{width, height, std::move(recognized.image.rgba)}, options);
  if (!observations) return kiv::base::err(recognitionFailed(observations.error()));

  OcrOutcome outcome{query.normalized, recognized.offset_x, recognized.offset_y, recognized.scale, {}};
  const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(request.max_observations, 1));
  const std::size_t walked = std::min(limit, observations->size());
  for (std::size_t i = 0; i < walked; ++i) {
    const platform::TextObservation& observation = (*observations)[i];
    const std::size_t candidates = std::min(observation.candidates.size(), platform::kMaxTextCandidates);
    for (std::size_t c = 0; c < candidates; ++c) {
      std::string text = nativeSanitize(observation.candidates[c].text);
      if (text.empty() || !matches(text, query)) continue;
      const OcrPixelBox box = ocrSourceBox(ocrLocalBox(observation.box, width, height), recognized.scale,
                                           recognized.offset_x, recognized.offset_y);
      outcome.entries.push_back(
          OcrEntry{std::move(text), observation.candidates[c].confidence, box.x, box.y, box.width, box.height});
      break;
    }
  }
  return outcome;
}

}  // namespace

void prepare_text_recognition() {
  if (auto desktop = current_platform()) {
    desktop->text_recognition().prepare(platform::TextRecognitionOptions{ocrRecognitionLanguages({}), {}, nullptr});
  }
}

kiv::base::Result<OcrOutcome, OcrFailure> recognizeOcrImage(NativeImage source, const NativeOcrTextRequest& request) {
  return recognize(std::move(source), request);
}

kiv::base::Result<OcrOutcome, OcrFailure> recognizeOcrImage(NativeImage source, const NativeOcrRgbaRequest& request) {
  return recognize(std::move(source), request);
}

}  // namespace kiv::driver_macos::native
