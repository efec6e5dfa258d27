#pragma once
// The command families' section of the network module's table: `kiv run`,
// `kiv runner`, `kiv devices pair` and the paired-Device trust commands.
// One entry per subcommand; the records are plain and every error is the
// text the command prints. Calls block the calling thread.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kiv/base/result.hpp"
#include "kiv/network/module.hpp"
#include "kiv/network/selection_entries.hpp"

namespace kiv::network {

struct TimeRecord {
  std::int64_t seconds = 0;
  std::int32_t nanos = 0;
};

struct RunRecord {
  std::string run_id;
  int phase = 0;  // the daemon API's RunPhase number; unknown numbers arrive as 0
  std::vector<std::string> device_ids;
  std::map<std::string, std::string> labels;
  std::optional<TimeRecord> created_at;
};

// Lifecycles are the daemon API's RunnerLifecycle numbers, 1 to 3.
struct RunnerRecord {
  std::string runner_id;
  std::string device_id;
  std::string runner_class;
  std::map<std::string, std::string> labels;
  int lifecycle = 1;
  int phase = 0;  // the daemon API's RunnerPhase number; unknown numbers arrive as 0
  std::optional<std::uint32_t> process_id;
  std::uint64_t active_operations = 0;
};

struct RunnerClassRecord {
  std::string runner_class;
  std::optional<std::string> device_id;
  std::string display_name;
  std::vector<int> supported_lifecycles;
  bool available = false;
};

struct EnrollmentRecord {
  std::string device_id;
  std::string device_name;
  std::string endpoint;
  std::string profile;
  std::string credentials_file;  // the path's bytes, as the file system has them
};

// Where a listing has no daemon to ask: no flag, no endpoint, none discovered.
template <typename T>
using Listing = std::optional<std::vector<T>>;

enum class TrustAction { unpair, enable, disable };

struct FamilyEntries {
  // kiv run; `outcome` is the daemon API's RunOutcome number.
  kiv::base::Result<RunRecord, std::string> (*run_create)(const SelectionFlags& selection,
                                                          const std::optional<std::string>& endpoint,
                                                          const std::vector<std::string>& device_ids);
  kiv::base::Result<Listing<RunRecord>, std::string> (*run_list)(const SelectionFlags& selection,
                                                                 const std::optional<std::string>& endpoint);
  kiv::base::Result<RunRecord, std::string> (*run_get)(const SelectionFlags& selection,
                                                       const std::optional<std::string>& endpoint,
                                                       const std::string& run_id);
  kiv::base::Result<RunRecord, std::string> (*run_stop)(const SelectionFlags& selection,
                                                        const std::optional<std::string>& endpoint,
                                                        const std::string& run_id, int outcome);

  // kiv runner; `lifecycle` is a RunnerLifecycle number.
  kiv::base::Result<RunnerRecord, std::string> (*runner_create)(const SelectionFlags& selection,
                                                                const std::optional<std::string>& endpoint,
                                                                const std::string& runner_class, int lifecycle,
                                                                const std::optional<std::uint64_t>& idle_timeout_seconds);
  kiv::base::Result<Listing<RunnerRecord>, std::string> (*runner_list)(const SelectionFlags& selection,
                                                                       const std::optional<std::string>& endpoint);
  kiv::base::Result<Listing<RunnerClassRecord>, std::string> (*runner_classes)(
      const SelectionFlags& selection, const std::optional<std::string>& endpoint);
  kiv::base::Result<RunnerRecord, std::string> (*runner_get)(const SelectionFlags& selection,
                                                             const std::optional<std::string>& endpoint,
                                                             const std::string& runner_id);
  kiv::base::Result<RunnerRecord, std::string> (*runner_stop)(const SelectionFlags& selection,
                                                              const std::optional<std::string>& endpoint,
                                                              const std::string& runner_id,
                                                              const std::optional<std::uint64_t>& timeout_seconds,
                                                              bool force);

  // kiv devices pair; the token is the one thing create-token answers.
  kiv::base::Result<std::string, std::string> (*pair_create_token)(const SelectionFlags& selection,
                                                                   const std::optional<std::string>& endpoint,
                                                                   const std::optional<std::uint64_t>& ttl_seconds);
  kiv::base::Result<EnrollmentRecord, std::string> (*pair_connect)(const std::string& endpoint, const std::string& token,
                                                                   const std::string& label,
                                                                   const std::optional<std::string>& device_id,
                                                                   const std::optional<std::string>& profile);
  kiv::base::Status<std::string> (*pair_set_enabled)(const SelectionFlags& selection,
                                                     const std::optional<std::string>& endpoint,
                                                     const std::string& pair_id, bool enabled);

  // kiv devices unpair|enable|disable, on the selected daemon.
  kiv::base::Status<std::string> (*trust)(const SelectionFlags& selection, TrustAction action,
                                          const std::string& device);
};

}  // namespace kiv::network
