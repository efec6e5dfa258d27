#pragma once
// What the pairing store file holds: paired Devices with the digests of
// their credentials, and the digests of unconsumed bootstrap tokens.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiv::daemon::pairing {

enum class CredentialState : std::uint8_t { Active, Revoked };

struct DeviceCredential {
  std::string credential_sha256;
  CredentialState state = CredentialState::Active;
  friend bool operator==(const DeviceCredential&, const DeviceCredential&) = default;
};

struct PairingRecord {
  std::string pair_id;
  std::string label;
  bool enabled = true;
  std::vector<DeviceCredential> device_credentials;  // revoked ones included
  friend bool operator==(const PairingRecord&, const PairingRecord&) = default;
};

}  // namespace kiv::daemon::pairing

namespace kiv::daemon::pairing::persistence {

struct PairingTokenRecord {
  std::string digest;
  std::optional<std::uint64_t> expires_at;  // whole seconds since the epoch
  friend bool operator==(const PairingTokenRecord&, const PairingTokenRecord&) = default;
};

struct StoreFile {
  static constexpr std::uint32_t kVersion = 1;
  std::uint32_t version = kVersion;
  std::uint64_t revision = 0;
  std::vector<PairingRecord> devices;       // in enrollment order
  std::vector<PairingTokenRecord> tokens;   // in issue order
  friend bool operator==(const StoreFile&, const StoreFile&) = default;
};

}  // namespace kiv::daemon::pairing::persistence
