#pragma once
// A first-in, first-out asynchronous mutex: waiters never block a thread;
// each gets the lock, in the order it asked, as a guard handed to its
// continuation. Safe on an io_context run by several threads. Asio types
// never appear here.

#include <functional>
#include <memory>

namespace boost::asio {
class io_context;
}  // namespace boost::asio

namespace kiv::http {

class AsyncMutex {
 public:
  struct State;

  // Holds the lock; destroying it (or release()) hands the lock to the next
  // waiter. Move-only; may be destroyed on any thread.
  class Guard {
   public:
    Guard() = default;
    Guard(Guard&& other) noexcept = default;
    Guard& operator=(Guard&& other) noexcept;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { release(); }

    bool owns_lock() const { return state_ != nullptr; }
    void release();

   private:
    friend class AsyncMutex;
    explicit Guard(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  // Copies share one lock; the lock lives as long as a copy, a guard or a
  // waiter needs it.
  explicit AsyncMutex(boost::asio::io_context& io);

  // Queues `continuation`; it runs on the io_context (never inside this
  // call) with the guard once every earlier waiter has released the lock.
  // A continuation that is destroyed unrun (the io_context stopped) hands
  // the lock on as well.
  void lock(std::function<void(Guard)> continuation) const;

  // Whether the lock is held or promised to a waiter now (for tests and
  // checks; the answer may be stale at once).
  bool locked() const;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace kiv::http
