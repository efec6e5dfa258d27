// The heap a text command grows for its engines: large blocks come from
// it, freed memory stays in it, and the kernel is asked for huge pages
// over it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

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

}  // namespace
}  // namespace kiv::cli::commands
