#include "kiv/network/family_entries.hpp"

#include <exception>

#include "kiv/cli_network/family/family.hpp"
#include "kiv/cli_network/selection_records.hpp"
#include "kiv/grpc_connector.hpp"

namespace kiv::network {

namespace {

namespace family = kiv::cli_network::family;
using kiv::cli_network::to_selection;
using kiv::client::grpc_connector;

// Nothing thrown crosses the module's boundary: it becomes the error text.
template <typename Body>
auto guarded(Body body) -> decltype(body()) {
  try {
    return body();
  } catch (const std::exception& error) {
    return kiv::base::err(std::string(error.what()));
  } catch (...) {
    return kiv::base::err(std::string("unknown failure"));
  }
}

using Endpoint = std::optional<std::string>;

kiv::base::Result<RunRecord, std::string> run_create(const SelectionFlags& s, const Endpoint& e,
                                                     const std::vector<std::string>& device_ids) {
  return guarded([&] { return family::run_create(grpc_connector(), to_selection(s), e, device_ids); });
}
kiv::base::Result<Listing<RunRecord>, std::string> run_list(const SelectionFlags& s, const Endpoint& e) {
  return guarded([&] { return family::run_list(grpc_connector(), to_selection(s), e); });
}
kiv::base::Result<RunRecord, std::string> run_get(const SelectionFlags& s, const Endpoint& e, const std::string& id) {
  return guarded([&] { return family::run_get(grpc_connector(), to_selection(s), e, id); });
}
kiv::base::Result<RunRecord, std::string> run_stop(const SelectionFlags& s, const Endpoint& e, const std::string& id,
                                                   int outcome) {
  return guarded([&] { return family::run_stop(grpc_connector(), to_selection(s), e, id, outcome); });
}

kiv::base::Result<RunnerRecord, std::string> runner_create(const SelectionFlags& s, const Endpoint& e,
                                                           const std::string& runner_class, int lifecycle,
                                                           const std::optional<std::uint64_t>& idle_timeout) {
  return guarded(
      [&] { return family::runner_create(grpc_connector(), to_selection(s), e, runner_class, lifecycle, idle_timeout); });
}
kiv::base::Result<Listing<RunnerRecord>, std::string> runner_list(const SelectionFlags& s, const Endpoint& e) {
  return guarded([&] { return family::runner_list(grpc_connector(), to_selection(s), e); });
}
kiv::base::Result<Listing<RunnerClassRecord>, std::string> runner_classes(const SelectionFlags& s, const Endpoint& e) {
  return guarded([&] { return family::runner_classes(grpc_connector(), to_selection(s), e); });
}
kiv::base::Result<RunnerRecord, std::string> runner_get(const SelectionFlags& s, const Endpoint& e,
                                                        const std::string& id) {
  return guarded([&] { return family::runner_get(grpc_connector(), to_selection(s), e, id); });
}
kiv::base::Result<RunnerRecord, std::string> runner_stop(const SelectionFlags& s, const Endpoint& e,
                                                         const std::string& id,
                                                         const std::optional<std::uint64_t>& timeout, bool force) {
  return guarded([&] { return family::runner_stop(grpc_connector(), to_selection(s), e, id, timeout, force); });
}

kiv::base::Result<std::string, std::string> pair_create_token(const SelectionFlags& s, const Endpoint& e,
                                                              const std::optional<std::uint64_t>& ttl) {
  return guarded([&] { return family::pair_create_token(grpc_connector(), to_selection(s), e, ttl); });
}
kiv::base::Result<EnrollmentRecord, std::string> pair_connect(const std::string& endpoint, const std::string& token,
                                                              const std::string& label,
                                                              const std::optional<std::string>& device_id,
                                                              const std::optional<std::string>& profile) {
  return guarded([&] { return family::pair_connect(grpc_connector(), endpoint, token, label, device_id, profile); });
}
kiv::base::Status<std::string> pair_set_enabled(const SelectionFlags& s, const Endpoint& e, const std::string& pair_id,
                                                bool enabled) {
  return guarded([&] { return family::pair_set_enabled(grpc_connector(), to_selection(s), e, pair_id, enabled); });
}
kiv::base::Status<std::string> trust(const SelectionFlags& s, TrustAction action, const std::string& device) {
  return guarded([&] { return family::trust(grpc_connector(), to_selection(s), action, device); });
}

}  // namespace

extern const FamilyEntries kFamilyEntries;
const FamilyEntries kFamilyEntries{run_create,     run_list,   run_get,     run_stop,          runner_create,
                                   runner_list,    runner_classes, runner_get, runner_stop,    pair_create_token,
                                   pair_connect,   pair_set_enabled, trust};

}  // namespace kiv::network
