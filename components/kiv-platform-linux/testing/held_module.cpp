// A module whose load a test holds in the middle: while the dynamic loader
// links it, it writes a byte to descriptor 250 and waits for a byte on
// descriptor 251 (pipes the test set up), then the load goes on. It offers
// the entry `kiv_held_module` (version 1).
//
// The wait is in the resolver of an indirect function, which the loader
// runs as it links the module, before any of the module's other symbols are
// bound: it speaks to the kernel directly.

#include <sys/syscall.h>

#include <cstdint>

namespace {

constexpr long kStartedFd = 250;
constexpr long kReleaseFd = 251;

long raw_call(long number, long first, long second, long third) {
  long result;
  asm volatile("syscall" : "=a"(result) : "a"(number), "D"(first), "S"(second), "d"(third) : "rcx", "r11", "memory");
  return result;
}

int held_value() { return 1; }

}  // namespace

extern "C" {

using HeldValue = int (*)();

__attribute__((used)) HeldValue resolve_held_value() {
  char byte = 's';
  raw_call(SYS_write, kStartedFd, reinterpret_cast<long>(&byte), 1);
  raw_call(SYS_read, kReleaseFd, reinterpret_cast<long>(&byte), 1);
  return held_value;
}

__attribute__((visibility("default"))) int kiv_held_value() __attribute__((ifunc("resolve_held_value")));

__attribute__((visibility("default"))) const void* kiv_held_module(std::uint32_t version) {
  static const std::uint32_t table = 1;
  return version == table && kiv_held_value() == 1 ? &table : nullptr;
}

}
