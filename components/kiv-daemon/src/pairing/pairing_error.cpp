#include "kiv/daemon/pairing/pairing_error.hpp"

#include "kiv/base/quote.hpp"

namespace kiv::daemon::pairing {

PairingError PairingError::ambiguous_label(std::string selector, std::vector<std::string> candidates) {
  PairingError error(Kind::AmbiguousLabel, std::move(selector));
  error.candidates_ = std::move(candidates);
  return error;
}

std::string PairingError::to_string() const {
  switch (kind_) {
    case Kind::EmptyPairId: return "pair_id must not be empty";
    case Kind::InvalidTokenLifetime: return "pairing token lifetime must be greater than zero";
    case Kind::InvalidToken: return "pairing token is invalid, expired, or has already been consumed";
    case Kind::DeadlineOutOfRange: return "system clock cannot represent a pairing token deadline";
    case Kind::RandomSource: return "failed to generate a secure pairing token: " + subject_;
    case Kind::DeviceNotFound: return "paired device was not found: " + subject_;
    case Kind::AmbiguousLabel: {
      std::string joined;
      for (const auto& id : candidates_) joined += (joined.empty() ? "" : ", ") + id;
      return "paired Device label " + kiv::base::debug_quote(subject_) + " is ambiguous; candidate IDs: " + joined;
    }
    case Kind::CredentialNotFound: return "Device credential was not found";
    case Kind::Unauthorized: return "Device credential is not paired or has been revoked";
    case Kind::DuplicatePairId: return "duplicate paired-device ID: " + subject_;
    case Kind::DuplicateCredentialDigest: return "Device credential digest is already assigned to paired Device " + subject_;
    case Kind::Read: return "failed to read pairing store " + subject_ + ": " + detail_;
    case Kind::Invalid: return "invalid pairing store " + subject_ + ": " + detail_;
    case Kind::UnsupportedVersion:
      return "unsupported pairing store version " + std::to_string(number_) + " in " + subject_;
    case Kind::Update: return "failed to update pairing store " + subject_ + ": " + detail_;
    case Kind::DurabilityUnconfirmed:
      return "pairing store revision " + std::to_string(number_) +
             " committed, but directory durability could not be confirmed: " + detail_;
    case Kind::Untrusted: return "refusing pairing store " + subject_ + ": " + detail_;
    case Kind::PairIdTooLong:
      return "a paired Device's ID may be at most " + std::to_string(kMostPairIdBytes) + " bytes (one of " +
             std::to_string(number_) + " given)";
    case Kind::LabelTooLong:
      return "a paired Device's label may be at most " + std::to_string(kMostPairLabelBytes) + " bytes (one of " +
             std::to_string(number_) + " given)";
  }
  return {};
}

}  // namespace kiv::daemon::pairing
