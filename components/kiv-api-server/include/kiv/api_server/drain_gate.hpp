#pragma once
// The first part of a drain: the commands still at work finish. A
// connection that makes routed calls of a Run holds the drain while that
// Run is running, the connection is open and it is at work (a call in
// flight, or one that ended less than kQuietEnough ago: a command that
// polls); meanwhile every other request is answered that the daemon is
// shutting down, on any connection, new ones included. The drain goes on
// once nothing holds it or its grace has passed.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kiv/api_server/authentication.hpp"
#include "kiv/daemon/control.hpp"
#include "kiv/error.hpp"
#include "kiv/http/exchange.hpp"

namespace boost::asio {
class io_context;
}  // namespace boost::asio

namespace kiv::api_server {

// The answer to a request the drain does not serve (UNAVAILABLE, 503).
inline constexpr const char* kShuttingDown = kiv::error::kDaemonShuttingDown;
// A connection quiet for longer than this is no command at work.
inline constexpr std::chrono::seconds kQuietEnough{2};

class DrainGate : public std::enable_shared_from_this<DrainGate> {
 public:
  DrainGate(boost::asio::io_context& io, std::shared_ptr<kiv::daemon::Control> control,
            std::chrono::steady_clock::duration quiet_enough = kQuietEnough);

  // A routed call naming `run_id` came from `caller` on the exchange's
  // connection; the call is at work until the returned mark is dropped.
  std::shared_ptr<void> routed(const CallerId& caller, const std::string& run_id, kiv::http::Exchange& exchange);
  // Whether the exchange is served now.
  bool admits(kiv::http::Exchange& exchange);
  // Closes the gate (once; later calls only add their callback): `released`
  // runs once no connection holds the drain, or at `grace`.
  void close(std::chrono::milliseconds grace, std::function<void()> released);

  // `route` behind the gate.
  kiv::http::Route guard(kiv::http::Route route);

  // One connection's routed calls.
  struct Activity {
    std::atomic<int> in_flight{0};
    std::atomic<std::chrono::steady_clock::rep> last{0};
    bool at_work(std::chrono::steady_clock::duration quiet_enough) const;
  };

 private:
  struct Holder {
    std::weak_ptr<const void> connection;
    std::shared_ptr<Activity> activity;
  };
  struct Holders {
    CallerId caller = CallerId::local_owner();
    std::vector<Holder> connections;
  };
  // Forgets the Runs that no longer run, and the connections that closed
  // (and, while closing, those no longer at work).
  void forget_ended();
  void check();
  void release_all();

  boost::asio::io_context& io_;
  std::shared_ptr<kiv::daemon::Control> control_;
  std::chrono::steady_clock::duration quiet_enough_;
  std::mutex mutex_;
  std::map<std::string, Holders> runs_;
  std::size_t sweep_at_ = 64;
  bool closing_ = false;
  bool released_ = false;
  std::chrono::steady_clock::time_point deadline_;
  std::vector<std::function<void()>> on_released_;
};

}  // namespace kiv::api_server
