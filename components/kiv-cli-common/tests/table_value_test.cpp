#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "kiv/cli_common/table_value.hpp"

namespace kiv::cli_common {
namespace {

TEST(TableValueTest, Texts) {
  const std::string owned = "DEVICE ID";
  const std::string_view borrowed = "né 日本";
  EXPECT_EQ(table_value(owned), "DEVICE ID");
  EXPECT_EQ(table_value(borrowed), "né 日本");
  EXPECT_EQ(table_value("literal"), "literal");
  EXPECT_EQ(table_value(std::string()), "");
  EXPECT_EQ(table_value(std::string_view("a\0b", 3)), std::string("a\0b", 3));
}

TEST(TableValueTest, Booleans) {
  EXPECT_EQ(table_value(true), "true");
  EXPECT_EQ(table_value(false), "false");
}

TEST(TableValueTest, UnsignedIntegersAsPlainDigits) {
  EXPECT_EQ(table_value(std::uint32_t{0}), "0");
  EXPECT_EQ(table_value(std::uint32_t{1234567}), "1234567");
  EXPECT_EQ(table_value(std::numeric_limits<std::uint32_t>::max()), "4294967295");
  EXPECT_EQ(table_value(std::uint64_t{1000000}), "1000000");
  EXPECT_EQ(table_value(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(table_value(std::size_t{65536}), "65536");
  EXPECT_EQ(table_value(std::numeric_limits<unsigned long long>::max()), "18446744073709551615");
}

}  // namespace
}  // namespace kiv::cli_common
