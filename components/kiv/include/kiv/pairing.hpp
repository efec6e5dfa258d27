#pragma once
// Pairing: issuing bootstrap tokens, enrolling with a remote daemon, and
// enabling, disabling or forgetting a paired Device.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "kiv/client.hpp"
#include "kiv/error.hpp"
#include "kiv/profile.hpp"

namespace kiv::pairing {

class PairingError {
 public:
  enum class Kind {
    Unauthorized,
    NotFound,
    AmbiguousSelector,
    InvalidRequest,
    Conflict,
    NotConfigured,
    Unavailable,
    Protocol,
    EmptySelector,
    InvalidPairingEndpoint,
    TokenLifetimeOutOfRange,
    IdentityGeneration,
    CallerLocalDeviceCount,
    Device,
    Profile,
    Connect,
    NoAnswer,
  };
  PairingError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  // The kind chosen by the failed call's category.
  static PairingError from_call(std::string_view label, kiv::error::GrpcStatus status);
  Kind kind() const { return kind_; }
  const std::string& to_string() const { return message_; }

 private:
  Kind kind_;
  std::string message_;
};

template <typename T>
using PairingResult = kiv::base::Result<T, PairingError>;

class PairedDeviceSelector {
 public:
  static PairingResult<PairedDeviceSelector> parse(std::string_view text);
  const std::string& str() const { return text_; }

 private:
  explicit PairedDeviceSelector(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// How long enrollment waits for each answer of the remote daemon.
inline constexpr std::chrono::seconds kEnrollCallTime{30};

// 16 bytes of the system's entropy as 32 lower-case hexadecimal digits.
PairingResult<std::string> random_identity();

struct EnrollmentInputs {
  kiv::profile::ProfileStore store;
  std::string endpoint;
  std::string token;
  std::string label;
  std::optional<std::string> device_id;
  std::optional<std::string> profile;
};

struct Enrollment {
  std::string device_id;
  std::string device_name;
  std::string profile;
  std::string endpoint;
  std::filesystem::path credentials_file;
};

class Pairing {
 public:
  explicit Pairing(kiv::client::Client client) : client_(std::move(client)) {}
  PairingResult<std::string> create_token(const std::optional<std::uint64_t>& ttl_seconds) const;
  PairingResult<bool> set_enabled(const PairedDeviceSelector& selector, bool enabled) const;
  PairingResult<bool> unpair(const PairedDeviceSelector& selector) const;
  // Needs no daemon client: opens its own connections.
  static PairingResult<Enrollment> enroll(const kiv::client::ConnectorPtr& connector, const EnrollmentInputs& inputs);

 private:
  kiv::client::Client client_;
};

}  // namespace kiv::pairing
