#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiv/driver_common/error.hpp"

namespace kiv::driver_common {
namespace {

struct TextCase {
  DriverError error;
  std::string text;
  std::string category;
};

TEST(DriverErrorText, RendersEveryKindWithItsCategory) {
  using E = DriverError;
  const std::vector<TextCase> cases = {
      {E::unsupported("focus_guard"), "focus_guard is not supported by this driver", "unsupported"},
      {E::not_found("x"), "x was not found", "not_found"},
      {E::permission_denied("accessibility", std::nullopt, "grant it"), "accessibility permission was denied: grant it",
       "permission_denied"},
      {E::permission_denied("accessibility", "x"), "accessibility permission was denied: x", "permission_denied"},
      {E::permission_denied("accessibility"), "accessibility permission was denied", "permission_denied"},
      {E::permission_denied("accessibility", "d", "r"), "accessibility permission was denied: d; recovery: r",
       "permission_denied"},
      {E::permission_denied("screen_recording", "", ""), "screen_recording permission was denied: ; recovery: ",
       "permission_denied"},
      {E::invalid_input("bad: input"), "bad: input", "invalid_input"},
      {E::stale_observation("path moved"), "path moved", "stale_observation"},
      {E::stale_observation("path moved", "capture again"), "path moved: capture again", "stale_observation"},
      {E::role_mismatch("role differs"), "role differs", "role_mismatch"},
      {E::role_mismatch("role differs", "pick another"), "role differs: pick another", "role_mismatch"},
      {E::backend("macos native click_point failed: x; recovery=y"), "macos native click_point failed: x; recovery=y",
       "backend"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(c.error.to_string(), c.text);
    EXPECT_EQ(category_name(c.error.category()), c.category) << c.text;
  }
}

TEST(DriverErrorText, AggregateFormMatchesFactories) {
  EXPECT_EQ((DriverError{DriverError::Backend{"x"}}), DriverError::backend("x"));
  EXPECT_NE(DriverError::backend("x"), DriverError::invalid_input("x"));
}

}  // namespace
}  // namespace kiv::driver_common
