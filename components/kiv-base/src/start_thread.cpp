#include "kiv/base/start_thread.hpp"

#include <latch>
#include <vector>

namespace kiv::base {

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
