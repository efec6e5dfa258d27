#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "kiv/base/whitespace.hpp"
#include "kiv/daemon/pairing/file_store.hpp"

namespace kiv::daemon::pairing::persistence {
namespace {

using kiv::base::err;

// 64 ASCII hexadecimal digits of either case.
bool is_digest_text(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

PairingError placeholder_update(std::string message) {
  return PairingError::update(std::string(kStorePlaceholder), std::move(message));
}

}  // namespace

kiv::base::Status<PairingError> validate_store(const StoreFile& store) {
  if (store.version != StoreFile::kVersion) {
    return err(PairingError::unsupported_version(store.version, std::string(kStorePlaceholder)));
  }
  std::unordered_set<std::string_view> pair_ids;
  std::unordered_map<std::string_view, std::string_view> credential_owner;  // digest -> first pair ID
  for (const auto& device : store.devices) {
    if (kiv::base::is_blank(device.pair_id)) return err(PairingError::empty_pair_id());
    if (!pair_ids.insert(device.pair_id).second) return err(PairingError::duplicate_pair_id(device.pair_id));
    for (const auto& credential : device.device_credentials) {
      if (!is_digest_text(credential.credential_sha256)) {
        return err(placeholder_update("invalid Device credential digest"));
      }
      auto [first, inserted] = credential_owner.emplace(credential.credential_sha256, device.pair_id);
      if (!inserted) return err(PairingError::duplicate_credential_digest(std::string(first->second)));
    }
  }
  std::unordered_set<std::string_view> token_digests;
  for (const auto& token : store.tokens) {
    if (!is_digest_text(token.digest) || !token_digests.insert(token.digest).second) {
      return err(placeholder_update("invalid or duplicate pairing token digest"));
    }
  }
  return kiv::base::Ok{};
}

}  // namespace kiv::daemon::pairing::persistence
