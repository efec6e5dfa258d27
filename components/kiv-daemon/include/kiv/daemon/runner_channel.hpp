#pragma once
// The daemon's channel to one Runner: a copyable handle over the HTTP/2
// client session on the Runner's connection.

#include <memory>

#include "kiv/http/client.hpp"

namespace kiv::daemon {

class RunnerChannel {
 public:
  // The empty handle: no session (the channel a stopped Runner keeps).
  RunnerChannel() = default;
  // Takes the session over: once the last copy of this handle is gone the
  // session is closed, which ends the connection (a session keeps itself
  // alive while its reads are pending, so dropping it would not).
  explicit RunnerChannel(std::shared_ptr<kiv::http::ClientSession> session);

  // For kiv::http::forward and rpc::unary_call; null for the empty handle.
  // A new stream on a session whose connection has ended fails at once;
  // nothing reconnects.
  std::shared_ptr<kiv::http::ClientSession> session() const;
  bool empty() const { return holder_ == nullptr; }

 private:
  struct Holder;
  std::shared_ptr<Holder> holder_;
};

}  // namespace kiv::daemon
