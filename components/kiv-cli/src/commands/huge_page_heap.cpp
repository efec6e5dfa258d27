#include "huge_page_heap.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace kiv::cli::commands {

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
// glibc's own count of mappings it may make (M_MMAP_MAX's default).
constexpr int kDefaultMmapMax = 65536;

// The "VmSize" and "VmData" lines of /proc/self/status, in bytes.
struct Usage {
  std::size_t address_space = 0;
  std::size_t data = 0;
};

Usage current_usage() {
  Usage usage;
  std::ifstream in("/proc/self/status");
  std::string key;
  std::size_t kilobytes = 0;
  std::string unit;
  while (in >> key) {
    if (key == "VmSize:" && in >> kilobytes >> unit) usage.address_space = kilobytes * 1024;
    else if (key == "VmData:" && in >> kilobytes >> unit) usage.data = kilobytes * 1024;
    else in.ignore(SIZE_MAX, '\n');
  }
  return usage;
}

std::size_t room_below(int resource, std::size_t used) {
  rlimit limit{};
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  return limit.rlim_cur > used ? static_cast<std::size_t>(limit.rlim_cur - used) : 0;
}

// Maps a range of the heap ahead of its use, a huge page at a time (each
// step holds the process's memory map only briefly), on a thread of its own.
class Prefault {
 public:
  Prefault() = default;
  ~Prefault() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  Prefault(const Prefault&) = delete;
  Prefault& operator=(const Prefault&) = delete;

  void start(std::uintptr_t from, std::uintptr_t to) {
    if (thread_.joinable() || from >= to) return;
    try {
      thread_ = std::thread([this, from, to] {
        for (std::uintptr_t at = from; at < to && !stop_.load(); at += kHugePage) {
          // Only mapped, never written: a block the command took meanwhile
          // keeps what it holds. A kernel without the advice stops it.
          if (::madvise(reinterpret_cast<void*>(at), std::min<std::uintptr_t>(kHugePage, to - at),
                        MADV_POPULATE_WRITE) != 0)
            return;
        }
      });
    } catch (...) {
      // no thread (or no memory for one): the command touches its memory itself
    }
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

Prefault& prefault_thread() {
  static Prefault prefault;
  return prefault;
}

std::size_t heap_room() {
  const Usage usage = current_usage();
  return std::min(room_below(RLIMIT_AS, usage.address_space), room_below(RLIMIT_DATA, usage.data));
}

}  // namespace

std::size_t reservable_heap(std::size_t wanted, std::size_t room) {
  // Besides its heap, a command that reads text maps the recognition
  // module's libraries and its threads' stacks: a reservation made first
  // would take the room they need under a limit. It takes only what the
  // limit leaves beyond them, and none when that is too little to be worth it.
  constexpr std::size_t kOtherNeeds = std::size_t{512} << 20;
  constexpr std::size_t kLeastWorthReserving = std::size_t{16} << 20;
  if (room == SIZE_MAX) return wanted;
  const std::size_t share = room > kOtherNeeds ? std::min(wanted, room - kOtherNeeds) : 0;
  return share < kLeastWorthReserving ? 0 : share;
}

void use_huge_page_heap(std::size_t wanted, std::size_t prefault) {
  const std::size_t room = heap_room();
  const std::size_t bytes = reservable_heap(wanted, room);
  if (bytes == 0) return;
  // Large blocks come from the heap too rather than from mappings of their
  // own, each of fresh pages...
  ::mallopt(M_MMAP_MAX, 0);
  void* block = std::malloc(bytes);
  if (!block) {
    // ...unless the heap cannot grow that far: then the ordinary heap.
    ::mallopt(M_MMAP_MAX, kDefaultMmapMax);
    return;
  }
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const auto end = reinterpret_cast<std::uintptr_t>(::sbrk(0));
  // Freed blocks stay in the heap for reuse (it never shrinks: the grown
  // part alone reaches the threshold).
  ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(std::min<std::size_t>(2 * bytes, INT_MAX)));
  std::free(block);
  // Only a block the heap grew for (one mapped apart when the heap could
  // not grow is given back whole).
  if (start + bytes > end) return;
  const std::uintptr_t from = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t to = end & ~(kHugePage - 1);
  if (from < to) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  if (prefault > 0) prefault_thread().start(from, std::min(to, from + prefault));
}

int thread_heaps(int wanted, std::size_t room) {
  // the most a heap of the C library reserves (twice its 64 MiB, to align it)
  constexpr std::size_t kHeapReservation = std::size_t{128} << 20;
  constexpr std::size_t kRecognitionNeeds = std::size_t{1} << 30;
  if (wanted <= 1) return 1;
  if (room == SIZE_MAX) return wanted;
  const std::size_t reservations = static_cast<std::size_t>(wanted - 1) * kHeapReservation;
  return room >= reservations + kRecognitionNeeds ? wanted : 1;
}

void use_thread_heaps(int heaps) { ::mallopt(M_ARENA_MAX, thread_heaps(heaps, heap_room())); }

}  // namespace kiv::cli::commands
