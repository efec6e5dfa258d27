#include <string>

#include <gtest/gtest.h>

#include "kiv/base/secret_compare.hpp"

namespace kiv::base {
namespace {

TEST(ConstantTimeEqual, ComparesEveryByteAndTheLength) {
  const std::string digest(64, 'a');
  EXPECT_TRUE(constant_time_equal(digest, std::string(64, 'a')));
  EXPECT_FALSE(constant_time_equal(digest, std::string(63, 'a') + "b"));
  EXPECT_FALSE(constant_time_equal("b" + std::string(63, 'a'), digest));
  EXPECT_FALSE(constant_time_equal(digest, std::string(63, 'a')));
  EXPECT_FALSE(constant_time_equal(std::string("a\0b", 3), std::string("a\0c", 3)));
  EXPECT_TRUE(constant_time_equal("", ""));
}

}  // namespace
}  // namespace kiv::base
