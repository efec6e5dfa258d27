// Rows split into bands run side by side: every row once, and what a part
// throws reaches the caller after every part has ended.

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "kiv/base/row_bands.hpp"

namespace kiv::base {
namespace {

TEST(RowBands, EveryRowIsWorkedOnce) {
  struct Case {
    std::size_t rows;
    std::size_t bands;
  } const cases[] = {{0, 4}, {1, 4}, {3, 4}, {800, 1}, {800, 3}, {1601, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows in " + std::to_string(c.bands));
    std::vector<std::atomic<int>> worked(c.rows);
    in_row_bands(c.rows, c.bands, [&](std::size_t begin, std::size_t end) {
      for (std::size_t row = begin; row < end; ++row) ++worked[row];
    });
    for (std::size_t row = 0; row < c.rows; ++row) EXPECT_EQ(worked[row].load(), 1) << row;
  }
}

TEST(RowBands, WhatABandThrowsIsThrownOnceAllHaveEnded) {
  std::atomic<std::size_t> worked{0};
  EXPECT_THROW(in_row_bands(400, 4,
                            [&](std::size_t begin, std::size_t end) {
                              worked += end - begin;
                              if (begin <= 300 && 300 < end) throw std::runtime_error("band");
                            }),
               std::runtime_error);
  EXPECT_EQ(worked.load(), 400u);
}

TEST(RowBands, BandsAreAtLeastTheirLeastHeightAndOneAtMost) {
  EXPECT_EQ(row_band_count(10, 64), 1u);
  EXPECT_GE(row_band_count(100000, 64), 1u);
  EXPECT_LE(row_band_count(100000, 64), std::min(kMostRowBands, usable_cores()));
}

}  // namespace
}  // namespace kiv::base
