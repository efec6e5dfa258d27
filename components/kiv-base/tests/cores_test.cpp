// The usable cores follow the calling thread's affinity.

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

#include "kiv/base/cores.hpp"

namespace kiv::base {
namespace {

TEST(UsableCores, FollowTheAffinity) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(usable_cores(), static_cast<std::size_t>(CPU_COUNT(&all)));
  EXPECT_LE(usable_cores(), std::max(1u, std::thread::hardware_concurrency()));

  // A thread limited to one of them counts one.
  std::size_t limited = 0;
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &all)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    if (::sched_setaffinity(0, sizeof one, &one) == 0) limited = usable_cores();
  }).join();
  EXPECT_EQ(limited, 1u);
}

}  // namespace
}  // namespace kiv::base
