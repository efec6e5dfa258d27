#pragma once
// A wake-all notification: waiters subscribe first, then wait; a
// notification between the two is not lost.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "asio.hpp"

namespace kiv::daemon {

class Notification {
 public:
  using Ticket = std::uint64_t;
  using Deadline = std::optional<std::chrono::steady_clock::time_point>;

  // Copies share one notification; pending waits keep it alive.
  explicit Notification(asio::io_context& io);

  // Marks the present: a later wait continues at the first notification
  // after this call.
  Ticket subscribe() const;
  // Runs `continuation(true)` at the first notification after `ticket`
  // (at once, posted, when one came already), or `continuation(false)` at
  // the deadline. Always on the io_context, never inside this call.
  void wait(Ticket ticket, Deadline deadline, std::function<void(bool notified)> continuation);
  // Wakes every waiter.
  void notify_all() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace kiv::daemon
