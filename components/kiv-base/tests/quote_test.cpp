#include <string>

#include <gtest/gtest.h>

#include "kiv/base/quote.hpp"

namespace kiv::base {
namespace {

struct Case {
  std::string input;
  std::string expected;
};

TEST(DebugQuote, Table) {
  for (const Case& c : {
           Case{"name", "\"name\""},
           Case{"", "\"\""},
           Case{"a\"b", "\"a\\\"b\""},
           Case{"a\\b", "\"a\\\\b\""},
           Case{"it's", "\"it's\""},
           Case{"\t\r\n", "\"\\t\\r\\n\""},
           Case{std::string("a\0b", 3), "\"a\\0b\""},
           Case{"\x1b[0m", "\"\\u{1b}[0m\""},
           Case{"\x7f", "\"\\u{7f}\""},
           Case{"\xC2\x85", "\"\\u{85}\""},
           Case{"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80\""},
           Case{"e\xCC\x81", "\"e\\u{301}\""},
           Case{"a\xC2\xA0" "b", "\"a\\u{a0}b\""},
           Case{"\xE2\x80\x8B", "\"\\u{200b}\""},
           Case{"\xEF\xBB\xBF", "\"\\u{feff}\""},
           Case{"\xFF", "\"\\xFF\""},
           Case{"a\xC3", "\"a\\xC3\""},
           Case{"\xE2\x82" "x", "\"\\xE2\\x82x\""},
           Case{"\xED\xA0\x80", "\"\\xED\\xA0\\x80\""},
           Case{"ok\xF0\x9F\x98", "\"ok\\xF0\\x9F\\x98\""},
       }) {
    EXPECT_EQ(debug_quote(c.input), c.expected) << c.input;
  }
}

TEST(DebugQuote, OperatingSystemStringsAlsoEscapeTheSingleQuote) {
  EXPECT_EQ(debug_quote_os("it's"), "\"it\\'s\"");
  EXPECT_EQ(debug_quote_os("kiv-\xFF\"x\""), "\"kiv-\\xFF\\\"x\\\"\"");
  EXPECT_EQ(debug_quote_os("nosuch"), "\"nosuch\"");
}

TEST(Utf8, Validity) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("plain ascii"));
  EXPECT_TRUE(is_valid_utf8("\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"));
  for (std::string bad : {"\x80", "\xC0\x80", "\xC1\xBF", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                          "\xF5\x80\x80\x80", "\xC3", "abc\xE2\x82"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << debug_quote(bad);
  }
}

TEST(Utf8, LossyReplacesEachMaximalInvalidSubpart) {
  const std::string r = "\xEF\xBF\xBD";
  for (const Case& c : {
           Case{"hello", "hello"},
           Case{"a\xFF" "b", "a" + r + "b"},
           Case{"\xC3", r},
           Case{"\xE2\x82", r},                      // truncated 3-byte sequence: one replacement
           Case{"\xF0\x9F\x98", r},                  // truncated 4-byte sequence: one replacement
           Case{"\xE2\x82" "A", r + "A"},
           Case{"\xC0\xAF", r + r},                  // overlong lead: each byte alone
           Case{"\xED\xA0\x80", r + r + r},          // encoded surrogate: each byte alone
           Case{"\xF4\x90\x80\x80", r + r + r + r},  // beyond U+10FFFF
           Case{"\x80\x80", r + r},
           Case{"\xF1\x80\x80\xE1\x80\xC2\x61", r + r + r + "a"},
           Case{"\xC3\xA9", "\xC3\xA9"},
       }) {
    EXPECT_EQ(lossy_utf8(c.input), c.expected) << debug_quote(c.input);
  }
}

}  // namespace
}  // namespace kiv::base
