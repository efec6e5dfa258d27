#include "commands/capture_steps.hpp"

#include "kiv/cli_invoke/artifact.hpp"
#include "kiv/driver_overlay_common/components.hpp"

namespace kiv::cli_invoke::commands {

namespace overlay = kiv::driver_overlay_common;

namespace {

kiv::base::Result<std::optional<kiv::tracing::ArtifactMetadata>, std::string> as_capture_failure(
    kiv::base::Result<std::optional<kiv::tracing::ArtifactMetadata>, std::string> stored) {
  if (!stored) return kiv::base::err("the capture image could not be stored: " + std::move(stored).error());
  return stored;
}

}  // namespace

kiv::base::Result<std::optional<kiv::tracing::ArtifactMetadata>, std::string> record_capture_png(
    std::string_view purpose, const kiv::driver_common::Capture& capture) {
  const kiv::driver_common::RgbaImage& image = capture.image;
  return as_capture_failure(
      artifact::store_png(purpose, artifact::RgbaImageView{image.width, image.height, image.pixels}));
}

kiv::base::Result<std::optional<kiv::tracing::ArtifactMetadata>, std::string> record_capture_encoded_png(
    std::string_view purpose, std::vector<std::uint8_t> png) {
  return as_capture_failure(artifact::store_encoded_png(purpose, std::move(png)));
}

kiv::base::Result<OverlayStatus, std::string> show_capture_frame(const InvokeCommandInput& input,
                                                                 const kiv::driver_common::Rect& rect,
                                                                 std::string label,
                                                                 const kiv::driver_overlay::OverlayShow& show) {
  overlay::CaptureFrame frame = overlay::CaptureFrame::around(
      overlay::Rect{rect.origin.x, rect.origin.y, rect.size.width, rect.size.height});
  frame.label = std::move(label);
  return show_overlay(input, overlay::Overlay{}.with_layer(std::move(frame)),
                      kiv::driver_overlay::presentation_options(kiv::driver_overlay::kCaptureOverlayHold), show);
}

}  // namespace kiv::cli_invoke::commands
