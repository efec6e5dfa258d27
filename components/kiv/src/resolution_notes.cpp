#include "resolution_notes.hpp"

#include "kiv/base/quote.hpp"
#include "kiv/client.hpp"
#include "kiv/discovery.hpp"

namespace kiv::client {
namespace {

using kiv::base::debug_quote;

constexpr std::size_t kShownIdDigits = 12;  // as `devices list` shows them

std::string device_text(const std::string& name, const std::string& id) {
  return debug_quote(name) + " (" + id.substr(0, kShownIdDigits) + ")";
}

std::string local_part(const std::optional<std::string>& endpoint, const std::vector<v1::Device>& devices) {
  if (!endpoint) return "no local daemon was found (" + no_local_daemon_reason() + ")";
  std::string out = "the local daemon at " + *endpoint;
  if (devices.empty()) return out + " has no Devices";
  out += devices.size() == 1 ? " has Device " : " has Devices ";
  for (std::size_t i = 0; i < devices.size(); ++i) {
    if (i > 0) out += ", ";
    out += device_text(devices[i].name(), devices[i].has_ref() ? devices[i].ref().device_id() : "<missing>");
  }
  return out;
}

std::string profiles_part(const std::vector<kiv::profile::ConfiguredDevice>& profiles,
                          const kiv::profile::ProfileStore& store) {
  if (profiles.empty())
    return "no paired Device profile is saved in " + kiv::base::lossy_utf8(store.path().native());
  std::string out;
  for (const auto& profile : profiles) {
    if (!out.empty()) out += "; ";
    out += "paired profile " + debug_quote(profile.name) + " has Device " + device_text(profile.device_name, profile.device_id);
  }
  return out;
}

// " 12 s ago", " 5 min ago", " 3 h ago"; nothing without the time.
std::string ago(const v1::Run& run, std::chrono::system_clock::time_point now) {
  if (!run.has_completed_at()) return "";
  const auto since = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count() -
                     run.completed_at().seconds();
  const long long seconds = since < 0 ? 0 : since;
  if (seconds < 120) return " " + std::to_string(seconds) + " s ago";
  if (seconds < 7200) return " " + std::to_string(seconds / 60) + " min ago";
  return " " + std::to_string(seconds / 3600) + " h ago";
}

}  // namespace

std::string not_running_detail(const v1::Run& run, std::chrono::system_clock::time_point now) {
  std::string out = ": Run " + debug_quote(run.has_ref() ? run.ref().run_id() : std::string()) + " ";
  switch (run.phase()) {
    case v1::RUN_PHASE_PENDING: return out + "is pending, not yet running";
    case v1::RUN_PHASE_SUCCEEDED: return out + "ended as succeeded" + ago(run, now);
    case v1::RUN_PHASE_FAILED:
      return out + "ended as failed" + ago(run, now) + " (it was stopped as failed, or its lease passed unused)";
    case v1::RUN_PHASE_CANCELED: return out + "ended as canceled" + ago(run, now);
    default: return out + "is in no known phase (" + std::to_string(run.phase()) + ")";
  }
}

std::string no_local_daemon_reason() {
  auto path = kiv::discovery::default_path();
  std::string where = path ? "no discovery descriptor " + kiv::base::lossy_utf8(path->native()) : path.error().to_string();
  return where + "; `kiv serve` starts one";
}

std::string unmatched_selection_detail(const kiv::context::KivContext& context,
                                       const std::optional<std::string>& local_endpoint,
                                       const std::vector<v1::Device>& local_devices,
                                       const std::vector<kiv::profile::ConfiguredDevice>& profiles,
                                       const kiv::profile::ProfileStore& store) {
  std::string out = ": " + local_part(local_endpoint, local_devices) + "; " + profiles_part(profiles, store);
  if (context.device_name) {
    for (const auto& profile : profiles) {
      if (profile.name != *context.device_name) continue;
      out += " (--device takes a Device's name: profile " + debug_quote(profile.name) + " is for Device " +
             debug_quote(profile.device_name) + ")";
      break;
    }
  }
  return out;
}

std::string unasked_for_prefix(const std::string& label, const std::string& run_id) {
  return " (" + label + " could not be asked for Run " + debug_quote(run_id) +
         "; a whole Run ID does not need every daemon to answer)";
}

std::string unasked_and_not_found(const std::vector<std::string>& labels, const std::string& run_id) {
  std::string joined;
  for (const auto& label : labels) joined += (joined.empty() ? "" : ", ") + label;
  return " (" + joined + " could not be asked for Run " + debug_quote(run_id) + ", which no daemon that answered has)";
}

std::string unasked_warning(const std::string& label, const std::string& run_id, const std::string& error,
                            const std::string& where) {
  return label + " could not be asked for Run " + debug_quote(run_id) + " (" + error + "); the Run is on " + where;
}

}  // namespace kiv::client
