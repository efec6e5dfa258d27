#include <string>

#include <gtest/gtest.h>

#include "kiv/base/sha256.hpp"

namespace kiv::base {
namespace {

TEST(Sha256, KnownDigests) {
  struct Case {
    std::string input;
    std::string hex;
  };
  for (const Case& c : {
           Case{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
           Case{"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
           Case{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
           Case{std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
       }) {
    EXPECT_EQ(sha256_hex(c.input), c.hex);
  }
}

TEST(Sha256, IncrementalEqualsOneShotAndRestartsAfterFinish) {
  std::string data;
  for (int k = 0; k < 300; ++k) data.push_back(static_cast<char>(k * 7));
  Sha256 hasher;
  for (std::size_t at = 0; at < data.size(); at += 13) hasher.update(std::string_view(data).substr(at, 13));
  EXPECT_EQ(to_hex(hasher.finish()), sha256_hex(data));
  hasher.update(std::string_view("abc"));
  EXPECT_EQ(to_hex(hasher.finish()), sha256_hex("abc"));
}

TEST(Sha256, HexIsLowerCaseTwoDigitsPerByte) {
  Sha256Bytes zero{};
  EXPECT_EQ(to_hex(zero), std::string(64, '0'));
  const std::uint8_t bytes[] = {0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(to_hex(bytes), "000fa0ff");
  EXPECT_EQ(to_hex(std::span<const std::uint8_t>()), "");
}

}  // namespace
}  // namespace kiv::base
