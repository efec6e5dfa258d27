// The input lock hands itself on in arrival order.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "input_lock.hpp"

namespace kiv::runner {
namespace {

TEST(InputLock, WaitersTakeItInArrivalOrderEachWhenTheOneBeforeLetsGo) {
  boost::asio::io_context io;
  auto lock = std::make_shared<InputLock>(io);
  std::vector<int> order;
  std::vector<InputLock::Guard> held;
  for (int i = 0; i < 4; ++i)
    lock->lock([&, i](InputLock::Guard guard) {
      order.push_back(i);
      held.push_back(std::move(guard));
    });
  io.poll();
  EXPECT_EQ(order, std::vector<int>{0});
  for (int expected = 1; expected < 4; ++expected) {
    held.clear();
    io.restart();
    io.poll();
    EXPECT_EQ(order.back(), expected);
  }
  held.clear();
  bool free_again = false;
  lock->lock([&](InputLock::Guard) { free_again = true; });
  io.restart();
  io.poll();
  EXPECT_TRUE(free_again);
}

}  // namespace
}  // namespace kiv::runner
