// The bounds of a status text: its lines as they are drawn, and its bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiv/driver_overlay_common/text_limits.hpp"

namespace kiv::driver_overlay_common {
namespace {

TEST(TextLimits, LinesEndAtEveryLineBreak) {
  const std::vector<std::pair<std::string, std::size_t>> cases = {
      {"", 1},
      {"Ready", 1},
      {"a\nb", 2},
      {"a\n", 2},
      {"a\r\nb", 2},
      {"a\rb\n\nc", 4},
      {"a\vb\fc", 3},
      {"a\xc2\x85" "b", 2},                           // U+0085
      {"a\xe2\x80\xa8" "b\xe2\x80\xa9" "c", 3},       // U+2028, U+2029
      {"\xe2\x80\xa7\xc2\x84\xe2\x80", 1},            // near misses, and a sequence cut short
  };
  for (const auto& [text, lines] : cases) EXPECT_EQ(text_line_count(text), lines) << text;
}

TEST(TextLimits, AStatusTextPassesItsBoundsByBytesOrLines) {
  std::string lines(kMaxStatusTextLines - 1, '\n');
  EXPECT_EQ(status_text_limit_passed(lines), std::nullopt);
  EXPECT_EQ(status_text_limit_passed(lines + "\n"), "1000 lines");
  EXPECT_EQ(status_text_limit_passed(lines + "\xe2\x80\xa8"), "1000 lines");
  std::string bytes(kMaxStatusTextBytes, 'x');
  EXPECT_EQ(status_text_limit_passed(bytes), std::nullopt);
  EXPECT_EQ(status_text_limit_passed(bytes + "x"), "65536 bytes");
  EXPECT_EQ(status_text_limit_passed(std::string(kMaxStatusTextBytes + 1, '\n')), "65536 bytes");
}

}  // namespace
}  // namespace kiv::driver_overlay_common
