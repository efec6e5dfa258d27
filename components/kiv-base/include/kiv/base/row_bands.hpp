#pragma once
// Work over the rows of a picture split into bands that run side by side:
// the calling thread takes the first band, threads of their own the others.

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

#include "kiv/base/cores.hpp"

namespace kiv::base {

// Bands at most: more cost more in starting threads than they save.
inline constexpr std::size_t kMostRowBands = 4;

// How many bands `rows` rows make, each at least `least_rows` high: at most
// one a core this process may run on, and kMostRowBands.
inline std::size_t row_band_count(std::size_t rows, std::size_t least_rows) {
  const std::size_t by_size = least_rows > 0 ? rows / least_rows : rows;
  return std::max<std::size_t>(1, std::min({by_size, usable_cores(), kMostRowBands}));
}

// Runs `band(begin, end)` over the rows [0, rows) split into `bands` bands
// of nearly equal height, and returns when all are done. A band whose
// thread cannot be started runs on the calling thread. What a band throws
// is thrown here once every band has ended (the first of them, when several
// throw).
template <typename Band>
void in_row_bands(std::size_t rows, std::size_t bands, const Band& band) {
  bands = std::max<std::size_t>(1, std::min(bands, rows));
  const auto begin_of = [&](std::size_t i) { return rows * i / bands; };
  std::vector<std::exception_ptr> thrown(bands);
  std::vector<std::thread> threads;
  std::vector<std::size_t> here;  // bands left to the calling thread
  const auto run = [&](std::size_t i) {
    try {
      band(begin_of(i), begin_of(i + 1));
    } catch (...) {
      thrown[i] = std::current_exception();
    }
  };
  try {
    threads.reserve(bands - 1);
    here.reserve(bands);
  } catch (...) {
    bands = 1;  // no memory for the list of threads: one band, here
  }
  for (std::size_t i = 1; i < bands; ++i) {
    try {
      threads.emplace_back([&run, i] { run(i); });
    } catch (...) {
      here.push_back(i);  // no thread now (reserved: the list itself does not grow)
    }
  }
  run(0);
  for (std::size_t i : here) run(i);
  for (std::thread& thread : threads) thread.join();
  for (const std::exception_ptr& error : thrown)
    if (error) std::rethrow_exception(error);
}

}  // namespace kiv::base
