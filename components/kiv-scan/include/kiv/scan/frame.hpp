#pragma once
// The scan frame: one observed state of a window, with the window's bounds,
// an optional viewport, the image's size and the frame's place in a
// sequence.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kiv/base/json.hpp"
#include "kiv/base/result.hpp"

namespace kiv::scan {

inline constexpr std::string_view kScanFrameSchemaVersion = "scan-frame-v0";

struct ScanBounds {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  friend bool operator==(const ScanBounds&, const ScanBounds&) = default;
};

struct ScanImageDimensions {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const ScanImageDimensions&, const ScanImageDimensions&) = default;
};

// Why a frame is not valid.
struct InvalidFrame {
  enum class Kind { SchemaVersionMismatch, InvalidBounds };
  Kind kind;
  std::string found;  // the schema version, or "window_bounds" / "viewport_bounds"

  // "schema_version mismatch: expected scan-frame-v0, found {}" or
  // "invalid bounds for {}".
  std::string to_string() const;
};

struct ScanFrame {
  std::string schema_version{kScanFrameSchemaVersion};
  std::string frame_id;
  std::uint32_t sequence_index = 0;
  std::uint64_t captured_at_millis = 0;
  ScanBounds window_bounds;
  std::optional<ScanBounds> viewport_bounds;
  ScanImageDimensions image_dimensions;

  // The schema version, then the window's size, then the viewport's.
  kiv::base::Status<InvalidFrame> validate() const;
  friend bool operator==(const ScanFrame&, const ScanFrame&) = default;
};

// JSON forms with members in declared order; an absent viewport is left
// out, never null.
void to_json(kiv::base::Json& out, const ScanBounds& bounds);
void to_json(kiv::base::Json& out, const ScanImageDimensions& dimensions);
void to_json(kiv::base::Json& out, const ScanFrame& frame);

}  // namespace kiv::scan
