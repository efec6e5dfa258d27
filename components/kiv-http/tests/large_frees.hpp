#pragma once
// Watches the test program's large frees: a hook is called whenever a block
// of at least `least` bytes goes back through operator delete, before the
// memory is given back, for as long as the watch lives.

#include <cstddef>

namespace kiv::http::testing {

class LargeFreeWatch {
 public:
  using Hook = void (*)(void* context);
  LargeFreeWatch(std::size_t least, Hook hook, void* context);
  ~LargeFreeWatch();
  LargeFreeWatch(const LargeFreeWatch&) = delete;
  LargeFreeWatch& operator=(const LargeFreeWatch&) = delete;
};

}  // namespace kiv::http::testing
