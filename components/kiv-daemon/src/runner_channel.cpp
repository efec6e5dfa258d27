#include "kiv/daemon/runner_channel.hpp"

#include <mutex>
#include <vector>

namespace kiv::daemon {

struct RunnerChannel::Holder {
  explicit Holder(std::shared_ptr<kiv::http::ClientSession> s) { sessions.push_back(std::move(s)); }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  ~Holder() {
    for (auto& session : sessions) session->close();
  }

  std::shared_ptr<kiv::http::ClientSession> next() {
    std::lock_guard lock(mutex);
    auto count = sessions.size();
    if (count == 1) return sessions.front();  // a child's socket pair, mostly
    auto start = turn++;
    // One on this thread's loop first: the call then crosses no thread.
    for (std::size_t i = 0; i < count; ++i) {
      auto& session = sessions[(start + i) % count];
      if (session->on_this_thread() && !session->ended()) return session;
    }
    for (std::size_t i = 0; i < count; ++i) {
      auto& session = sessions[(start + i) % count];
      if (!session->ended()) return session;
    }
    return sessions.front();  // every connection ended: its stream fails at once
  }

  std::mutex mutex;
  std::vector<std::shared_ptr<kiv::http::ClientSession>> sessions;
  std::size_t turn = 0;
};

RunnerChannel::RunnerChannel(std::shared_ptr<kiv::http::ClientSession> session)
    : holder_(session ? std::make_shared<Holder>(std::move(session)) : nullptr) {}

std::shared_ptr<kiv::http::ClientSession> RunnerChannel::session() const {
  return holder_ ? holder_->next() : nullptr;
}

void RunnerChannel::close(const std::string& reason) const {
  if (!holder_) return;
  std::lock_guard lock(holder_->mutex);
  for (auto& session : holder_->sessions) session->close(reason);
}

std::function<void(std::shared_ptr<kiv::http::ClientSession>)> RunnerChannel::joiner() const {
  return [weak = std::weak_ptr<Holder>(holder_)](std::shared_ptr<kiv::http::ClientSession> session) {
    if (!session) return;
    if (auto holder = weak.lock()) {
      std::lock_guard lock(holder->mutex);
      holder->sessions.push_back(std::move(session));
      return;
    }
    session->close();
  };
}

}  // namespace kiv::daemon
