#pragma once
// The reported form of a capture, shared by the display, screen and window
// capture commands. The records borrow the driver records they describe.

#include <cstdint>

#include "kiv/base/json.hpp"
#include "kiv/driver_common/capture.hpp"
#include "kiv/driver_common/display.hpp"

namespace kiv::cli_invoke::commands {

struct PixelDimensions {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// bounds, pixel_dimensions, scale_factor, backend, fallback_reason (null
// when absent).
struct CaptureResult {
  const kiv::driver_common::Capture& capture;

  PixelDimensions pixel_dimensions() const { return {capture.image.width, capture.image.height}; }
};

struct DisplayCaptureResult {
  const kiv::driver_common::Display& display;
  CaptureResult capture;
};

void to_json(kiv::base::Json& out, const PixelDimensions& dimensions);
void to_json(kiv::base::Json& out, const CaptureResult& result);
// {"display":{…},"capture":{…}}
void to_json(kiv::base::Json& out, const DisplayCaptureResult& result);

}  // namespace kiv::cli_invoke::commands
