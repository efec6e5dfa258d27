#pragma once
// The budget what one connection holds is charged to: under the pool of
// connections not authenticated until a call on it authenticated, then
// under its caller's. Used on the connection's strand.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "connection.hpp"
#include "kiv/http/byte_budget.hpp"

namespace kiv::http::detail {

class ConnectionBudget {
 public:
  explicit ConnectionBudget(const ConnectionContext& context);

  // Follows the caller the layers above named since the last look. True
  // when the connection has just authenticated (its limits grow).
  bool refresh(const ConnectionContext& context);

  const std::shared_ptr<ByteBudget>& budget() const { return budget_; }
  // Not authenticated, on a listener whose route tells.
  bool anonymous() const { return anonymous_; }
  std::uint32_t max_streams(const ListenerSettings& settings) const;
  std::size_t max_header_list(const ListenerSettings& settings) const;

 private:
  std::shared_ptr<ByteBudget> budget_;
  unsigned caller_seen_ = 0;
  bool anonymous_ = false;
};

}  // namespace kiv::http::detail
