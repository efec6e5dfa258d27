// kiv devices pair and the paired-Device trust commands.
#include "kiv/cli_network/family/family.hpp"
#include "kiv/pairing.hpp"
#include "kiv/profile.hpp"
#include "selected.hpp"

namespace kiv::cli_network::family {

namespace {

using kiv::base::err;
using kiv::base::Ok;

}  // namespace

Answer<std::string> pair_create_token(const kiv::client::ConnectorPtr& connector,
                                      const kiv::selection::RootSelection& selection,
                                      const std::optional<std::string>& endpoint,
                                      const std::optional<std::uint64_t>& ttl_seconds) {
  auto selected = select_required(connector, selection, endpoint);
  if (!selected) return err(std::move(selected).error());
  auto token = selected->timed().pairing().create_token(ttl_seconds);
  if (!token) return err(token.error().to_string());
  return std::move(token).value();
}

Answer<kiv::network::EnrollmentRecord> pair_connect(const kiv::client::ConnectorPtr& connector,
                                                    const std::string& endpoint, const std::string& token,
                                                    const std::string& label,
                                                    const std::optional<std::string>& device_id,
                                                    const std::optional<std::string>& profile) {
  auto store = kiv::profile::ProfileStore::from_env();
  if (!store) return err(store.error().to_string());
  kiv::pairing::EnrollmentInputs inputs{std::move(store).value(), endpoint, token, label, device_id, profile};
  auto enrolled = kiv::pairing::Pairing::enroll(connector, inputs);
  if (!enrolled) return err(enrolled.error().to_string());
  return kiv::network::EnrollmentRecord{enrolled->device_id, enrolled->device_name, enrolled->endpoint,
                                        enrolled->profile, enrolled->credentials_file.string()};
}

kiv::base::Status<std::string> pair_set_enabled(const kiv::client::ConnectorPtr& connector,
                                                const kiv::selection::RootSelection& selection,
                                                const std::optional<std::string>& endpoint, const std::string& pair_id,
                                                bool enabled) {
  auto selector = kiv::pairing::PairedDeviceSelector::parse(pair_id);
  if (!selector) return err(selector.error().to_string());
  auto selected = select_required(connector, selection, endpoint);
  if (!selected) return err(std::move(selected).error());
  auto changed = selected->timed().pairing().set_enabled(selector.value(), enabled);
  if (!changed) return err(changed.error().to_string());
  return Ok{};
}

kiv::base::Status<std::string> trust(const kiv::client::ConnectorPtr& connector,
                                     const kiv::selection::RootSelection& selection, kiv::network::TrustAction action,
                                     const std::string& device) {
  auto selected = select_required(connector, selection, std::nullopt);
  if (!selected) return err(std::move(selected).error());
  auto selector = kiv::pairing::PairedDeviceSelector::parse(device);
  if (!selector) return err(selector.error().to_string());
  auto pairing = selected->timed().pairing();
  if (action == kiv::network::TrustAction::unpair) {
    auto removed = pairing.unpair(selector.value());
    if (!removed) return err(removed.error().to_string());
  } else {
    auto changed = pairing.set_enabled(selector.value(), action == kiv::network::TrustAction::enable);
    if (!changed) return err(changed.error().to_string());
  }
  return Ok{};
}

}  // namespace kiv::cli_network::family
