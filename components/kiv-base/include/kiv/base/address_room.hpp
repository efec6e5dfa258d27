#pragma once
// Whether this process has room for `bytes` more of address space now,
// under its memory limit (ulimit -v): a trial mapping of that size, given
// back at once. Libraries that crash or end the process when an allocation
// fails are set up only after such a trial, so that a process without room
// is refused in words of its own.

#include <cstddef>

namespace kiv::base {

bool address_room(std::size_t bytes);

}  // namespace kiv::base
