#include "screen_grey.hpp"

#include <algorithm>
#include <array>

namespace kiv::platform::linux_x11 {

namespace {

// Darker backgrounds are a dark theme's: light text on them is the ink.
constexpr int kDarkestFlattened = 96;
constexpr std::uint8_t kPaper = 255;

using Histogram = std::array<std::uint64_t, 256>;

Histogram histogram_of(const GreyImage& image) {
  Histogram counts{};
  for (std::uint8_t level : image.pixels) ++counts[level];
  return counts;
}

int otsu(const Histogram& counts) {
  double total = 0, weighted_total = 0;
  for (int level = 0; level < 256; ++level) {
    total += static_cast<double>(counts[level]);
    weighted_total += static_cast<double>(counts[level]) * level;
  }
  double below = 0, weighted_below = 0, best = -1;
  int threshold = 0;
  for (int level = 0; level < 255; ++level) {
    below += static_cast<double>(counts[level]);
    weighted_below += static_cast<double>(counts[level]) * level;
    const double above = total - below;
    if (below == 0 || above == 0) continue;
    const double mean_below = weighted_below / below;
    const double mean_above = (weighted_total - weighted_below) / above;
    const double spread = below * above * (mean_below - mean_above) * (mean_below - mean_above);
    if (spread > best) {
      best = spread;
      threshold = level;
    }
  }
  return threshold;
}

}  // namespace

GreyImage grey_over_white(const RgbaImage& image) {
  GreyImage grey{static_cast<int>(image.width), static_cast<int>(image.height), {}};
  grey.pixels.resize(static_cast<std::size_t>(image.width * image.height));
  const std::uint8_t* p = image.rgba.data();
  for (auto& g : grey.pixels) {
    const unsigned white = 255u - p[3];  // colour is premultiplied, so white shows through by 1 - alpha
    const unsigned luma = (299u * (p[0] + white) + 587u * (p[1] + white) + 114u * (p[2] + white) + 500u) / 1000u;
    g = static_cast<std::uint8_t>(luma > 255u ? 255u : luma);
    p += 4;
  }
  return grey;
}

int ink_threshold(const GreyImage& image) { return otsu(histogram_of(image)); }

int ink_threshold(const GreyImage& image, int left, int top, int right, int bottom) {
  Histogram counts{};
  for (int y = std::max(0, top); y < std::min(bottom, image.height); ++y) {
    const std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * image.width;
    for (int x = std::max(0, left); x < std::min(right, image.width); ++x) ++counts[row[x]];
  }
  return otsu(counts);
}

GreyImage layout_grey(const GreyImage& image) {
  const Histogram counts = histogram_of(image);
  int background = 0;
  for (int level = 1; level < 256; ++level)
    if (counts[level] > counts[background]) background = level;
  const bool covers = counts[background] * 4 >= image.pixels.size();
  if (!covers || background < kDarkestFlattened || background > otsu(counts)) return image;
  GreyImage out = image;
  const auto level = static_cast<std::uint8_t>(background);
  for (auto& g : out.pixels)
    if (g == level) g = kPaper;
  return out;
}

LayoutPicture layout_picture(const GreyImage& screen, const RgbaImage* original) {
  const bool usable = original && original->width > 0 && original->height > 0 &&
                      original->width <= screen.width && original->height <= screen.height &&
                      original->rgba.size() == static_cast<std::size_t>(original->width * original->height * 4);
  if (!usable) return LayoutPicture{layout_grey(screen), {}};
  return LayoutPicture{layout_grey(grey_over_white(*original)),
                       {static_cast<double>(screen.width) / static_cast<double>(original->width),
                        static_cast<double>(screen.height) / static_cast<double>(original->height)}};
}

}  // namespace kiv::platform::linux_x11
