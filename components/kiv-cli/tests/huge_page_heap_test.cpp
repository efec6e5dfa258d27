// The heap a text command grows for its engines: large blocks come from
// it, freed memory stays in it, and the kernel is asked for huge pages
// over it.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/huge_page_heap.hpp"

namespace kiv::cli::commands {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Whether a mapping advised for huge pages ("hg" among its flags) covers
// `address`.
bool advised_for_huge_pages(std::uintptr_t address) {
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    std::uintptr_t from = 0, to = 0;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> from >> dash >> to && dash == '-') {
      inside = address >= from && address < to;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return (line + ' ').find(" hg ") != std::string::npos;
    }
  }
  return false;
}

TEST(HugePageHeap, LargeBlocksComeFromTheHeapAdvisedForHugePages) {
  use_huge_page_heap(64 * kMiB);
  const auto end = reinterpret_cast<std::uintptr_t>(::sbrk(0));
  // Larger than the size the C library maps apart by default.
  void* block = std::malloc(16 * kMiB);
  ASSERT_NE(block, nullptr);
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  EXPECT_LE(start + 16 * kMiB, end) << "the block was mapped apart from the heap";
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(::sbrk(0)), end) << "the heap grew again";
  EXPECT_TRUE(advised_for_huge_pages(start + 8 * kMiB));
  std::free(block);
}

// How many of the pages of [from, from + length) are in memory.
std::size_t resident_pages(std::uintptr_t from, std::size_t length) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident(length / page);
  if (::mincore(reinterpret_cast<void*>(from), length, resident.data()) != 0) return 0;
  std::size_t count = 0;
  for (unsigned char flags : resident) count += flags & 1;
  return count;
}

// The heap's first blocks are mapped before the command touches them, on a
// thread of the heap's own; nothing here writes to them.
TEST(HugePageHeap, ItsFirstBytesAreMappedAheadOfUse) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto before = reinterpret_cast<std::uintptr_t>(::sbrk(0));
  use_huge_page_heap(64 * kMiB, 16 * kMiB);
  const std::uintptr_t from = (before + kHugePage - 1) & ~(kHugePage - 1);
  // The heap grew from where it ended, give or take its free top: half
  // the range lies within what is mapped however it was placed.
  const std::size_t pages = 8 * kMiB / static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // Waits for the mapping thread (a minute at most, then fails).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (resident_pages(from, 8 * kMiB) < pages && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(resident_pages(from, 8 * kMiB), pages);
}

// The recognition's threads get heaps of their own unless a memory limit
// leaves no room for what those heaps reserve.
TEST(ThreadHeaps, AreAllowedWhereTheLimitsLeaveRoomForThem) {
  constexpr std::size_t kGiB = std::size_t{1} << 30;
  struct Case {
    int wanted;
    std::size_t room;
    int heaps;
  };
  const Case cases[] = {
      {8, SIZE_MAX, 8},                   // no limit
      {8, 8 * kGiB, 8},                   // a roomy limit
      {8, kGiB + 7 * 128 * kMiB, 8},      // seven reservations of 128 MiB and 1 GiB beside them
      {8, kGiB + 7 * 128 * kMiB - 1, 1},  // short of them: one heap
      {8, 300 * kMiB, 1},                 // a tight limit (ulimit -v)
      {8, 0, 1},
      {1, SIZE_MAX, 1},
      {0, SIZE_MAX, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(thread_heaps(c.wanted, c.room), c.heaps) << c.wanted << " in " << c.room;
}

}  // namespace
}  // namespace kiv::cli::commands
