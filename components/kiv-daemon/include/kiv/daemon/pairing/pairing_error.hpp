#pragma once
// The pairing store's error: one kind per failure, with its fixed text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/base/result.hpp"

namespace kiv::daemon::pairing {

class PairingError {
 public:
  enum class Kind : std::uint8_t {
    EmptyPairId,
    InvalidTokenLifetime,
    InvalidToken,
    DeadlineOutOfRange,
    RandomSource,
    DeviceNotFound,
    AmbiguousLabel,
    CredentialNotFound,
    Unauthorized,
    DuplicatePairId,
    DuplicateCredentialDigest,
    Read,
    Invalid,
    UnsupportedVersion,
    Update,
    DurabilityUnconfirmed,
    Untrusted,
    PairIdTooLong,
    LabelTooLong,
  };

  static PairingError empty_pair_id() { return PairingError(Kind::EmptyPairId); }
  static PairingError invalid_token_lifetime() { return PairingError(Kind::InvalidTokenLifetime); }
  static PairingError invalid_token() { return PairingError(Kind::InvalidToken); }
  static PairingError deadline_out_of_range() { return PairingError(Kind::DeadlineOutOfRange); }
  static PairingError random_source(std::string error) { return PairingError(Kind::RandomSource, std::move(error)); }
  static PairingError device_not_found(std::string selector) {
    return PairingError(Kind::DeviceNotFound, std::move(selector));
  }
  static PairingError ambiguous_label(std::string selector, std::vector<std::string> candidates);
  static PairingError credential_not_found() { return PairingError(Kind::CredentialNotFound); }
  static PairingError unauthorized() { return PairingError(Kind::Unauthorized); }
  static PairingError duplicate_pair_id(std::string pair_id) {
    return PairingError(Kind::DuplicatePairId, std::move(pair_id));
  }
  static PairingError duplicate_credential_digest(std::string pair_id) {
    return PairingError(Kind::DuplicateCredentialDigest, std::move(pair_id));
  }
  static PairingError read(std::string path, std::string io_error) {
    return PairingError(Kind::Read, std::move(path), std::move(io_error));
  }
  static PairingError invalid(std::string path, std::string reader_error) {
    return PairingError(Kind::Invalid, std::move(path), std::move(reader_error));
  }
  static PairingError unsupported_version(std::uint32_t version, std::string path) {
    return PairingError(Kind::UnsupportedVersion, std::move(path), {}, version);
  }
  static PairingError update(std::string path, std::string message) {
    return PairingError(Kind::Update, std::move(path), std::move(message));
  }
  static PairingError durability_unconfirmed(std::uint64_t revision, std::string io_error) {
    return PairingError(Kind::DurabilityUnconfirmed, {}, std::move(io_error), revision);
  }
  // A store another user could have written: "refusing pairing store {}: {}".
  static PairingError untrusted(std::string path, std::string reason) {
    return PairingError(Kind::Untrusted, std::move(path), std::move(reason));
  }

  // "a paired Device's ID may be at most {bound} bytes (one of {given} given)"
  static PairingError pair_id_too_long(std::size_t given) { return PairingError(Kind::PairIdTooLong, {}, {}, given); }
  // "a paired Device's label may be at most {bound} bytes (one of {given} given)"
  static PairingError label_too_long(std::size_t given) { return PairingError(Kind::LabelTooLong, {}, {}, given); }

  Kind kind() const { return kind_; }
  // The selector, pair ID or path the error names (empty when none).
  const std::string& subject() const { return subject_; }
  // The candidate pair IDs of AmbiguousLabel, in list order.
  const std::vector<std::string>& candidates() const { return candidates_; }
  std::string to_string() const;

  friend bool operator==(const PairingError&, const PairingError&) = default;

 private:
  explicit PairingError(Kind kind, std::string subject = {}, std::string detail = {}, std::uint64_t number = 0)
      : kind_(kind), subject_(std::move(subject)), detail_(std::move(detail)), number_(number) {}

  Kind kind_;
  std::string subject_;
  std::string detail_;
  std::uint64_t number_ = 0;
  std::vector<std::string> candidates_;
};

// The bounds of what an enrolling peer names itself: the store keeps both
// for as long as the Device stays paired.
inline constexpr std::size_t kMostPairIdBytes = 128;
inline constexpr std::size_t kMostPairLabelBytes = 256;

template <typename T>
using StoreResult = kiv::base::Result<T, PairingError>;

// The path text validation errors name in place of a store path.
inline constexpr std::string_view kStorePlaceholder = "<pairing-store>";

}  // namespace kiv::daemon::pairing
