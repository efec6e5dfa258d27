#include "kiv/scan/frame.hpp"

namespace kiv::scan {

std::string InvalidFrame::to_string() const {
  if (kind == Kind::SchemaVersionMismatch) {
    return "schema_version mismatch: expected " + std::string(kScanFrameSchemaVersion) + ", found " + found;
  }
  return "invalid bounds for " + found;
}

namespace {

bool has_area(const ScanBounds& bounds) { return bounds.width > 0 && bounds.height > 0; }

}  // namespace

kiv::base::Status<InvalidFrame> ScanFrame::validate() const {
  if (schema_version != kScanFrameSchemaVersion) {
    return kiv::base::err(InvalidFrame{InvalidFrame::Kind::SchemaVersionMismatch, schema_version});
  }
  if (!has_area(window_bounds)) return kiv::base::err(InvalidFrame{InvalidFrame::Kind::InvalidBounds, "window_bounds"});
  if (viewport_bounds && !has_area(*viewport_bounds)) {
    return kiv::base::err(InvalidFrame{InvalidFrame::Kind::InvalidBounds, "viewport_bounds"});
  }
  return kiv::base::Ok{};
}

void to_json(kiv::base::Json& out, const ScanBounds& bounds) {
  out = kiv::base::Json::object();
  out["x"] = bounds.x;
  out["y"] = bounds.y;
  out["width"] = bounds.width;
  out["height"] = bounds.height;
}

void to_json(kiv::base::Json& out, const ScanImageDimensions& dimensions) {
  out = kiv::base::Json::object();
  out["width"] = dimensions.width;
  out["height"] = dimensions.height;
}

void to_json(kiv::base::Json& out, const ScanFrame& frame) {
  out = kiv::base::Json::object();
  out["schema_version"] = frame.schema_version;
  out["frame_id"] = frame.frame_id;
  out["sequence_index"] = frame.sequence_index;
  out["captured_at_millis"] = frame.captured_at_millis;
  out["window_bounds"] = frame.window_bounds;
  if (frame.viewport_bounds) out["viewport_bounds"] = *frame.viewport_bounds;
  out["image_dimensions"] = frame.image_dimensions;
}

}  // namespace kiv::scan
