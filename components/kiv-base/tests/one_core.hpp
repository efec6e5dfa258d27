#pragma once
// Running work on a thread that may use one core only: what is worked in
// bands side by side elsewhere is then worked whole.

#include <sched.h>

#include <thread>

#include "kiv/base/cores.hpp"

namespace kiv::base::test_cores {

// Runs `work` on a thread limited to the first core this process may use;
// false when the limit could not be set (then `work` did not run).
template <typename Work>
bool on_one_core(const Work& work) {
  bool ran = false;
  std::thread([&] {
    cpu_set_t all;
    CPU_ZERO(&all);
    if (::sched_getaffinity(0, sizeof all, &all) != 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &all)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    if (::sched_setaffinity(0, sizeof one, &one) != 0 || kiv::base::usable_cores() != 1) return;
    work();
    ran = true;
  }).join();
  return ran;
}

}  // namespace kiv::base::test_cores
