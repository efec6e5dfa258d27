// The routed wait for a text on a fake clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "kiv/cli_invoke/runner/wait.hpp"

namespace kiv::cli_invoke::runner {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Matches {
  std::vector<int> matches;
};
struct Recognition {
  Matches matches;
};
using Polled = kiv::base::Result<Recognition, std::string>;

// A clock that moves only when a poll says so; the pause between polls is
// long, so a test that pauses without a cancellation hangs.
struct FakeWait {
  Clock::time_point now = Clock::time_point{} + 1h;
  std::chrono::milliseconds stopped{0};
  std::atomic<int> polls{0};
  TextWait wait;

  FakeWait() {
    wait.label = "screen.waitForText";
    wait.query = "Save \"now\"";
    wait.cancellation = InvokeCancellation::create();
    wait.interval = 24h;
    wait.now = [this] { return now; };
    wait.stopped = [this] { return stopped; };
  }

  kiv::base::Result<Recognition, std::string> run(std::function<Polled(int)> poll) {
    return wait_for_selected_text<Recognition>(wait, [&] { return poll(++polls); });
  }
};

Polled none() { return Recognition{}; }
Polled one() { return Recognition{Matches{{1}}}; }

TEST(RoutedTextWait, EndsOnCancellationTimeOutMatchOrFailure) {
  {
    SCOPED_TRACE("already cancelled");
    FakeWait fake;
    fake.wait.cancellation.token().cancel();
    auto result = fake.run([](int) { return one(); });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "invoke cancelled");
    EXPECT_EQ(fake.polls, 0);
  }
  {
    SCOPED_TRACE("found at the first poll, no pause");
    FakeWait fake;
    auto result = fake.run([](int) { return one(); });
    ASSERT_TRUE(result);
    EXPECT_EQ(fake.polls, 1);
  }
  {
    SCOPED_TRACE("one poll longer than the time-out, no match");
    FakeWait fake;
    auto result = fake.run([&](int) {
      fake.now += 6s;
      return none();
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), R"(screen.waitForText did not find text "Save \"now\"" before timeout)");
    EXPECT_EQ(fake.polls, 1);
  }
  {
    SCOPED_TRACE("a match found by a poll that ends after the time-out");
    FakeWait fake;
    auto result = fake.run([&](int) {
      fake.now += 6s;
      return one();
    });
    EXPECT_TRUE(result);
  }
  {
    SCOPED_TRACE("a failed poll");
    FakeWait fake;
    auto result = fake.run([](int) -> Polled { return kiv::base::err(std::string("FindDisplayText failed: x")); });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "FindDisplayText failed: x");
    EXPECT_EQ(fake.polls, 1);
  }
}

TEST(RoutedTextWait, ACancellationDuringThePauseEndsTheWaitWithoutAnotherPoll) {
  FakeWait fake;
  std::thread canceller([&] {
    while (fake.polls.load() == 0) std::this_thread::yield();
    fake.wait.cancellation.token().cancel();
  });
  auto result = fake.run([](int) { return none(); });
  canceller.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "invoke cancelled");
  EXPECT_EQ(fake.polls, 1);
}

// A poll the process was stopped in may have searched a screen older than
// the stop: past the time-out one more poll follows, and only a poll
// without a stop ends the wait.
TEST(RoutedTextWait, APollStoppedPastTheTimeOutIsFollowedByOneMore) {
  struct Case {
    const char* name;
    std::vector<std::chrono::milliseconds> stops;  // per poll
    std::vector<bool> finds;                       // per poll
    int polls;
    bool found;
  };
  const Case cases[] = {
      {"stopped in the first poll, found by the next", {30s, 0s}, {false, true}, 2, true},
      {"stopped in the first poll, the next finds nothing", {30s, 0s}, {false, false}, 2, false},
      {"stopped in two polls in a row", {30s, 20s, 0s}, {false, false, true}, 3, true},
      {"never stopped", {0s}, {false, true}, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeWait fake;
    auto result = fake.run([&](int poll) {
      const auto at = static_cast<std::size_t>(poll - 1);
      fake.now += 6s;
      fake.stopped += c.stops.at(std::min(at, c.stops.size() - 1));
      return c.finds.at(std::min(at, c.finds.size() - 1)) ? one() : none();
    });
    EXPECT_EQ(result.ok(), c.found);
    EXPECT_EQ(fake.polls, c.polls);
  }
}

TEST(RoutedTextWait, PollsUntilTheTimeOut) {
  FakeWait fake;
  fake.wait.interval = 0ns;
  auto result = fake.run([&](int) {
    fake.now += 1s;
    return none();
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(fake.polls, 5);
}

}  // namespace
}  // namespace kiv::cli_invoke::runner
