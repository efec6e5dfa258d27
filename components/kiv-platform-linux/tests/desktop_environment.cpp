#include "desktop_environment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace kiv::test {

namespace {

std::unique_ptr<XDesktop> desktop;

class DesktopEnvironment : public ::testing::Environment {
 public:
  // Nothing here may reach a display the tests did not start.
  void SetUp() override { ::unsetenv("DISPLAY"); }
  void TearDown() override { desktop.reset(); }
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

}  // namespace

XDesktop& shared_desktop() {
  if (!desktop) desktop = std::make_unique<XDesktop>();
  return *desktop;
}

}  // namespace kiv::test
