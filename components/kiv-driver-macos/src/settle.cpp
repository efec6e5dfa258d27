#include "settle.hpp"

#include <algorithm>
#include <thread>

namespace kiv::driver_macos {

void sleep_settle(kiv::base::Duration settle) {
  const kiv::base::Duration capped = std::min(settle, kMaxSettle);
  if (!capped.is_zero()) std::this_thread::sleep_for(capped.to_chrono());
}

}  // namespace kiv::driver_macos
