#include "kiv/base/small_thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>

namespace kiv::base {
namespace {

// What a small thread saw of its own stack, and that dropping it waits for it.
TEST(SmallThread, RunsItsWorkOnAStackOfHalfAMebibyteAndIsJoinedWhenDropped) {
  std::atomic<std::size_t> stack{0};
  std::atomic<bool> ran{false};
  {
    auto thread = SmallThread::start([&] {
      pthread_attr_t attributes;
      std::size_t size = 0;
      if (::pthread_getattr_np(::pthread_self(), &attributes) == 0) {
        ::pthread_attr_getstacksize(&attributes, &size);
        ::pthread_attr_destroy(&attributes);
      }
      stack = size;
      ran = true;
    });
    ASSERT_TRUE(thread.ok()) << thread.error();
  }
  EXPECT_TRUE(ran.load());
  EXPECT_EQ(stack.load(), SmallThread::kStackBytes);
}

}  // namespace
}  // namespace kiv::base
