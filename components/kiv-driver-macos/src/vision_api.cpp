#include "kiv/driver_macos/vision_api.hpp"

#include <utility>

#include "kiv/driver_macos/native_call.hpp"

namespace kiv::driver_macos {

using kiv::driver_common::Capture;
using kiv::driver_common::OcrMatch;
using kiv::driver_common::OcrMatches;
using kiv::driver_common::RecognizedText;
using kiv::driver_common::Rect;
using kiv::driver_common::TextRecognition;
using kiv::driver_common::TextRecognitionOptions;

namespace {

constexpr std::uint32_t kMaxObservations = 256;

// Image pixels per logical point along one axis; 1 without a logical extent.
double pixels_per_point(std::uint32_t pixels, double points) {
  return points > 0 ? static_cast<double>(pixels) / points : 1.0;
}

}  // namespace

VisionApi::VisionApi() : VisionApi(native::ocr::bridge_ocr_text_finder()) {}

VisionApi::VisionApi(native::ocr::OcrTextFinder finder) : finder_(std::move(finder)) {}

Rect VisionApi::whole_image() { return Rect{{0, 0}, {1, 1}}; }

VisionResult<TextRecognition> VisionApi::recognize_text_in_capture_with_options(const Capture& capture,
                                                                                const Rect& region,
                                                                                TextRecognitionOptions options) const {
  const kiv::driver_common::RgbaImage& image = capture.image;
  const native::ocr::PixelCrop crop{native::ocr::crop_pixels(region.origin.x, image.width),
                                    native::ocr::crop_pixels(region.origin.y, image.height),
                                    native::ocr::crop_pixels(region.size.width, image.width),
                                    native::ocr::crop_pixels(region.size.height, image.height)};
  auto found = native::ocr::find_text_in_rgba(image.pixels, image.width, image.height, std::string{}, false, false,
                                              kMaxObservations, std::move(options.custom_words),
                                              std::move(options.recognition_languages), crop, finder_);
  if (!found) return kiv::base::err(session::backend(std::move(found).error()));

  const Rect& bounds = capture.bounds;
  const double sx = pixels_per_point(image.width, bounds.size.width);
  const double sy = pixels_per_point(image.height, bounds.size.height);
  TextRecognition recognition;
  recognition.regions.reserve(found->matches.size());
  for (types::OcrTextMatch& row : found->matches) {
    if (!recognition.regions.empty()) recognition.text += '\n';
    recognition.text += row.text;
    Rect box{{bounds.origin.x + static_cast<double>(row.x) / sx, bounds.origin.y + static_cast<double>(row.y) / sy},
             {static_cast<double>(row.width) / sx, static_cast<double>(row.height) / sy}};
    recognition.regions.push_back(RecognizedText{std::move(row.text), box, static_cast<float>(row.confidence)});
  }
  return recognition;
}

VisionResult<OcrMatches> VisionApi::find_text_in_capture_with_options(const Capture& capture, std::string_view query,
                                                                      const Rect& region,
                                                                      TextRecognitionOptions options) const {
  auto recognition = recognize_text_in_capture_with_options(capture, region, std::move(options));
  if (!recognition) return kiv::base::err(std::move(recognition).error());
  OcrMatches matches;
  for (const RecognizedText* line : recognition->find_contains(query)) matches.matches.push_back(OcrMatch::from(*line));
  return matches;
}

VisionResult<OcrMatches> VisionApi::find_text_in_capture(const Capture& capture, std::string_view query,
                                                         const Rect& region) const {
  return find_text_in_capture_with_options(capture, query, region, TextRecognitionOptions{});
}

}  // namespace kiv::driver_macos
