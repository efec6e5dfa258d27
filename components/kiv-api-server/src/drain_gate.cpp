#include "kiv/api_server/drain_gate.hpp"

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "kiv/api_server/rest_error.hpp"
#include "kiv/http/connection_token.hpp"

namespace kiv::api_server {

namespace {

constexpr auto kCheckPeriod = std::chrono::milliseconds(100);
constexpr int kRunning = 2;  // kiv.api.daemon.v1.RUN_PHASE_RUNNING

bool same_connection(const std::weak_ptr<const void>& a, const std::weak_ptr<const void>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

// The exchange's connection; an expired one when the transport gave none.
std::weak_ptr<const void> connection_of(kiv::http::Exchange& exchange) {
  const auto* token = exchange.extensions().get<kiv::http::ConnectionToken>();
  return token ? token->connection : std::weak_ptr<const void>();
}

std::chrono::steady_clock::rep now_count() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

}  // namespace

bool DrainGate::Activity::at_work(std::chrono::steady_clock::duration quiet_enough) const {
  auto quiet = std::chrono::steady_clock::duration(now_count() - last.load());
  return in_flight.load() > 0 || quiet < quiet_enough;
}

DrainGate::DrainGate(boost::asio::io_context& io, std::shared_ptr<kiv::daemon::Control> control,
                     std::chrono::steady_clock::duration quiet_enough)
    : io_(io), control_(std::move(control)), quiet_enough_(quiet_enough) {}

std::shared_ptr<void> DrainGate::routed(const CallerId& caller, const std::string& run_id,
                                        kiv::http::Exchange& exchange) {
  auto connection = connection_of(exchange);
  if (connection.expired()) return nullptr;
  std::shared_ptr<Activity> activity;
  bool sweep = false;
  {
    std::lock_guard lock(mutex_);
    auto& holders = runs_[run_id];
    holders.caller = caller;
    std::erase_if(holders.connections, [](const Holder& held) { return held.connection.expired(); });
    for (const auto& held : holders.connections)
      if (same_connection(held.connection, connection)) activity = held.activity;
    if (!activity) {
      activity = std::make_shared<Activity>();
      holders.connections.push_back({connection, activity});
    }
    ++activity->in_flight;
    activity->last = now_count();
    sweep = runs_.size() >= sweep_at_;
  }
  // Now and then the Runs that ended or whose commands have all gone are
  // forgotten, so the table follows what runs, not the daemon's age.
  if (sweep) {
    forget_ended();
    std::lock_guard lock(mutex_);
    sweep_at_ = std::max<std::size_t>(64, 2 * runs_.size());
  }
  return std::shared_ptr<void>(nullptr, [activity](void*) {
    activity->last = now_count();
    --activity->in_flight;
  });
}

void DrainGate::forget_ended() {
  std::vector<std::pair<std::string, CallerId>> held;
  {
    std::lock_guard lock(mutex_);
    for (auto entry = runs_.begin(); entry != runs_.end();) {
      std::erase_if(entry->second.connections, [this](const Holder& holder) {
        return holder.connection.expired() || (closing_ && !holder.activity->at_work(quiet_enough_));
      });
      if (entry->second.connections.empty()) {
        entry = runs_.erase(entry);
      } else {
        held.emplace_back(entry->first, entry->second.caller);
        ++entry;
      }
    }
  }
  std::vector<std::string> ended;
  for (const auto& [run_id, caller] : held) {
    auto run = control_->get_run(caller, run_id);
    if (!run || run->phase != kRunning) ended.push_back(run_id);
  }
  std::lock_guard lock(mutex_);
  for (const auto& run_id : ended) runs_.erase(run_id);
}

bool DrainGate::admits(kiv::http::Exchange& exchange) {
  std::lock_guard lock(mutex_);
  if (!closing_) return true;
  if (released_) return false;
  auto connection = connection_of(exchange);
  for (auto& [run_id, holders] : runs_)
    for (const auto& held : holders.connections)
      if (!held.connection.expired() && same_connection(held.connection, connection) &&
          held.activity->at_work(quiet_enough_))
        return true;
  return false;
}

void DrainGate::close(std::chrono::milliseconds grace, std::function<void()> released) {
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    if (released_) {
      boost::asio::post(io_, std::move(released));
      return;
    }
    on_released_.push_back(std::move(released));
    if (!closing_) {
      closing_ = true;
      start = true;
      deadline_ = std::chrono::steady_clock::now() + grace;
    }
  }
  if (start) boost::asio::post(io_, [self = shared_from_this()] { self->check(); });
}

// Waits until no connection at work holds a running Run.
void DrainGate::check() {
  forget_ended();
  bool done = false;
  {
    std::lock_guard lock(mutex_);
    done = runs_.empty() || std::chrono::steady_clock::now() >= deadline_;
  }
  if (done) return release_all();
  auto timer = std::make_shared<boost::asio::steady_timer>(io_, kCheckPeriod);
  timer->async_wait([self = shared_from_this(), timer](const boost::system::error_code& error) {
    if (!error) self->check();
  });
}

void DrainGate::release_all() {
  std::vector<std::function<void()>> callbacks;
  {
    std::lock_guard lock(mutex_);
    released_ = true;
    callbacks.swap(on_released_);
  }
  for (auto& callback : callbacks) callback();
}

kiv::http::Route DrainGate::guard(kiv::http::Route route) {
  return [self = shared_from_this(), route = std::move(route)](std::shared_ptr<kiv::http::Exchange> exchange) {
    if (self->admits(*exchange)) {
      route(std::move(exchange));
      return;
    }
    answer_refusal(*exchange, kiv::http::rpc::Status::with(kiv::http::rpc::Code::unavailable, kShuttingDown));
  };
}

}  // namespace kiv::api_server
