#pragma once
// A listing of client windows taken while the top-level windows hold still.
// While a window manager starts or restarts it adopts the windows one by
// one: each is reparented into a new frame that is mapped a moment later,
// and in between the window is not viewable. A listing taken then, or while
// windows move between parents, would leave windows out. So: list, and when
// the top-level windows changed meanwhile or a window waits for its frame,
// wait until they hold still and list again, within a bounded time. A
// picture that stays the same while nothing moves is taken as it is.

#include <chrono>

#include "structure_watch.hpp"
#include "window_list.hpp"
#include "x_connection.hpp"

namespace kiv::platform::linux_x11 {

struct SettleLimits {
  std::chrono::milliseconds total{4000};      // all waiting of one listing
  std::chrono::milliseconds after_move{30};   // still time after a change during the listing
  std::chrono::milliseconds managed{100};     // a managed window waiting for its frame
  std::chrono::milliseconds unmanaged{1000};  // a window not yet in the manager's list
};

// `adoption_of` looks for windows waiting for their frames (the default
// is the one to use).
template <typename F, typename A = Adoption (*)(XConnection&)>
auto settled_listing(XConnection& x, F&& list_once, SettleLimits limits = {}, A adoption_of = adoption_in_progress)
    -> decltype(list_once()) {
  StructureWatch watch(x);
  const auto deadline = StructureWatch::Clock::now() + limits.total;
  for (;;) {
    auto listing = list_once();
    bool moved = watch.moved();
    const Adoption adoption = moved ? Adoption::none : adoption_of(x);
    // A frame mapped after the listing and before the look for waiting
    // windows is not seen waiting; its event came before the look's answers.
    if (!moved) moved = watch.moved();
    if (!moved && adoption == Adoption::none) return listing;
    if (!x.alive() || StructureWatch::Clock::now() >= deadline) return listing;
    const auto still = moved                                ? limits.after_move
                       : adoption == Adoption::unmanaged ? limits.unmanaged
                                                         : limits.managed;
    if (!watch.wait_still(still, deadline) && !moved) return listing;
  }
}

}  // namespace kiv::platform::linux_x11
