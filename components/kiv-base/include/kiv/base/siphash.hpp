#pragma once
// SipHash-1-3 (one compression round, three finalization rounds) as a
// streaming hasher; integers are hashed as their little-endian bytes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kiv::base {

class SipHasher13 {
 public:
  SipHasher13() : SipHasher13(0, 0) {}
  SipHasher13(std::uint64_t key0, std::uint64_t key1);

  void write(std::span<const std::uint8_t> bytes);
  void write(std::string_view bytes);
  // Integers are written as their little-endian bytes.
  void write_u8(std::uint8_t value);
  void write_u16(std::uint16_t value);
  void write_u32(std::uint32_t value);
  void write_u64(std::uint64_t value);
  void write_usize(std::size_t value);  // 8 bytes on 64-bit targets
  // A text's bytes followed by the byte 0xFF, as text hashing does.
  void write_str(std::string_view text);

  // The hash of everything written so far; writing may continue after it.
  std::uint64_t finish() const;

 private:
  void compress(std::uint64_t block);

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;      // pending bytes, little-endian
  std::size_t tail_length_ = 0;  // 0..7
  std::uint64_t length_ = 0;     // total bytes written
};

// SipHash-1-3 with both keys zero.
std::uint64_t siphash13(std::string_view bytes);

}  // namespace kiv::base
