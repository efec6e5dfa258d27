#pragma once
// Observed top-level windows.

#include <cstdint>
#include <optional>
#include <string>

#include "kiv/base/json.hpp"
#include "kiv/driver_common/geometry.hpp"

namespace kiv::driver_common {

// The stable handle of one top-level window (the platform window number in
// decimal).
struct WindowRef {
  std::string id;
  friend bool operator==(const WindowRef&, const WindowRef&) = default;
};

// One window as the driver saw it at listing time. Only `reference` and
// `process_id` identify it; everything else is observation, re-read before
// input is delivered.
struct Window {
  WindowRef reference;
  std::optional<std::string> title;
  std::optional<std::string> app_name;
  std::optional<std::string> app_bundle_id;
  std::optional<std::uint32_t> process_id;
  Rect frame;  // in `coordinate_space`
  CoordinateSpace coordinate_space;
  bool is_main = false;
  bool is_visible = false;
  friend bool operator==(const Window&, const Window&) = default;
};

// {"id":…}
void to_json(kiv::base::Json& out, const WindowRef& reference);
// Every field in declaration order; absent values as null.
void to_json(kiv::base::Json& out, const Window& window);

}  // namespace kiv::driver_common
