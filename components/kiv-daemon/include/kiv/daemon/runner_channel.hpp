#pragma once
// The daemon's channel to one Runner: a copyable handle over the HTTP/2
// client sessions on the Runner's connections. A Runner child has its one
// socket pair; a remote Runner may have a few connections, since one peer
// connection serialises much of the peer's own work.

#include <functional>
#include <memory>
#include <string>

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

  // For kiv::http::forward and rpc::unary_call: the sessions in turn, those
  // whose connection has ended passed over while another lives; null for
  // the empty handle. A new stream on a session whose connection has ended
  // fails at once; nothing reconnects.
  std::shared_ptr<kiv::http::ClientSession> session() const;
  bool empty() const { return holder_ == nullptr; }
  // Ends every connection now: streams on them fail with `reason`.
  void close(const std::string& reason) const;

  // Adds ready sessions to this channel without keeping it alive: a session
  // given once every copy of the handle is gone is closed at once.
  std::function<void(std::shared_ptr<kiv::http::ClientSession>)> joiner() const;

 private:
  struct Holder;
  std::shared_ptr<Holder> holder_;
};

}  // namespace kiv::daemon
