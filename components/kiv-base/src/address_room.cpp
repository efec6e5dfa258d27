#include "kiv/base/address_room.hpp"

#include <sys/mman.h>

namespace kiv::base {

bool address_room(std::size_t bytes) {
  void* trial = ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (trial == MAP_FAILED) return false;
  ::munmap(trial, bytes);
  return true;
}

}  // namespace kiv::base
