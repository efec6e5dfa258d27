// Runner errors and timestamps.
#include <gtest/gtest.h>

#include "runner/runner_error.hpp"
#include "runner/timestamp.hpp"

namespace {

using kiv::daemon::RunnerError;

TEST(RunnerErrorTest, Texts) {
  EXPECT_EQ(RunnerError::invalid_argument("runner_class is required").to_string(),
            "invalid Runner argument: runner_class is required");
  EXPECT_EQ(RunnerError::no_provider("x").to_string(), "no RunnerProvider is registered for RunnerClass: x");
  EXPECT_EQ(RunnerError::unknown_runner("r").to_string(), "unknown Runner: r");
  EXPECT_EQ(RunnerError::start_failed("Runner endpoint is not serving").to_string(),
            "failed to start Runner: Runner endpoint is not serving");
  EXPECT_EQ(RunnerError::stop_failed("e").to_string(), "failed to stop Runner: e");
  EXPECT_EQ(RunnerError::call_failed("c").to_string(), "Runner call failed: c");
}

TEST(TimestampTest, BeforeTheEpochIsZeroAfterItWholeSecondsAndNanos) {
  using namespace std::chrono;
  auto before = kiv::daemon::timestamp_from_system_time(system_clock::time_point(-seconds(1)));
  EXPECT_EQ(before.seconds(), 0);
  EXPECT_EQ(before.nanos(), 0);
  auto after = kiv::daemon::timestamp_from_system_time(system_clock::time_point(seconds(5) + nanoseconds(7)));
  EXPECT_EQ(after.seconds(), 5);
  EXPECT_EQ(after.nanos(), 7);
}

}  // namespace
