// The usable cores follow the calling thread's affinity.

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

#include "kiv/base/cores.hpp"
#include "one_core.hpp"

namespace kiv::base {
namespace {

TEST(UsableCores, FollowTheAffinity) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(usable_cores(), static_cast<std::size_t>(CPU_COUNT(&all)));
  EXPECT_LE(usable_cores(), std::max(1u, std::thread::hardware_concurrency()));

  // A thread limited to one of them counts one.
  EXPECT_TRUE(test_cores::on_one_core([] {}));
}

}  // namespace
}  // namespace kiv::base
