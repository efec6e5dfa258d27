#include "kiv/base/start_thread.hpp"

#include <exception>
#include <latch>
#include <new>
#include <vector>

namespace kiv::base {

namespace {
thread_local volatile bool t_ready = false;  // touched: the block is allocated
}  // namespace

void ready_thread_for_failures() noexcept {
  t_ready = true;
  try {
    throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
  }
  (void)std::uncaught_exceptions();
}

Status<> make_room_for_threads(std::size_t count) {
  // The threads live at the same time, so that each has a stack of its own.
  std::latch all_started(1);
  std::vector<std::thread> threads;
  threads.reserve(count);
  Status<> made = Ok{};
  for (std::size_t i = 0; i < count; ++i) {
    auto started = start_thread([&all_started] { all_started.wait(); });
    if (!started) {
      made = err(std::move(started).error());
      break;
    }
    threads.push_back(std::move(*started));
  }
  all_started.count_down();
  for (std::thread& thread : threads) thread.join();
  return made;
}

}  // namespace kiv::base
