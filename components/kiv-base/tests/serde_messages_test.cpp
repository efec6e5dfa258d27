#include "kiv/base/serde_messages.hpp"

#include <gtest/gtest.h>

namespace kiv::base::serde {
namespace {

TEST(SerdeMessagesTest, DescribesWhatWasFound) {
  struct Case {
    Json value;
    std::string text;
  };
  const std::vector<Case> cases = {
      {Json(nullptr), "null"},
      {Json(true), "boolean `true`"},
      {Json(std::uint64_t{5}), "integer `5`"},
      {Json(std::int64_t{-3}), "integer `-3`"},
      {Json(1.5), "floating point `1.5`"},
      {Json("a\"b"), "string \"a\\\"b\""},
      {Json::array(), "sequence"},
      {Json::object(), "map"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unexpected(c.value), c.text);
  }
}

TEST(SerdeMessagesTest, MessagesReadAsTheSystemWritesThem) {
  EXPECT_EQ(invalid_type(Json(nullptr), "struct T"), "invalid type: null, expected struct T");
  EXPECT_EQ(missing_field("command_id"), "missing field `command_id`");
  EXPECT_EQ(duplicate_field("x"), "duplicate field `x`");
  EXPECT_EQ(unknown_field("foo", {}), "unknown field `foo`, there are no fields");
  EXPECT_EQ(unknown_field("foo", {"a"}), "unknown field `foo`, expected `a`");
  EXPECT_EQ(unknown_field("foo", {"a", "b"}), "unknown field `foo`, expected `a` or `b`");
  EXPECT_EQ(unknown_field("foo", {"a", "b", "c"}), "unknown field `foo`, expected one of `a`, `b`, `c`");
  EXPECT_EQ(invalid_length(2, "3 elements"), "invalid length 2, expected 3 elements");
}

}  // namespace
}  // namespace kiv::base::serde
