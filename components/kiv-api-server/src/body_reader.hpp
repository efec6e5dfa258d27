#pragma once
// Reads a whole request body under a size limit and, where given, a time
// limit counted from the call. What the body holds of the peers' budgets
// stays held while the exchange lives.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kiv/http/exchange.hpp"

namespace boost::asio {
class io_context;
}  // namespace boost::asio

namespace kiv::api_server {

struct BodyFailure {
  enum class Kind { too_large, too_slow, over_budget, failed };
  Kind kind = Kind::failed;
  std::string text;  // failed: the transport's reason
};

struct BodyLimits {
  std::size_t bytes = 0;
  std::optional<std::chrono::milliseconds> time;
};

// `done` runs once, with the body or why it could not be read whole.
void read_whole_body(boost::asio::io_context& io, const std::shared_ptr<kiv::http::Exchange>& exchange,
                     BodyLimits limits, std::function<void(std::optional<BodyFailure>, std::string)> done);

}  // namespace kiv::api_server
