#include "kiv/daemon/runner_channel.hpp"

namespace kiv::daemon {

struct RunnerChannel::Holder {
  explicit Holder(std::shared_ptr<kiv::http::ClientSession> s) : session(std::move(s)) {}
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  ~Holder() { session->close(); }
  std::shared_ptr<kiv::http::ClientSession> session;
};

RunnerChannel::RunnerChannel(std::shared_ptr<kiv::http::ClientSession> session)
    : holder_(session ? std::make_shared<Holder>(std::move(session)) : nullptr) {}

std::shared_ptr<kiv::http::ClientSession> RunnerChannel::session() const {
  return holder_ ? holder_->session : nullptr;
}

}  // namespace kiv::daemon
