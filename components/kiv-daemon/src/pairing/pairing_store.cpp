#include "kiv/daemon/pairing/pairing_store.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <vector>

#include "kiv/base/quote.hpp"
#include "kiv/base/secret_compare.hpp"
#include "kiv/base/sha256.hpp"
#include "kiv/base/unique_fd.hpp"
#include "kiv/base/whitespace.hpp"

namespace kiv::daemon::pairing {
namespace {

using kiv::base::err;
using persistence::PairingTokenRecord;
using persistence::StoreFile;
using ApiError = kiv::daemon::PairingError;

template <std::size_t N>
StoreResult<std::string> random_hex() {
  std::uint8_t bytes[N];
  if (::getentropy(bytes, N) != 0) return err(PairingError::random_source(kiv::base::os_error_text(errno)));
  return kiv::base::to_hex(bytes);
}

struct EpochTime {
  std::uint64_t secs;
  std::uint32_t nanos;
};

StoreResult<EpochTime> since_epoch(std::chrono::system_clock::time_point now) {
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  if (nanos < 0) return err(PairingError::deadline_out_of_range());
  auto unsigned_nanos = static_cast<std::uint64_t>(nanos);
  return EpochTime{unsigned_nanos / 1'000'000'000, static_cast<std::uint32_t>(unsigned_nanos % 1'000'000'000)};
}

// Whole seconds of now + lifetime.
StoreResult<std::uint64_t> deadline_after(EpochTime now, kiv::base::Duration lifetime) {
  std::uint64_t carry = (now.nanos + lifetime.nanos) / kiv::base::Duration::kNanosPerSec;
  if (lifetime.secs > std::numeric_limits<std::uint64_t>::max() - now.secs - carry) {
    return err(PairingError::deadline_out_of_range());
  }
  return now.secs + lifetime.secs + carry;
}

PairingRecord* find_device(StoreFile& store, std::string_view pair_id) {
  for (auto& device : store.devices)
    if (device.pair_id == pair_id) return &device;
  return nullptr;
}

template <typename T>
kiv::daemon::PairingResult<T> to_api(StoreResult<T> result) {
  if (!result) return err(control_error(result.error()));
  return std::move(result).value();
}

}  // namespace

std::string token_digest(std::string_view text) { return kiv::base::sha256_hex(text); }

ApiError control_error(const PairingError& error) {
  using Kind = PairingError::Kind;
  switch (error.kind()) {
    case Kind::EmptyPairId:
    case Kind::PairIdTooLong:
    case Kind::LabelTooLong:
    case Kind::InvalidTokenLifetime:
    case Kind::DuplicatePairId:
    case Kind::DuplicateCredentialDigest: return ApiError::invalid_request(error.to_string());
    case Kind::InvalidToken: return ApiError::invalid_token();
    case Kind::DeviceNotFound: return ApiError::device_not_found(error.subject());
    case Kind::CredentialNotFound: return ApiError::device_not_found("Device credential");
    case Kind::AmbiguousLabel: {
      std::string joined;
      for (const auto& id : error.candidates()) joined += (joined.empty() ? "" : ", ") + id;
      return ApiError::ambiguous_selector(kiv::base::debug_quote(error.subject()) + "; candidate IDs: " + joined);
    }
    case Kind::Unauthorized: return ApiError::credential_not_active();
    default: return ApiError::persistence_failed(error.to_string());
  }
}

StoreResult<std::shared_ptr<PairingStore>> PairingStore::open(std::filesystem::path path) {
  auto store = persistence::FileStore::open(std::move(path));
  if (!store) return err(std::move(store).error());
  return std::make_shared<PairingStore>(std::move(store).value());
}

kiv::daemon::PairingResult<CallerId> PairingStore::authenticate_bearer(std::string_view credential) {
  const std::string digest = token_digest(credential);
  auto pair_id = store_->with_snapshot([&](const StoreFile& store) -> StoreResult<std::string> {
    for (const auto& device : store.devices) {
      for (const auto& stored : device.device_credentials) {
        if (!kiv::base::constant_time_equal(stored.credential_sha256, digest)) continue;
        if (device.enabled && stored.state == CredentialState::Active) return device.pair_id;
        return err(PairingError::unauthorized());
      }
    }
    return err(PairingError::unauthorized());
  });
  if (!pair_id) return err(control_error(pair_id.error()));
  return CallerId::paired_device(pair_id.value());
}

kiv::daemon::PairingResult<std::string> PairingStore::issue_token(const CallerId& caller,
                                                                  std::optional<kiv::base::Duration> lifetime) {
  if (!caller.is_local_owner()) return err(ApiError::not_permitted());
  return to_api(issue(lifetime));
}

kiv::daemon::PairingResult<Enrollment> PairingStore::enroll(std::string_view token, std::string_view device_id,
                                                            std::string_view label) {
  return to_api(consume(token, device_id, label));
}

kiv::daemon::PairingResult<bool> PairingStore::revoke_device_credentials(const CallerId& caller,
                                                                         std::string_view selector) {
  if (!caller.is_local_owner()) return err(ApiError::not_permitted());
  return to_api(revoke(selector));
}

kiv::daemon::PairingResult<bool> PairingStore::set_enabled(const CallerId& caller, std::string_view selector,
                                                           bool enabled) {
  if (!caller.is_local_owner()) return err(ApiError::not_permitted());
  return to_api(enable(selector, enabled));
}

kiv::daemon::PairingResult<bool> PairingStore::unpair(const CallerId& caller, std::string_view selector) {
  if (!caller.is_local_owner()) return err(ApiError::not_permitted());
  return to_api(remove(selector));
}

StoreResult<std::string> PairingStore::resolve_pair_id(std::string_view selector) const {
  const std::string_view wanted = kiv::base::trim_unicode_whitespace(selector);
  if (wanted.empty()) return err(PairingError::empty_pair_id());
  const std::vector<PairingRecord> devices = store_->devices();
  for (const auto& device : devices)
    if (device.pair_id == wanted) return device.pair_id;

  auto pick = [&](auto matches) -> std::optional<StoreResult<std::string>> {
    std::vector<std::string> found;
    for (const auto& device : devices)
      if (matches(device)) found.push_back(device.pair_id);
    if (found.empty()) return std::nullopt;
    if (found.size() > 1) return err(PairingError::ambiguous_label(std::string(wanted), std::move(found)));
    return std::move(found.front());
  };
  if (auto labelled = pick([&](const PairingRecord& device) { return device.label == wanted; })) return *labelled;
  if (auto prefixed = pick([&](const PairingRecord& device) { return device.pair_id.starts_with(wanted); })) {
    return *prefixed;
  }
  return err(PairingError::device_not_found(std::string(wanted)));
}

StoreResult<std::string> PairingStore::issue(std::optional<kiv::base::Duration> lifetime) {
  std::optional<std::uint64_t> deadline;
  if (lifetime) {
    if (lifetime->is_zero()) return err(PairingError::invalid_token_lifetime());
    auto now = since_epoch(clock_());
    if (!now) return err(std::move(now).error());
    auto sum = deadline_after(now.value(), *lifetime);
    if (!sum) return err(std::move(sum).error());
    deadline = sum.value();
  }
  auto token = random_hex<16>();
  if (!token) return token;
  const std::string digest = token_digest(token.value());
  auto stored = store_->update([&](StoreFile& store) -> kiv::base::Status<PairingError> {
    store.tokens.push_back(PairingTokenRecord{digest, deadline});
    return kiv::base::Ok{};
  });
  if (!stored) return err(std::move(stored).error());
  return token;
}

StoreResult<Enrollment> PairingStore::consume(std::string_view token, std::string_view device_id,
                                              std::string_view label) {
  // Refused before the token is looked at, so that it stays usable.
  if (device_id.size() > kMostPairIdBytes) return err(PairingError::pair_id_too_long(device_id.size()));
  if (label.size() > kMostPairLabelBytes) return err(PairingError::label_too_long(label.size()));
  auto now = since_epoch(clock_());
  if (!now) return err(std::move(now).error());
  const std::string digest = token_digest(token);
  auto credential = random_hex<32>();
  if (!credential) return err(std::move(credential).error());
  const std::string credential_digest = token_digest(credential.value());

  auto consumed = store_->update([&](StoreFile& store) -> kiv::base::Status<PairingError> {
    auto presented = std::find_if(store.tokens.begin(), store.tokens.end(), [&](const PairingTokenRecord& record) {
      return kiv::base::constant_time_equal(record.digest, digest);
    });
    if (presented == store.tokens.end()) return err(PairingError::invalid_token());
    if (presented->expires_at && *presented->expires_at <= now->secs) return err(PairingError::invalid_token());
    if (find_device(store, device_id)) return err(PairingError::duplicate_pair_id(std::string(device_id)));
    store.tokens.erase(presented);
    store.devices.push_back(PairingRecord{std::string(device_id), std::string(label), true,
                                          {DeviceCredential{credential_digest, CredentialState::Active}}});
    return kiv::base::Ok{};
  });
  if (!consumed) return err(std::move(consumed).error());
  return Enrollment{std::string(device_id), std::move(credential).value()};
}

StoreResult<bool> PairingStore::revoke(std::string_view selector) {
  auto pair_id = resolve_pair_id(selector);
  if (!pair_id) return err(std::move(pair_id).error());
  return store_->update([&](StoreFile& store) -> StoreResult<bool> {
    PairingRecord* device = find_device(store, pair_id.value());
    if (!device) return err(PairingError::device_not_found(pair_id.value()));
    bool any_active = false;
    for (auto& credential : device->device_credentials) {
      any_active = any_active || credential.state == CredentialState::Active;
      credential.state = CredentialState::Revoked;
    }
    if (!any_active) return err(PairingError::credential_not_found());
    return true;
  });
}

StoreResult<bool> PairingStore::enable(std::string_view selector, bool enabled) {
  auto pair_id = resolve_pair_id(selector);
  if (!pair_id) return err(std::move(pair_id).error());
  return store_->update([&](StoreFile& store) -> StoreResult<bool> {
    PairingRecord* device = find_device(store, pair_id.value());
    if (!device) return err(PairingError::device_not_found(pair_id.value()));
    const bool changed = device->enabled != enabled;
    device->enabled = enabled;
    return changed;
  });
}

StoreResult<bool> PairingStore::remove(std::string_view selector) {
  auto pair_id = resolve_pair_id(selector);
  if (!pair_id) return err(std::move(pair_id).error());
  return store_->update([&](StoreFile& store) -> StoreResult<bool> {
    auto found = std::find_if(store.devices.begin(), store.devices.end(),
                              [&](const PairingRecord& device) { return device.pair_id == pair_id.value(); });
    if (found == store.devices.end()) return err(PairingError::device_not_found(pair_id.value()));
    store.devices.erase(found);
    return true;
  });
}

}  // namespace kiv::daemon::pairing
