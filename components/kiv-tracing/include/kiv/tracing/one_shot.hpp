#pragma once
// A one-shot reply channel: one value, sent once, received once. Dropping
// the sender unanswered closes the channel.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace kiv::tracing {

namespace detail {
template <typename T>
struct OneShotState {
  std::mutex mutex;
  std::condition_variable ready;
  std::optional<T> value;
  bool sender_gone = false;
  bool receiver_gone = false;
};
}  // namespace detail

template <typename T>
class OneShotSender {
 public:
  explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> state) : state_(std::move(state)) {}
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  OneShotSender(const OneShotSender&) = delete;
  OneShotSender& operator=(const OneShotSender&) = delete;
  ~OneShotSender() { close(); }

  // Returns false (and drops the value) when the receiver is gone.
  bool send(T value) {
    if (!state_) return false;
    auto state = std::move(state_);
    std::lock_guard lock(state->mutex);
    state->sender_gone = true;
    if (state->receiver_gone) return false;
    state->value.emplace(std::move(value));
    state->ready.notify_all();
    return true;
  }

 private:
  void close() {
    if (!state_) return;
    auto state = std::move(state_);
    std::lock_guard lock(state->mutex);
    state->sender_gone = true;
    state->ready.notify_all();
  }
  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <typename T>
class OneShotReceiver {
 public:
  explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> state) : state_(std::move(state)) {}
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  OneShotReceiver& operator=(OneShotReceiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  OneShotReceiver(const OneShotReceiver&) = delete;
  OneShotReceiver& operator=(const OneShotReceiver&) = delete;
  ~OneShotReceiver() { close(); }

  // Blocks until the value arrives; none when the sender closed unanswered.
  std::optional<T> wait() {
    if (!state_) return std::nullopt;
    auto state = std::move(state_);
    std::unique_lock lock(state->mutex);
    state->ready.wait(lock, [&] { return state->value.has_value() || state->sender_gone; });
    state->receiver_gone = true;
    return std::move(state->value);
  }

 private:
  void close() {
    if (!state_) return;
    auto state = std::move(state_);
    std::lock_guard lock(state->mutex);
    state->receiver_gone = true;
  }
  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <typename T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_one_shot() {
  auto state = std::make_shared<detail::OneShotState<T>>();
  return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

}  // namespace kiv::tracing
