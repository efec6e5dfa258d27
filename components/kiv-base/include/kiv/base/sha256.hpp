#pragma once
// SHA-256 digests and lower-case hexadecimal text.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace kiv::base {

using Sha256Bytes = std::array<std::uint8_t, 32>;

// Incremental SHA-256. After finish() the hasher starts over empty.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const std::uint8_t> data);
  void update(std::string_view data);
  Sha256Bytes finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

Sha256Bytes sha256(std::string_view data);
// 64 lower-case hexadecimal characters.
std::string sha256_hex(std::string_view data);
// Two lower-case hexadecimal characters per byte, first byte first.
std::string to_hex(std::span<const std::uint8_t> bytes);

}  // namespace kiv::base
