#include "kiv/base/siphash.hpp"

namespace kiv::base {
namespace {

constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  }
};

}  // namespace

SipHasher13::SipHasher13(std::uint64_t key0, std::uint64_t key1)
    : v0_(key0 ^ 0x736f6d6570736575ull),
      v1_(key1 ^ 0x646f72616e646f6dull),
      v2_(key0 ^ 0x6c7967656e657261ull),
      v3_(key1 ^ 0x7465646279746573ull) {}

void SipHasher13::compress(std::uint64_t block) {
  SipState s{v0_, v1_, v2_, v3_};
  s.v3 ^= block;
  s.round();
  s.v0 ^= block;
  v0_ = s.v0; v1_ = s.v1; v2_ = s.v2; v3_ = s.v3;
}

void SipHasher13::write(std::span<const std::uint8_t> bytes) {
  length_ += bytes.size();
  for (std::uint8_t b : bytes) {
    tail_ |= static_cast<std::uint64_t>(b) << (8 * tail_length_);
    if (++tail_length_ == 8) {
      compress(tail_);
      tail_ = 0;
      tail_length_ = 0;
    }
  }
}

void SipHasher13::write(std::string_view bytes) {
  write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

namespace {
template <typename T>
void write_le(SipHasher13& hasher, T value) {
  std::uint8_t bytes[sizeof(T)];
  for (std::size_t k = 0; k < sizeof(T); ++k) bytes[k] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * k));
  hasher.write(std::span<const std::uint8_t>(bytes, sizeof(T)));
}
}  // namespace

void SipHasher13::write_u8(std::uint8_t value) { write_le(*this, value); }
void SipHasher13::write_u16(std::uint16_t value) { write_le(*this, value); }
void SipHasher13::write_u32(std::uint32_t value) { write_le(*this, value); }
void SipHasher13::write_u64(std::uint64_t value) { write_le(*this, value); }
void SipHasher13::write_usize(std::size_t value) { write_le(*this, static_cast<std::uint64_t>(value)); }

void SipHasher13::write_str(std::string_view text) {
  write(text);
  write_u8(0xFF);
}

std::uint64_t SipHasher13::finish() const {
  std::uint64_t block = (length_ & 0xFF) << 56 | tail_;
  SipState s{v0_, v1_, v2_, v3_};
  s.v3 ^= block;
  s.round();
  s.v0 ^= block;
  s.v2 ^= 0xFF;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::uint64_t siphash13(std::string_view bytes) {
  SipHasher13 hasher;
  hasher.write(bytes);
  return hasher.finish();
}

}  // namespace kiv::base
