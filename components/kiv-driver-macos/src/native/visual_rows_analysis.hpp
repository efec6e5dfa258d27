#pragma once
// The pixel analysis behind visual row detection: an analysis strip near the
// left edge, its smoothed density of active pixels per row, runs of dense
// rows and the box of each kept run.

#include <cstdint>
#include <vector>

#include "native/image.hpp"

namespace kiv::driver_macos::native {

struct VisualStrip {
  std::int64_t x = 0;
  std::int64_t width = 0;
  bool operator==(const VisualStrip&) const = default;
};

struct VisualRun {
  std::int64_t start = 0;
  std::int64_t end = 0;  // inclusive
  bool operator==(const VisualRun&) const = default;
};

struct VisualRow {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  double peak_density = 0;
  bool operator==(const VisualRow&) const = default;
};

// The strip for an analysed image `image_width` columns wide.
VisualStrip visualStrip(std::int64_t image_width);

// Each value the mean of itself and up to two neighbours on either side.
std::vector<double> smoothDensities(const std::vector<double>& densities);

// Runs of rows at or above the density threshold, bridging up to 10 rows
// below it; a run open at the end closes at the last row.
std::vector<VisualRun> densityRuns(const std::vector<double>& smoothed);

// Runs of 28 to 220 rows go on to become rows.
bool keepRun(const VisualRun& run);

// Every row of `image` (already cropped), in its own coordinates.
struct VisualAnalysis {
  VisualStrip strip;
  std::vector<VisualRow> rows;
};
VisualAnalysis analyseVisualRows(const NativeImage& image);

}  // namespace kiv::driver_macos::native
