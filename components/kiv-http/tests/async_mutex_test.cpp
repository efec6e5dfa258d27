// The FIFO asynchronous mutex: order, hand-over, exclusion across threads.
#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <atomic>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "kiv/http/async_mutex.hpp"

namespace {

using kiv::http::AsyncMutex;

TEST(AsyncMutexTest, WaitersGetTheLockInArrivalOrderAndADroppedGuardHandsItOn) {
  boost::asio::io_context io;
  AsyncMutex mutex(io);
  std::vector<int> order;
  std::optional<AsyncMutex::Guard> first;
  mutex.lock([&](AsyncMutex::Guard guard) {
    order.push_back(0);
    first = std::move(guard);
  });
  for (int i = 1; i <= 4; ++i) mutex.lock([&order, i](AsyncMutex::Guard) { order.push_back(i); });
  EXPECT_TRUE(order.empty()) << "a continuation never runs inside lock()";
  io.run();
  io.restart();
  EXPECT_EQ(order, std::vector<int>{0});
  EXPECT_TRUE(mutex.locked());

  first.reset();  // hands the lock to waiter 1, whose guard ends at once, and so on
  io.run();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_FALSE(mutex.locked());
}

TEST(AsyncMutexTest, AGuardMovedAwayKeepsTheLockUntilItsLastOwnerReleasesIt) {
  boost::asio::io_context io;
  AsyncMutex mutex(io);
  AsyncMutex::Guard kept;
  bool second = false;
  mutex.lock([&](AsyncMutex::Guard guard) { kept = std::move(guard); });
  mutex.lock([&](AsyncMutex::Guard) { second = true; });
  io.run();
  io.restart();
  EXPECT_TRUE(kept.owns_lock());
  EXPECT_FALSE(second);
  AsyncMutex::Guard moved = std::move(kept);
  EXPECT_FALSE(kept.owns_lock());
  io.run();
  io.restart();
  EXPECT_FALSE(second);
  moved.release();
  EXPECT_FALSE(moved.owns_lock());
  io.run();
  EXPECT_TRUE(second);
}

TEST(AsyncMutexTest, ExcludesAcrossThreadsOfOneIoContext) {
  boost::asio::io_context io;
  auto work = boost::asio::make_work_guard(io);
  AsyncMutex mutex(io);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&io] { io.run(); });

  constexpr int kRounds = 2000;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  int counter = 0;  // guarded by the mutex only
  std::promise<void> done;
  std::atomic<int> finished{0};
  for (int i = 0; i < kRounds; ++i) {
    mutex.lock([&](AsyncMutex::Guard guard) {
      if (inside.fetch_add(1) != 0) ++overlaps;
      ++counter;
      inside.fetch_sub(1);
      guard.release();
      if (finished.fetch_add(1) + 1 == kRounds) done.set_value();
    });
  }
  done.get_future().wait();
  work.reset();
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, kRounds);
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_FALSE(mutex.locked());
}

TEST(AsyncMutexTest, AContinuationDestroyedUnrunHandsTheLockOn) {
  std::optional<AsyncMutex> mutex;
  bool ran = false;
  {
    boost::asio::io_context io;
    mutex.emplace(io);
    mutex->lock([&](AsyncMutex::Guard) { ran = true; });
    mutex->lock([&](AsyncMutex::Guard) { ran = true; });
    EXPECT_TRUE(mutex->locked());
  }  // the io_context never ran: both continuations are destroyed
  EXPECT_FALSE(ran);
  EXPECT_FALSE(mutex->locked());
}

}  // namespace
