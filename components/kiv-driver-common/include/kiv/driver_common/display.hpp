#pragma once
// Displays of the desktop.

#include <optional>
#include <string>
#include <vector>

#include "kiv/base/json.hpp"
#include "kiv/driver_common/geometry.hpp"

namespace kiv::driver_common {

struct Display {
  std::string id;
  std::optional<std::string> name;
  Rect frame;  // the display's area in the global desktop, logical points
  CoordinateSpace coordinate_space;
  double scale_factor = 1.0;  // pixels per logical point
  bool is_primary = false;
  std::optional<bool> is_builtin;  // absent when unknown
  friend bool operator==(const Display&, const Display&) = default;
};

// The displays in enumeration order.
struct ObservedDisplays {
  std::vector<Display> displays;
  friend bool operator==(const ObservedDisplays&, const ObservedDisplays&) = default;
};

// Every field in declaration order; absent values as null.
void to_json(kiv::base::Json& out, const Display& display);
// {"displays":[…]}
void to_json(kiv::base::Json& out, const ObservedDisplays& displays);

}  // namespace kiv::driver_common
