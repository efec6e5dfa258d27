#include "kiv/cli_network/plugin/implicit_run_ended.hpp"

#include <ctime>

namespace kiv::cli_network::plugin {

namespace {

std::string utc_text(const kiv::runs::Timestamp& at) {
  const std::time_t seconds = static_cast<std::time_t>(at.seconds);
  std::tm parts{};
  char text[64] = {};
  if (!::gmtime_r(&seconds, &parts) || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts) == 0)
    return std::to_string(at.seconds) + " s after the epoch";
  return text;
}

}  // namespace

std::string implicit_run_ended(const std::string& run_id, const std::string& phase,
                               const std::optional<kiv::runs::Timestamp>& completed_at,
                               std::chrono::seconds lease, std::chrono::steady_clock::duration longest_unrenewed) {
  std::string text = "the implicit Run " + run_id + " had already ended (" + phase + ")";
  if (completed_at) text += " at " + utc_text(*completed_at);
  // Only the lease ends a Run as failed behind its command's back.
  if (phase == "failed" && longest_unrenewed > lease) {
    const auto went = std::chrono::duration_cast<std::chrono::seconds>(longest_unrenewed).count();
    text += ": its " + std::to_string(lease.count()) + " s lease lapsed while this process went " +
            std::to_string(went) + " s without renewing it (was it stopped?)";
  }
  return text;
}

}  // namespace kiv::cli_network::plugin
