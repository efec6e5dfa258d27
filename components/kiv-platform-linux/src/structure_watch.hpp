#pragma once
// Notices top-level windows (the root's children) being mapped, unmapped,
// reparented or destroyed, on one connection, for as long as it lives.

#include "x11.hpp"

#include <chrono>

#include "x_connection.hpp"

namespace kiv::platform::linux_x11 {

class StructureWatch {
 public:
  using Clock = std::chrono::steady_clock;

  // Adds SubstructureNotify to this connection's mask on the root window.
  explicit StructureWatch(XConnection& x);
  // Puts the mask back and drops the events the watch asked for.
  ~StructureWatch();
  StructureWatch(const StructureWatch&) = delete;
  StructureWatch& operator=(const StructureWatch&) = delete;

  // True when a top-level window changed since the last call. Moves,
  // restacking and windows created unmapped do not count.
  bool moved();
  // Waits until nothing moved for `still` (or `deadline`, or the connection
  // is lost); true when something moved meanwhile.
  bool wait_still(std::chrono::milliseconds still, Clock::time_point deadline);

 private:
  XConnection& x_;
  long previous_mask_ = 0;
  bool watching_ = false;
};

}  // namespace kiv::platform::linux_x11
