#pragma once
// An overlay (an ordered list of layers drawn in list order) and the
// options of one show.

#include <utility>
#include <vector>

#include "kiv/base/duration.hpp"
#include "kiv/driver_overlay_common/components.hpp"
#include "kiv/driver_overlay_common/layers.hpp"
#include "kiv/driver_overlay_common/lifecycle.hpp"

namespace kiv::driver_overlay_common {

struct Overlay {
  std::vector<Layer> layers;

  // Appends every layer that `component` expands into, in its order.
  template <typename Component>
  Overlay with_layer(Component component) && {
    for (Layer& layer : into_overlay_layers(std::move(component))) layers.push_back(std::move(layer));
    return std::move(*this);
  }
  friend bool operator==(const Overlay&, const Overlay&) = default;
};

enum class Easing { EaseInOutExpo };

struct MotionOptions {
  kiv::base::Duration duration;
  Easing easing = Easing::EaseInOutExpo;
  friend bool operator==(const MotionOptions&, const MotionOptions&) = default;
};

struct ShowOptions {
  MotionOptions motion;
  LifecycleOptions lifecycle;
  friend bool operator==(const ShowOptions&, const ShowOptions&) = default;
};

}  // namespace kiv::driver_overlay_common
