#include "body_reader.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <mutex>
#include <vector>

namespace kiv::api_server {

namespace {

struct HeldBody {
  std::vector<std::shared_ptr<void>> holds;
};

struct BodyRead : std::enable_shared_from_this<BodyRead> {
  explicit BodyRead(boost::asio::io_context& io) : strand(boost::asio::make_strand(io)), timer(strand) {}

  std::shared_ptr<kiv::http::Exchange> exchange;
  boost::asio::strand<boost::asio::io_context::executor_type> strand;
  boost::asio::steady_timer timer;
  std::mutex mutex;
  std::string body;
  std::vector<std::shared_ptr<void>> holds;  // of the peers' budgets, for `body`
  std::function<void(std::optional<BodyFailure>, std::string)> done;

  void end(std::optional<BodyFailure> failure) {
    std::function<void(std::optional<BodyFailure>, std::string)> report;
    std::string bytes;
    {
      std::lock_guard lock(mutex);
      if (!done) return;
      report = std::move(done);
      done = nullptr;
      bytes = std::move(body);
      // Kept with the exchange: the route holds the body while it serves it.
      if (!holds.empty()) exchange->extensions().insert(HeldBody{std::move(holds)});
    }
    boost::asio::post(strand, [self = shared_from_this()] { self->timer.cancel(); });
    report(std::move(failure), std::move(bytes));
  }

  void next() {
    exchange->read_body([self = shared_from_this()](kiv::http::BodyEvent event) {
      switch (event.kind) {
        case kiv::http::BodyEvent::Kind::data: {
          {
            std::lock_guard lock(self->mutex);
            if (!self->done) return;
            self->body += event.data;
            if (event.hold) self->holds.push_back(std::move(event.hold));
          }
          self->next();
          return;
        }
        case kiv::http::BodyEvent::Kind::end:
          self->end(std::nullopt);
          return;
        case kiv::http::BodyEvent::Kind::failed:
          if (event.error == "length limit exceeded") self->end(BodyFailure{BodyFailure::Kind::too_large, event.error});
          else if (event.error == kiv::http::kOverBudget)
            self->end(BodyFailure{BodyFailure::Kind::over_budget, std::string(kiv::http::kOverBudgetMessage)});
          else self->end(BodyFailure{BodyFailure::Kind::failed, event.error});
          return;
      }
    });
  }
};

}  // namespace

void read_whole_body(boost::asio::io_context& io, const std::shared_ptr<kiv::http::Exchange>& exchange,
                     BodyLimits limits, std::function<void(std::optional<BodyFailure>, std::string)> done) {
  auto read = std::make_shared<BodyRead>(io);
  read->exchange = exchange;
  read->done = std::move(done);
  exchange->set_body_limit(limits.bytes);
  if (limits.time) {
    boost::asio::post(read->strand, [read, time = *limits.time] {
      read->timer.expires_after(time);
      read->timer.async_wait([weak = std::weak_ptr<BodyRead>(read)](const boost::system::error_code& error) {
        if (error) return;
        if (auto self = weak.lock()) self->end(BodyFailure{BodyFailure::Kind::too_slow, {}});
      });
    });
  }
  read->next();
}

}  // namespace kiv::api_server
