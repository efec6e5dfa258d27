#pragma once
// The daemon's Pairing: one-time bootstrap tokens, enrollment of paired
// Devices, bearer authentication and trust administration over the pairing
// store file. Only digests are stored; tokens and credentials are shown
// once and never appear in an error.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kiv/daemon/control.hpp"
#include "kiv/daemon/pairing/file_store.hpp"
#include "kiv/daemon/pairing/pairing_error.hpp"

namespace kiv::daemon::pairing {

// SHA-256 of the text exactly as received, as 64 lower-case hex digits.
std::string token_digest(std::string_view text);

// The API-level error of a store error.
kiv::daemon::PairingError control_error(const PairingError& error);

using WallClock = std::function<std::chrono::system_clock::time_point()>;

class PairingStore final : public kiv::daemon::Pairing {
 public:
  // Opens the store file; its error is returned as the store gives it.
  static StoreResult<std::shared_ptr<PairingStore>> open(std::filesystem::path path);

  explicit PairingStore(std::shared_ptr<persistence::FileStore> store, WallClock clock = std::chrono::system_clock::now)
      : store_(std::move(store)), clock_(std::move(clock)) {}

  kiv::daemon::PairingResult<CallerId> authenticate_bearer(std::string_view credential) override;
  kiv::daemon::PairingResult<std::string> issue_token(const CallerId& caller,
                                                      std::optional<kiv::base::Duration> lifetime) override;
  kiv::daemon::PairingResult<Enrollment> enroll(std::string_view token, std::string_view device_id,
                                                std::string_view label) override;
  kiv::daemon::PairingResult<bool> revoke_device_credentials(const CallerId& caller, std::string_view selector) override;
  kiv::daemon::PairingResult<bool> set_enabled(const CallerId& caller, std::string_view selector, bool enabled) override;
  kiv::daemon::PairingResult<bool> unpair(const CallerId& caller, std::string_view selector) override;

  // The pair ID a selector names: an exact ID, else the one Device with
  // that label, else the one ID it begins; white space around it is ignored.
  StoreResult<std::string> resolve_pair_id(std::string_view selector) const;

  const persistence::FileStore& file_store() const { return *store_; }

 private:
  StoreResult<std::string> issue(std::optional<kiv::base::Duration> lifetime);
  StoreResult<Enrollment> consume(std::string_view token, std::string_view device_id, std::string_view label);
  StoreResult<bool> revoke(std::string_view selector);
  StoreResult<bool> enable(std::string_view selector, bool enabled);
  StoreResult<bool> remove(std::string_view selector);

  std::shared_ptr<persistence::FileStore> store_;
  WallClock clock_;
};

}  // namespace kiv::daemon::pairing
