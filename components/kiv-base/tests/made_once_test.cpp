// A call made once: racing callers wait for the one call, and a call that
// threw is made again by the next caller.
#include "kiv/base/made_once.hpp"

#include <gtest/gtest.h>

#include <new>
#include <thread>
#include <vector>

namespace {

using kiv::base::MadeOnce;

TEST(MadeOnce, RacingCallersSeeOneFinishedCall) {
  MadeOnce once;
  std::atomic<int> calls{0};
  std::atomic<bool> finished{false};
  std::atomic<int> saw_unfinished{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i)
    callers.emplace_back([&] {
      once.call([&] {
        ++calls;
        std::this_thread::yield();
        finished = true;
      });
      if (!finished) ++saw_unfinished;
    });
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(saw_unfinished.load(), 0);
}

TEST(MadeOnce, ACallThatThrewIsMadeAgainByTheNextCaller) {
  MadeOnce once;
  int calls = 0;
  EXPECT_THROW(once.call([&] {
    ++calls;
    throw std::bad_alloc();
  }),
               std::bad_alloc);
  once.call([&] { ++calls; });
  once.call([&] { ++calls; });
  EXPECT_EQ(calls, 2);
}

}  // namespace
