#include "native/visual_rows_analysis.hpp"

#include <algorithm>
#include <cmath>

#include "native/window_common.hpp"

namespace kiv::driver_macos::native {

namespace {

constexpr double kRunThreshold = 0.018;
constexpr std::int64_t kMaxGap = 10;
constexpr std::int64_t kMinRunHeight = 28;
constexpr std::int64_t kMaxRunHeight = 220;
constexpr std::int64_t kBandMargin = 6;
constexpr double kColumnThreshold = 0.04;
constexpr std::int64_t kColumnMargin = 8;

// Reads the premultiplied components of one pixel as 0..1 values.
class Pixels {
 public:
  explicit Pixels(const NativeImage& image) : image_(image) {}

  std::int64_t width() const { return image_.width; }
  std::int64_t height() const { return image_.height; }

  double component(std::int64_t x, std::int64_t y, int channel) const {
    return image_.rgba[static_cast<std::size_t>((y * image_.width + x) * 4 + channel)] / 255.0;
  }

  double luminance(std::int64_t x, std::int64_t y) const {
    return 0.2126 * component(x, y, 0) + 0.7152 * component(x, y, 1) + 0.0722 * component(x, y, 2);
  }

  double saturation(std::int64_t x, std::int64_t y) const {
    const double r = component(x, y, 0);
    const double g = component(x, y, 1);
    const double b = component(x, y, 2);
    return std::max({r, g, b}) - std::min({r, g, b});
  }

  double edgeStrength(std::int64_t x, std::int64_t y) const {
    const double here = luminance(x, y);
    return std::fabs(here - luminance(std::min(width() - 1, x + 1), y)) +
           std::fabs(here - luminance(x, std::min(height() - 1, y + 1)));
  }

  bool isActive(std::int64_t x, std::int64_t y) const {
    if (component(x, y, 3) <= 0.05) return false;
    return edgeStrength(x, y) >= 0.1 || saturation(x, y) > 0.24;
  }

 private:
  const NativeImage& image_;
};

VisualRow rowForRun(const Pixels& pixels, const VisualStrip& strip, const VisualRun& run,
                    const std::vector<double>& smoothed) {
  const std::int64_t top = std::max<std::int64_t>(0, run.start - kBandMargin);
  const std::int64_t bottom = std::min(pixels.height() - 1, run.end + kBandMargin);
  const std::int64_t band_height = bottom - top + 1;

  std::int64_t first = -1;
  std::int64_t last = -1;
  for (std::int64_t x = 0; x < pixels.width(); ++x) {
    std::int64_t active = 0;
    for (std::int64_t y = top; y <= bottom; ++y) active += pixels.isActive(x, y) ? 1 : 0;
    if (static_cast<double>(active) / static_cast<double>(band_height) >= kColumnThreshold) {
      if (first < 0) first = x;
      last = x;
    }
  }
  const std::int64_t left = std::max<std::int64_t>(0, (first >= 0 ? first : strip.x) - kColumnMargin);
  const std::int64_t right = std::min(pixels.width() - 1, (last >= 0 ? last : pixels.width() - 1) + kColumnMargin);

  double peak = 0;
  for (std::int64_t y = run.start; y <= run.end; ++y) peak = std::max(peak, smoothed[static_cast<std::size_t>(y)]);
  return VisualRow{left, top, std::max<std::int64_t>(1, right - left + 1), band_height, peak};
}

}  // namespace

VisualStrip visualStrip(std::int64_t image_width) {
  const std::int64_t x = std::max<std::int64_t>(0, nativeRound(0.02 * static_cast<double>(image_width)));
  const std::int64_t end = std::min(image_width, std::max(x + 1, nativeRound(0.24 * static_cast<double>(image_width))));
  return VisualStrip{x, std::max<std::int64_t>(1, end - x)};
}

std::vector<double> smoothDensities(const std::vector<double>& densities) {
  const auto count = static_cast<std::int64_t>(densities.size());
  std::vector<double> smoothed(densities.size());
  for (std::int64_t y = 0; y < count; ++y) {
    const std::int64_t from = std::max<std::int64_t>(0, y - 2);
    const std::int64_t to = std::min(count - 1, y + 2);
    double sum = 0;
    for (std::int64_t k = from; k <= to; ++k) sum += densities[static_cast<std::size_t>(k)];
    smoothed[static_cast<std::size_t>(y)] = sum / static_cast<double>(to - from + 1);
  }
  return smoothed;
}

std::vector<VisualRun> densityRuns(const std::vector<double>& smoothed) {
  std::vector<VisualRun> runs;
  const auto count = static_cast<std::int64_t>(smoothed.size());
  std::int64_t start = -1;
  std::int64_t gap = 0;
  for (std::int64_t y = 0; y < count; ++y) {
    if (smoothed[static_cast<std::size_t>(y)] >= kRunThreshold) {
      if (start < 0) start = y;
      gap = 0;
    } else if (start >= 0) {
      ++gap;
      if (gap > kMaxGap) {
        runs.push_back(VisualRun{start, y - gap});
        start = -1;
        gap = 0;
      }
    }
  }
  if (start >= 0) runs.push_back(VisualRun{start, count - 1});
  return runs;
}

bool keepRun(const VisualRun& run) {
  const std::int64_t height = run.end - run.start + 1;
  return height >= kMinRunHeight && height <= kMaxRunHeight;
}

VisualAnalysis analyseVisualRows(const NativeImage& image) {
  const Pixels pixels(image);
  VisualAnalysis analysis;
  analysis.strip = visualStrip(image.width);
  const std::int64_t strip_end = std::min(image.width, analysis.strip.x + analysis.strip.width);

  std::vector<double> densities(static_cast<std::size_t>(image.height));
  for (std::int64_t y = 0; y < image.height; ++y) {
    std::int64_t active = 0;
    for (std::int64_t x = analysis.strip.x; x < strip_end; ++x) active += pixels.isActive(x, y) ? 1 : 0;
    densities[static_cast<std::size_t>(y)] = static_cast<double>(active) / static_cast<double>(analysis.strip.width);
  }
  const std::vector<double> smoothed = smoothDensities(densities);
  for (const VisualRun& run : densityRuns(smoothed))
    if (keepRun(run)) analysis.rows.push_back(rowForRun(pixels, analysis.strip, run, smoothed));
  return analysis;
}

}  // namespace kiv::driver_macos::native
