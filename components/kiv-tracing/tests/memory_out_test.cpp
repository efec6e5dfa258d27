// Memory running out where a destructor records: nothing leaves it, so an
// exception already unwinding (memory ran out in the call) ends no process.
// The allocation functions are replaced below, on malloc and free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <cstdlib>
#include <new>
#include <optional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "fake_store.hpp"
#include "kiv/tracing/context.hpp"

namespace {
thread_local bool t_refuse = false;
}  // namespace

// Every allocation of this test binary, refused on demand on one thread.
void* operator new(std::size_t size) {
  if (t_refuse) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace kiv::tracing {
namespace {

struct Refused {
  Refused() { t_refuse = true; }
  ~Refused() { t_refuse = false; }
};

TEST(MemoryOut, ASpanEndingWithoutMemoryLetsNothingOut) {
  EXPECT_EXIT(
      {
        auto store = std::make_shared<testing::FakeStore>();
        Dispatch dispatch = *DispatchBuilder().tracing_store(store).build();
        Context root(dispatch, RunId::generate());
        try {
          std::optional<Context> span(root.child_span(SpanName("step"), {}));
          Refused refused;
          span.reset();  // the span's end finds no memory for its record
          throw std::bad_alloc();
        } catch (const std::bad_alloc&) {
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kiv::tracing
