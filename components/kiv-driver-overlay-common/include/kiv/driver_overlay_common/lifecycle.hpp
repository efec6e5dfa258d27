#pragma once
// When a shown overlay goes away.

#include <variant>

#include "kiv/base/duration.hpp"

namespace kiv::driver_overlay_common {

// The overlay stays until it is removed explicitly.
struct ManualRemoval {
  friend bool operator==(const ManualRemoval&, const ManualRemoval&) = default;
};

// The overlay is removed once `hold` has passed after it was shown.
struct AutoRemoveAfter {
  kiv::base::Duration hold;
  friend bool operator==(const AutoRemoveAfter&, const AutoRemoveAfter&) = default;
};

using Removal = std::variant<ManualRemoval, AutoRemoveAfter>;

struct LifecycleOptions {
  Removal removal = ManualRemoval{};
  friend bool operator==(const LifecycleOptions&, const LifecycleOptions&) = default;
};

}  // namespace kiv::driver_overlay_common
