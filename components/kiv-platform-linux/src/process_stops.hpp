#pragma once
// The process's stops as the platform's own names (measured in kiv-base).

#include "kiv/base/process_stops.hpp"

namespace kiv::platform::linux_x11 {

using kiv::base::continuations;
using kiv::base::time_stopped;
using kiv::base::watch_stops;

}  // namespace kiv::platform::linux_x11
