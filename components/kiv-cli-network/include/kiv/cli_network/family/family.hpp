#pragma once
// The daemon side of `kiv run`, `kiv runner`, `kiv devices pair` and the
// paired-Device trust commands: the selection, the facade calls and their
// records as the module's plain records. Every call to the selected daemon
// after the selection has kCallTime to end.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kiv/base/result.hpp"
#include "kiv/cli_network/call_time.hpp"
#include "kiv/connector.hpp"
#include "kiv/network/family_entries.hpp"
#include "kiv/selection.hpp"

namespace kiv::cli_network::family {

using kiv::cli_network::kCallTime;

template <typename T>
using Answer = kiv::base::Result<T, std::string>;

Answer<kiv::network::RunRecord> run_create(const kiv::client::ConnectorPtr& connector,
                                           const kiv::selection::RootSelection& selection,
                                           const std::optional<std::string>& endpoint,
                                           const std::vector<std::string>& device_ids);
Answer<kiv::network::Listing<kiv::network::RunRecord>> run_list(const kiv::client::ConnectorPtr& connector,
                                                                const kiv::selection::RootSelection& selection,
                                                                const std::optional<std::string>& endpoint);
Answer<kiv::network::RunRecord> run_get(const kiv::client::ConnectorPtr& connector,
                                        const kiv::selection::RootSelection& selection,
                                        const std::optional<std::string>& endpoint, const std::string& run_id);
Answer<kiv::network::RunRecord> run_stop(const kiv::client::ConnectorPtr& connector,
                                         const kiv::selection::RootSelection& selection,
                                         const std::optional<std::string>& endpoint, const std::string& run_id,
                                         int outcome);

Answer<kiv::network::RunnerRecord> runner_create(const kiv::client::ConnectorPtr& connector,
                                                 const kiv::selection::RootSelection& selection,
                                                 const std::optional<std::string>& endpoint,
                                                 const std::string& runner_class, int lifecycle,
                                                 const std::optional<std::uint64_t>& idle_timeout_seconds);
Answer<kiv::network::Listing<kiv::network::RunnerRecord>> runner_list(const kiv::client::ConnectorPtr& connector,
                                                                      const kiv::selection::RootSelection& selection,
                                                                      const std::optional<std::string>& endpoint);
Answer<kiv::network::Listing<kiv::network::RunnerClassRecord>> runner_classes(
    const kiv::client::ConnectorPtr& connector, const kiv::selection::RootSelection& selection,
    const std::optional<std::string>& endpoint);
Answer<kiv::network::RunnerRecord> runner_get(const kiv::client::ConnectorPtr& connector,
                                              const kiv::selection::RootSelection& selection,
                                              const std::optional<std::string>& endpoint, const std::string& runner_id);
Answer<kiv::network::RunnerRecord> runner_stop(const kiv::client::ConnectorPtr& connector,
                                               const kiv::selection::RootSelection& selection,
                                               const std::optional<std::string>& endpoint, const std::string& runner_id,
                                               const std::optional<std::uint64_t>& timeout_seconds, bool force);

Answer<std::string> pair_create_token(const kiv::client::ConnectorPtr& connector,
                                      const kiv::selection::RootSelection& selection,
                                      const std::optional<std::string>& endpoint,
                                      const std::optional<std::uint64_t>& ttl_seconds);
Answer<kiv::network::EnrollmentRecord> pair_connect(const kiv::client::ConnectorPtr& connector,
                                                    const std::string& endpoint, const std::string& token,
                                                    const std::string& label,
                                                    const std::optional<std::string>& device_id,
                                                    const std::optional<std::string>& profile);
kiv::base::Status<std::string> pair_set_enabled(const kiv::client::ConnectorPtr& connector,
                                                const kiv::selection::RootSelection& selection,
                                                const std::optional<std::string>& endpoint, const std::string& pair_id,
                                                bool enabled);
kiv::base::Status<std::string> trust(const kiv::client::ConnectorPtr& connector,
                                     const kiv::selection::RootSelection& selection, kiv::network::TrustAction action,
                                     const std::string& device);

}  // namespace kiv::cli_network::family
