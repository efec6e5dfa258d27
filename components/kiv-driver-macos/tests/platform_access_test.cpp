// The process-wide platform and what exit does to it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "kiv/driver_macos/native/platform_access.hpp"
#include "kiv/platform/fake_platform.hpp"

namespace kiv::driver_macos::native {
namespace {

// A platform whose teardown ends the process with code 3.
std::shared_ptr<kiv::platform::Platform> platform_ending_in_3() {
  return std::shared_ptr<kiv::platform::Platform>(new kiv::platform::FakePlatform,
                                                  [](kiv::platform::Platform* platform) {
                                                    delete platform;
                                                    std::_Exit(3);
                                                  });
}

// Exit tears the installed platform down (that gives borrowed keycodes back).
TEST(PlatformAccess, ExitTearsDownTheInstalledPlatform) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        install_platform(platform_ending_in_3());
        std::exit(0);
      },
      ::testing::ExitedWithCode(3), "");
}

// A call past its limit still holds the platform on its own thread, and lets
// it go after exit's destructors have run: the platform stays standing
// rather than be torn down by that thread while the libraries unload.
std::atomic<int> stage{0};  // 1: exit's destructors ran, 2: the thread let go

TEST(PlatformAccess, ExitLeavesAPlatformStillInUseStanding) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // Registered before the installed state exists, so it runs after
        // that state's destructor.
        std::atexit([] {
          stage = 1;
          for (int k = 0; k < 3000 && stage != 2; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        });
        auto platform = platform_ending_in_3();
        install_platform(platform);
        std::thread([held = std::move(platform)]() mutable {
          while (stage != 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          held.reset();
          stage = 2;
        }).detach();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kiv::driver_macos::native
