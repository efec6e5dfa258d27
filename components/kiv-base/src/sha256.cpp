// The digest-only interface links just the SHA-256 code into bin/kiv; the
// provider road would bring OpenSSL's whole algorithm table and its relocations
// into every start-up. It is deprecated, not removed, in OpenSSL 3.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include "kiv/base/sha256.hpp"

namespace kiv::base {

struct Sha256::State {
  SHA256_CTX ctx{};

  void reset() { SHA256_Init(&ctx); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) { state_->reset(); }
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::uint8_t> data) {
  if (!data.empty()) SHA256_Update(&state_->ctx, data.data(), data.size());
}

void Sha256::update(std::string_view data) {
  if (!data.empty()) SHA256_Update(&state_->ctx, data.data(), data.size());
}

Sha256Bytes Sha256::finish() {
  Sha256Bytes digest{};
  SHA256_Final(digest.data(), &state_->ctx);
  state_->reset();
  return digest;
}

Sha256Bytes sha256(std::string_view data) {
  Sha256 hasher;
  hasher.update(data);
  return hasher.finish();
}

std::string sha256_hex(std::string_view data) { return to_hex(sha256(data)); }

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (auto b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
  return out;
}

}  // namespace kiv::base
