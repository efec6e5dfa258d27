#pragma once
// Work over the rows of a picture split into bands that run side by side:
// the calling thread and threads of their own take the bands' parts one
// after the other, so that a thread the machine is too busy to run soon
// leaves its parts to the others instead of holding the work up.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "kiv/base/cores.hpp"

namespace kiv::base {

// Bands at most: more cost more in starting threads than they save.
inline constexpr std::size_t kMostRowBands = 4;
// Parts a band is cut into, taken one at a time.
inline constexpr std::size_t kPartsABand = 4;

// How many bands `rows` rows make, each at least `least_rows` high: at most
// one a core this process may run on, and kMostRowBands.
inline std::size_t row_band_count(std::size_t rows, std::size_t least_rows) {
  const std::size_t by_size = least_rows > 0 ? rows / least_rows : rows;
  return std::max<std::size_t>(1, std::min({by_size, usable_cores(), kMostRowBands}));
}

// Runs `band(begin, end)` over the rows [0, rows), cut into parts of nearly
// equal height, on the calling thread and `bands` - 1 threads started for
// the call, and returns when every part is done; a thread that finds every
// part taken ends on its own. Without threads the calling thread does all.
// What a part throws is thrown here once every part has ended (the first
// of them, when several throw).
template <typename Band>
void in_row_bands(std::size_t rows, std::size_t bands, const Band& band) {
  bands = std::max<std::size_t>(1, std::min(bands, rows));
  if (bands == 1) {
    band(std::size_t{0}, rows);
    return;
  }
  // What the threads share; a thread that starts late holds it until it
  // finds no part left.
  struct Parts {
    std::size_t rows = 0;
    std::size_t count = 0;
    const Band* band = nullptr;  // read only by a thread that took a part
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable ended;
    std::size_t done = 0;
    std::exception_ptr thrown;
  };
  const auto parts = std::make_shared<Parts>();
  parts->rows = rows;
  parts->count = std::min(rows, bands * kPartsABand);
  parts->band = &band;
  const auto take_parts = [](const std::shared_ptr<Parts>& shared) {
    Parts& p = *shared;
    for (std::size_t i = p.next.fetch_add(1); i < p.count; i = p.next.fetch_add(1)) {
      std::exception_ptr thrown;
      try {
        (*p.band)(p.rows * i / p.count, p.rows * (i + 1) / p.count);
      } catch (...) {
        thrown = std::current_exception();
      }
      std::lock_guard lock(p.mutex);
      if (thrown && !p.thrown) p.thrown = thrown;
      if (++p.done == p.count) p.ended.notify_all();
    }
  };
  for (std::size_t i = 1; i < bands; ++i) {
    try {
      std::thread([parts, take_parts] { take_parts(parts); }).detach();
    } catch (...) {
      break;  // no thread now (or no memory for one): the parts are taken here
    }
  }
  take_parts(parts);
  std::unique_lock lock(parts->mutex);
  parts->ended.wait(lock, [&] { return parts->done == parts->count; });
  if (parts->thrown) std::rethrow_exception(parts->thrown);
}

}  // namespace kiv::base
