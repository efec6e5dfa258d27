#pragma once
// JSON pieces shared by the driver records: durations and optional values.

#include <optional>

#include "kiv/base/duration.hpp"
#include "kiv/base/json.hpp"

namespace kiv::driver_common {

// {"secs":…,"nanos":…}
kiv::base::Json duration_json(kiv::base::Duration duration);

// The value's JSON, or null when absent.
template <typename T>
kiv::base::Json optional_json(const std::optional<T>& value) {
  return value ? kiv::base::Json(*value) : kiv::base::Json(nullptr);
}

}  // namespace kiv::driver_common
