#pragma once
// The routed wait for a text: one search on the Runner repeated until it
// finds a match, the time-out passes, or the invoke is cancelled. It blocks
// the calling thread; the pause between searches ends at once on a
// cancellation.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "kiv/base/process_stops.hpp"
#include "kiv/base/quote.hpp"
#include "kiv/base/result.hpp"
#include "kiv/cli_invoke/cancellation.hpp"

namespace kiv::cli_invoke::runner {

struct TextWait {
  std::string_view label;  // the command id, opening the time-out text
  std::string_view query;
  InvokeCancellation cancellation;
  std::chrono::nanoseconds timeout = std::chrono::seconds(5);
  std::chrono::nanoseconds interval = std::chrono::milliseconds(100);
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  // The time this process has spent stopped so far (Ctrl-Z, SIGSTOP).
  std::function<std::chrono::milliseconds()> stopped = [] {
    kiv::base::watch_stops();
    return kiv::base::time_stopped();
  };
};

// The first recognition with a match, or "invoke cancelled", the poll's own
// failure text, or "{label} did not find text {query} before timeout". The
// match test comes before the time-out test, so a search that ends after
// the time-out with a match succeeds. A search this process was stopped in
// may have looked before the stop: past the time-out one more follows it.
template <typename Recognition>
kiv::base::Result<Recognition, std::string> wait_for_selected_text(
    const TextWait& wait, const std::function<kiv::base::Result<Recognition, std::string>()>& poll) {
  const auto start = wait.now();
  while (true) {
    if (wait.cancellation.token().is_cancelled()) return kiv::base::err(std::string(InvokeCancelled::kText));
    const auto stopped_before = wait.stopped();
    auto found = poll();
    if (!found) return found;
    if (!found->matches.matches.empty()) return found;
    if (wait.now() - start >= wait.timeout) {
      if (wait.stopped() > stopped_before) continue;
      return kiv::base::err(std::string(wait.label) + " did not find text " + kiv::base::debug_quote(wait.query) +
                            " before timeout");
    }
    if (wait.cancellation.cancelled_within(wait.interval)) return kiv::base::err(std::string(InvokeCancelled::kText));
  }
}

}  // namespace kiv::cli_invoke::runner
