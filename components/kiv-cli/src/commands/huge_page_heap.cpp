#include "huge_page_heap.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace kiv::cli::commands {

namespace {
constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
}

void use_huge_page_heap(std::size_t bytes) {
  // Freed blocks stay in the heap for reuse (it never shrinks: the grown
  // part alone reaches the threshold), and large ones come from it too
  // rather than from mappings of their own, each of fresh pages.
  ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(std::min<std::size_t>(2 * bytes, INT_MAX)));
  ::mallopt(M_MMAP_MAX, 0);
  void* block = std::malloc(bytes);
  if (!block) return;
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const auto end = reinterpret_cast<std::uintptr_t>(::sbrk(0));
  std::free(block);
  // Only a block the heap grew for (one mapped apart when the heap could
  // not grow is given back whole).
  if (start + bytes > end) return;
  const std::uintptr_t from = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t to = end & ~(kHugePage - 1);
  if (from < to) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace kiv::cli::commands
