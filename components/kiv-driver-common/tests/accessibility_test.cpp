#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kiv/driver_common/accessibility.hpp"

namespace kiv::driver_common {
namespace {

using Q = FocusTextOptions::Query;
using P = FocusTextOptions::Path;

struct ValidateCase {
  FocusTextOptions options;
  std::string error;  // empty: valid
};

TEST(FocusTextOptionsValidate, ChecksAppThenSelectorThenRole) {
  const std::string app = "accessibility.focus_text requires a non-empty app";
  const std::string selector = "accessibility.focus_text requires a non-empty query or AX path";
  const std::string role = "accessibility.focus_text expected_role must be non-empty when supplied";
  const std::vector<ValidateCase> cases = {
      {{Q{"Name"}, "TextEdit", std::nullopt}, ""},
      {{P{"0.1"}, "com.x", "AXTextField"}, ""},
      {{Q{" q "}, " app ", " AXTextField "}, ""},
      {{Q{"Name"}, "  ", std::nullopt}, app},
      {{Q{"  "}, "  ", ""}, app},
      {{Q{"Name"}, "", std::nullopt}, app},
      {{Q{"Name"}, "\xE3\x80\x80", std::nullopt}, app},
      {{Q{""}, "TextEdit", std::nullopt}, selector},
      {{P{" \t"}, "TextEdit", std::nullopt}, selector},
      {{P{""}, "TextEdit", ""}, selector},
      {{Q{"Name"}, "TextEdit", ""}, role},
      {{P{"0"}, "TextEdit", "   "}, role},
  };
  for (const ValidateCase& c : cases) {
    FocusTextOptions before = c.options;
    auto status = c.options.validate();
    EXPECT_EQ(c.options, before);
    if (c.error.empty()) {
      EXPECT_TRUE(status.ok()) << status.error().to_string();
    } else {
      ASSERT_FALSE(status.ok()) << c.error;
      EXPECT_EQ(status.error(), DriverError::invalid_input(c.error));
    }
  }
}

}  // namespace
}  // namespace kiv::driver_common
