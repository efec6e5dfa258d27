#include "connection_budget.hpp"

#include <algorithm>

namespace kiv::http::detail {

namespace {

PeerBudgets& budgets_of(const ConnectionContext& context) {
  // The host gives every connection its listener's.
  return *context.settings.peer_budgets;
}

}  // namespace

ConnectionBudget::ConnectionBudget(const ConnectionContext& context)
    : anonymous_(context.settings.route_authenticates && !trusted(context)) {
  budget_ = anonymous_ ? budgets_of(context).anonymous_connection() : budgets_of(context).caller_connection("");
  refresh(context);
  set_budget(context, budget_);
}

bool ConnectionBudget::refresh(const ConnectionContext& context) {
  auto caller = caller_since(context, caller_seen_);
  bool grew = anonymous_ && trusted(context);
  if (caller) budget_ = budgets_of(context).caller_connection(*caller);
  else if (grew) budget_ = budgets_of(context).caller_connection("");
  if (grew) anonymous_ = false;
  if (caller || grew) set_budget(context, budget_);
  return grew;
}

std::uint32_t ConnectionBudget::max_streams(const ListenerSettings& settings) const {
  return anonymous_ ? std::min(settings.anonymous_streams, settings.max_concurrent_streams)
                    : settings.max_concurrent_streams;
}

std::size_t ConnectionBudget::max_header_list(const ListenerSettings& settings) const {
  return anonymous_ ? std::min(settings.anonymous_header_list, settings.max_header_list) : settings.max_header_list;
}

}  // namespace kiv::http::detail
