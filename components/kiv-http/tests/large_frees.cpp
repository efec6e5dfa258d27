#include "large_frees.hpp"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace kiv::http::testing {

namespace {

// The hook may run on any thread; it neither allocates nor frees.
std::atomic<std::size_t> g_least{0};
std::atomic<LargeFreeWatch::Hook> g_hook{nullptr};
std::atomic<void*> g_context{nullptr};

void freeing(void* block) {
  auto hook = g_hook.load();
  if (hook && block && ::malloc_usable_size(block) >= g_least.load()) hook(g_context.load());
}

}  // namespace

LargeFreeWatch::LargeFreeWatch(std::size_t least, Hook hook, void* context) {
  g_context.store(context);
  g_least.store(least);
  g_hook.store(hook);
}

LargeFreeWatch::~LargeFreeWatch() { g_hook.store(nullptr); }

}  // namespace kiv::http::testing

// The default operator new takes its blocks from malloc.
void operator delete(void* block) noexcept {
  kiv::http::testing::freeing(block);
  std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
  kiv::http::testing::freeing(block);
  std::free(block);
}
