#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiv/driver_common/selector.hpp"

namespace kiv::driver_common {
namespace {

struct MatchCase {
  TextMatcher matcher;
  std::string observed;
  bool matches;
};

TEST(TextMatcherMatches, ComparesBytesCaseSensitivelyWithoutTrimming) {
  const std::vector<MatchCase> cases = {
      {TextMatcher::exact("KIV Dialog"), "KIV Dialog", true},
      {TextMatcher::exact("KIV Dialog"), "kiv dialog", false},
      {TextMatcher::exact("KIV"), "KIV Dialog", false},
      {TextMatcher::exact("KIV"), " KIV", false},
      {TextMatcher::exact(""), "", true},
      {TextMatcher::contains("KIV"), "the KIV Dialog", true},
      {TextMatcher::contains("kiv"), "KIV Dialog", false},
      {TextMatcher::contains(""), "anything", true},
      {TextMatcher::contains(""), "", true},
      {TextMatcher::contains(" KIV "), "KIV", false},
      {TextMatcher::contains("\xC3\xA9"), "caf\xC3\xA9", true},
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(c.matcher.matches(c.observed), c.matches) << c.matcher.text << " vs " << c.observed;
  }
}

}  // namespace
}  // namespace kiv::driver_common
