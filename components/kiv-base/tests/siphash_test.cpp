#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv/base/siphash.hpp"

namespace kiv::base {
namespace {

// SipHash-c-d written straight from the algorithm's definition: the whole
// message padded with zeros and its length byte, processed in one pass.
std::uint64_t reference_siphash(std::uint64_t k0, std::uint64_t k1, const std::vector<std::uint8_t>& message,
                                int c_rounds, int d_rounds) {
  auto rotl = [](std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); };
  std::uint64_t v[4] = {k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
                        k1 ^ 0x7465646279746573ull};
  auto sip_round = [&] {
    v[0] += v[1]; v[1] = rotl(v[1], 13); v[1] ^= v[0]; v[0] = rotl(v[0], 32);
    v[2] += v[3]; v[3] = rotl(v[3], 16); v[3] ^= v[2];
    v[0] += v[3]; v[3] = rotl(v[3], 21); v[3] ^= v[0];
    v[2] += v[1]; v[1] = rotl(v[1], 17); v[1] ^= v[2]; v[2] = rotl(v[2], 32);
  };
  std::vector<std::uint8_t> padded = message;
  while (padded.size() % 8 != 7) padded.push_back(0);
  padded.push_back(static_cast<std::uint8_t>(message.size()));
  for (std::size_t at = 0; at < padded.size(); at += 8) {
    std::uint64_t m = 0;
    for (int k = 7; k >= 0; --k) m = m << 8 | padded[at + static_cast<std::size_t>(k)];
    v[3] ^= m;
    for (int r = 0; r < c_rounds; ++r) sip_round();
    v[0] ^= m;
  }
  v[2] ^= 0xff;
  for (int r = 0; r < d_rounds; ++r) sip_round();
  return v[0] ^ v[1] ^ v[2] ^ v[3];
}

std::vector<std::uint8_t> counting_bytes(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t k = 0; k < n; ++k) bytes[k] = static_cast<std::uint8_t>(k);
  return bytes;
}

constexpr std::uint64_t kKey0 = 0x0706050403020100ull;  // key bytes 00..0f
constexpr std::uint64_t kKey1 = 0x0f0e0d0c0b0a0908ull;

TEST(SipHash, ReferenceMatchesThePublishedVectors) {
  // SipHash-2-4 example of the algorithm's paper: key 00..0f, message 00..0e.
  EXPECT_EQ(reference_siphash(kKey0, kKey1, counting_bytes(15), 2, 4), 0xa129ca6149be45e5ull);
  // SipHash-1-3 vectors for key 00..0f and the messages of length 0 and 1.
  EXPECT_EQ(reference_siphash(kKey0, kKey1, counting_bytes(0), 1, 3), 0xabac0158050fc4dcull);
  EXPECT_EQ(reference_siphash(kKey0, kKey1, counting_bytes(1), 1, 3), 0xc9f49bf37d57ca93ull);
}

TEST(SipHash, MatchesTheReferenceForEveryLengthAndSplit) {
  for (std::size_t length = 0; length <= 64; ++length) {
    auto message = counting_bytes(length);
    for (auto [k0, k1] : {std::pair{std::uint64_t{0}, std::uint64_t{0}}, std::pair{kKey0, kKey1}}) {
      std::uint64_t expected = reference_siphash(k0, k1, message, 1, 3);
      SipHasher13 whole(k0, k1);
      whole.write(message);
      ASSERT_EQ(whole.finish(), expected) << length;
      for (std::size_t split = 0; split <= length; split += 3) {
        SipHasher13 parts(k0, k1);
        parts.write(std::span(message).first(split));
        parts.write(std::span(message).subspan(split));
        ASSERT_EQ(parts.finish(), expected) << length << "/" << split;
      }
    }
  }
}

TEST(SipHash, ZeroKeysByDefault) {
  EXPECT_EQ(SipHasher13().finish(), 0xd1fba762150c532cull);
  EXPECT_EQ(siphash13(""), 0xd1fba762150c532cull);
  EXPECT_EQ(siphash13("hello"), reference_siphash(0, 0, {'h', 'e', 'l', 'l', 'o'}, 1, 3));
}

TEST(SipHash, IntegersAreWrittenLittleEndian) {
  SipHasher13 typed;
  typed.write_u8(0x01);
  typed.write_u16(0x0302);
  typed.write_u32(0x07060504);
  typed.write_u64(0x0f0e0d0c0b0a0908ull);
  typed.write_usize(0x1716151413121110ull);
  typed.write_str("ab");
  std::vector<std::uint8_t> bytes = counting_bytes(24);
  bytes.erase(bytes.begin());
  bytes.insert(bytes.end(), {'a', 'b', 0xff});
  EXPECT_EQ(typed.finish(), reference_siphash(0, 0, bytes, 1, 3));
}

TEST(SipHash, FinishDoesNotEndTheStream) {
  SipHasher13 hasher;
  hasher.write(std::string_view("abc"));
  std::uint64_t first = hasher.finish();
  EXPECT_EQ(hasher.finish(), first);
  hasher.write(std::string_view("def"));
  EXPECT_EQ(hasher.finish(), siphash13("abcdef"));
}

}  // namespace
}  // namespace kiv::base
