#include "kiv/pairing.hpp"

#include <cerrno>
#include <limits>

#include <unistd.h>

#include "kiv/base/quote.hpp"
#include "kiv/base/unique_fd.hpp"
#include "kiv/base/whitespace.hpp"
#include "kiv/devices.hpp"

namespace kiv::pairing {
namespace {

using kiv::base::err;
using Kind = PairingError::Kind;
using kiv::error::ClientErrorCategory;

// Endpoints that name one daemon: the same authority, letter case aside.
bool same_daemon(const kiv::profile::RemoteEndpoint& a, const kiv::profile::RemoteEndpoint& b) {
  return kiv::resource::ascii_lower(a.authority()) == kiv::resource::ascii_lower(b.authority());
}

// What a daemon without a pairing store lacks.
constexpr std::string_view kNoPairingStore = " (a daemon pairs only when started with --pairing-store PATH)";

}  // namespace

PairingError PairingError::from_call(std::string_view label, kiv::error::GrpcStatus status) {
  // A daemon's refusal that already opens with the words of its kind is
  // not led by them again.
  const std::string said = status.message;
  auto client = kiv::error::ClientError::from_status(label, std::move(status));
  const std::string& text = client.message();
  auto error = [&](Kind kind, std::string_view words, std::string_view after = {}) {
    if (said.starts_with(words)) return PairingError(kind, text + std::string(after));
    return PairingError(kind, std::string(words) + ": " + text + std::string(after));
  };
  switch (client.category()) {
    case ClientErrorCategory::PermissionDenied: return error(Kind::Unauthorized, "pairing request is unauthorized");
    case ClientErrorCategory::NotFound: return error(Kind::NotFound, "paired Device was not found");
    case ClientErrorCategory::FailedPrecondition: return error(Kind::AmbiguousSelector, "paired Device selector is ambiguous");
    case ClientErrorCategory::InvalidArgument: return error(Kind::InvalidRequest, "pairing request is invalid");
    case ClientErrorCategory::Conflict: return error(Kind::Conflict, "pairing state conflicts with the request");
    case ClientErrorCategory::Unimplemented: return error(Kind::NotConfigured, "pairing is not configured", kNoPairingStore);
    case ClientErrorCategory::Unavailable: return error(Kind::Unavailable, "pairing service is unavailable");
    case ClientErrorCategory::Internal: break;
  }
  return error(Kind::Protocol, "pairing protocol failed");
}

PairingResult<PairedDeviceSelector> PairedDeviceSelector::parse(std::string_view text) {
  std::string_view trimmed = kiv::base::trim_unicode_whitespace(text);
  if (trimmed.empty()) return err(PairingError(Kind::EmptySelector, "paired Device selector must not be empty"));
  return PairedDeviceSelector(std::string(trimmed));
}

PairingResult<std::string> random_identity() {
  unsigned char bytes[16];
  if (::getentropy(bytes, sizeof bytes) != 0)
    return err(PairingError(Kind::IdentityGeneration,
                            "failed to generate a client Device identity: " + kiv::base::os_error_text(errno)));
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char byte : bytes) {
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0x0f]);
  }
  return out;
}

PairingResult<std::string> Pairing::create_token(const std::optional<std::uint64_t>& ttl_seconds) const {
  kiv::client::v1::CreatePairingTokenRequest request;
  if (ttl_seconds) {
    if (*ttl_seconds > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return err(PairingError(Kind::TokenLifetimeOutOfRange, "pairing token lifetime exceeds the supported range"));
    request.mutable_ttl()->set_seconds(static_cast<std::int64_t>(*ttl_seconds));
    request.mutable_ttl()->set_nanos(0);
  }
  auto response = client_.connection().create_pairing_token(request, client_.deadline());
  if (!response) return err(PairingError::from_call("CreatePairingToken", std::move(response).error()));
  return response->token();
}

PairingResult<bool> Pairing::set_enabled(const PairedDeviceSelector& selector, bool enabled) const {
  kiv::client::v1::SetPairedDeviceEnabledRequest request;
  request.set_device_selector(selector.str());
  request.set_enabled(enabled);
  auto response = client_.connection().set_paired_device_enabled(request, client_.deadline());
  if (!response) return err(PairingError::from_call("SetPairedDeviceEnabled", std::move(response).error()));
  return response->changed();
}

PairingResult<bool> Pairing::unpair(const PairedDeviceSelector& selector) const {
  kiv::client::v1::UnpairDeviceRequest request;
  request.set_device_selector(selector.str());
  auto response = client_.connection().unpair_device(request, client_.deadline());
  if (!response) return err(PairingError::from_call("UnpairDevice", std::move(response).error()));
  return response->removed();
}

PairingResult<Enrollment> Pairing::enroll(const kiv::client::ConnectorPtr& connector, const EnrollmentInputs& inputs) {
  // 1. The endpoint must be a URI, and one the store will keep: refused
  // before anything is sent, not after the token is spent.
  if (inputs.endpoint.empty()) return err(PairingError(Kind::InvalidPairingEndpoint, "pairing endpoint is invalid: empty string"));
  for (char c : inputs.endpoint) {
    auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7f)
      return err(PairingError(Kind::InvalidPairingEndpoint, "pairing endpoint is invalid: invalid uri character"));
  }
  auto endpoint = kiv::profile::validate_profile_endpoint(inputs.endpoint);
  if (!endpoint) return err(PairingError(Kind::Profile, endpoint.error().to_string()));
  // The profiles already saved, read before the token is spent: another
  // profile on this endpoint would hold the same Device, and the new one
  // could not be saved beside it.
  std::vector<kiv::profile::ConfiguredDevice> profiles;
  if (auto listed = inputs.store.list_devices()) {
    profiles = std::move(listed).value();
  } else if (!listed.error().is_missing_store()) {
    return err(PairingError(Kind::Profile, listed.error().to_string()));
  }
  if (inputs.profile) {
    for (const auto& profile : profiles) {
      if (profile.name == *inputs.profile || !same_daemon(profile.endpoint, endpoint.value())) continue;
      return err(PairingError(Kind::Profile, "profile " + kiv::base::debug_quote(profile.name) + " already pairs " +
                                                 profile.endpoint.to_string() + "; pair it again with --profile " +
                                                 profile.name + ", or delete it first (kiv devices profiles delete " +
                                                 profile.name + "); the token was not used"));
    }
  }
  // 2. This client's identity.
  std::string identity;
  if (inputs.device_id) {
    identity = *inputs.device_id;
  } else {
    auto drawn = random_identity();
    if (!drawn) return err(std::move(drawn).error());
    identity = std::move(drawn).value();
  }
  // 3-5. PairDevice on a plain connection of its own.
  kiv::client::v1::PairDeviceRequest request;
  request.set_token(inputs.token);
  request.set_device_id(identity);
  request.set_label(inputs.label);
  const auto pair_deadline = std::chrono::steady_clock::now() + kEnrollCallTime;
  auto paired = connector->pair_device(endpoint->to_string(), request, pair_deadline);
  if (!paired) {
    if (paired.error().code == kiv::error::code::DeadlineExceeded && std::chrono::steady_clock::now() >= pair_deadline)
      return err(PairingError(Kind::NoAnswer, "failed to pair with " + inputs.endpoint + ": the daemon did not answer within " +
                                                  std::to_string(kEnrollCallTime.count()) + " s"));
    return err(PairingError::from_call("PairDevice", std::move(paired).error()));
  }
  const std::string credential = paired->device_credential();
  // 6-7. Prove the credential and list the remote Devices.
  const auto list_deadline = std::chrono::steady_clock::now() + kEnrollCallTime;
  auto connection = connector->connect_paired(endpoint->to_string(), credential, list_deadline);
  if (!connection) return err(PairingError(Kind::Connect, "failed to connect to paired Device: " + connection.error()));
  kiv::client::Client client(connector, std::move(connection).value(), std::nullopt, list_deadline);
  auto devices = client.devices().list();
  if (!devices) return err(PairingError(Kind::Device, devices.error().to_string()));
  // 8. Exactly one caller-local Device.
  std::vector<kiv::devices::Device> local;
  for (auto& device : devices.value())
    if (device.local) local.push_back(std::move(device));
  if (local.size() != 1)
    return err(PairingError(Kind::CallerLocalDeviceCount, "paired endpoint returned " + std::to_string(local.size()) +
                                                              " caller-local Devices; expected exactly one"));
  const kiv::devices::Device& remote = local.front();
  // 10. The profile name.
  std::string profile_name;
  if (inputs.profile) {
    profile_name = *inputs.profile;
  } else {
    for (const auto& profile : profiles) {
      if (profile.device_id == remote.id.str()) {
        profile_name = profile.name;
        break;
      }
    }
    // The Device's name, unless a profile of another Device has it.
    bool name_taken = false;
    for (const auto& profile : profiles) name_taken = name_taken || profile.name == remote.name;
    if (profile_name.empty()) profile_name = !remote.name.empty() && !name_taken ? remote.name : remote.id.short_form();
  }
  // The same Device reached through another spelling of its endpoint.
  for (const auto& profile : profiles) {
    if (profile.device_id != remote.id.str() || profile.name == profile_name) continue;
    return err(PairingError(Kind::Profile, "Device " + remote.id.short_form() + " is already saved as profile " +
                                               kiv::base::debug_quote(profile.name) +
                                               "; the new credential was not saved. On the daemon's host, `kiv devices "
                                               "unpair " + identity + "` removes the pairing just made"));
  }
  // 11. Save it.
  kiv::profile::DeviceProfileInput input{remote.id.str(), remote.name, inputs.endpoint, credential};
  if (auto saved = inputs.store.upsert(profile_name, input); !saved)
    return err(PairingError(Kind::Profile, saved.error().to_string()));
  return Enrollment{remote.id.str(), remote.name, profile_name, inputs.endpoint, inputs.store.path()};
}

}  // namespace kiv::pairing

namespace kiv::client {

kiv::pairing::Pairing Client::pairing() const { return kiv::pairing::Pairing(*this); }

}  // namespace kiv::client
