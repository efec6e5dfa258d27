#include "kiv/cli_invoke/commands/capture_result.hpp"

#include "kiv/driver_common/json_forms.hpp"

namespace kiv::cli_invoke::commands {

using kiv::base::Json;

void to_json(Json& out, const PixelDimensions& dimensions) {
  out = Json::object();
  out["width"] = dimensions.width;
  out["height"] = dimensions.height;
}

void to_json(Json& out, const CaptureResult& result) {
  const kiv::driver_common::Capture& capture = result.capture;
  out = Json::object();
  out["bounds"] = capture.bounds;
  out["pixel_dimensions"] = result.pixel_dimensions();
  out["scale_factor"] = capture.scale_factor;
  out["backend"] = capture.backend;
  out["fallback_reason"] = kiv::driver_common::optional_json(capture.fallback_reason);
}

void to_json(Json& out, const DisplayCaptureResult& result) {
  out = Json::object();
  out["display"] = result.display;
  out["capture"] = result.capture;
}

}  // namespace kiv::cli_invoke::commands
