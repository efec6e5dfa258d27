#pragma once
// How many cores this process may run on.

#include <cstddef>

namespace kiv::base {

// The processors the calling thread may run on (its affinity, so `taskset`
// counts), else the processors online; at least 1.
std::size_t usable_cores();

}  // namespace kiv::base
