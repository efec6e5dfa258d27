#include "kiv/base/whitespace.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kiv::base {
namespace {

TEST(Whitespace, TrimsUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string text;
    std::string trimmed;
  } cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"  a b  ", "a b"},
      {"\xC2\xA0x\xE3\x80\x80", "x"},            // no-break space, ideographic space
      {"\xE2\x80\xAFx\xC2\x85", "x"},            // narrow no-break space, next line
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},        // zero-width space is not white space
      {"x \xFF", "x \xFF"},                      // an invalid byte is content
      {" \xC2", "\xC2"},                         // so is a cut sequence
      {"\xE1\x9A\x80\xE2\x81\x9Fy", "y"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode_whitespace(c.text), c.trimmed) << c.text;
  EXPECT_TRUE(is_blank(" \xE2\x80\xA8 "));
  EXPECT_FALSE(is_blank("\xE2\x80\x8B"));
}

}  // namespace
}  // namespace kiv::base
