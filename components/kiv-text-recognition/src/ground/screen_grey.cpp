#include "ground/screen_grey.hpp"

#include <algorithm>
#include <array>

#include "ground/colour_spread.hpp"
#include "ground/colour_strokes.hpp"
#include "ground/ground_edges.hpp"
#include "kiv/base/row_bands.hpp"

namespace kiv::text_recognition {

namespace {

constexpr std::uint8_t kPaper = 255;
// A screen's picture is worked on in bands of rows side by side, none lower
// than this: a small picture is not worth a thread.
constexpr std::size_t kLeastBandRows = 128;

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
  const auto width = static_cast<std::size_t>(image.width);
  const auto rows = static_cast<std::size_t>(image.height);
  kiv::base::in_row_bands(rows, kiv::base::row_band_count(rows, kLeastBandRows), [&](std::size_t top, std::size_t bottom) {
    const std::uint8_t* p = image.rgba.data() + top * width * 4;
    for (std::size_t i = top * width; i < bottom * width; ++i) {
      const unsigned white = 255u - p[3];  // colour is premultiplied, so white shows through by 1 - alpha
      const unsigned luma = (299u * (p[0] + white) + 587u * (p[1] + white) + 114u * (p[2] + white) + 500u) / 1000u;
      grey.pixels[i] = static_cast<std::uint8_t>(luma > 255u ? 255u : luma);
      p += 4;
    }
  });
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

namespace {

// The largest (or smallest, with `larger` false) of the `span` samples
// centred on each sample of every row (`along_rows`) or column of `in`
// (van Herk and Gil-Werman: three comparisons a sample whatever the span).
// Samples beyond the image count as absent.
template <bool kLarger>
GreyImage running_extreme(const GreyImage& in, int span, bool along_rows) {
  const int radius = span / 2;
  const int window = 2 * radius + 1;
  const int length = along_rows ? in.width : in.height;  // samples along a line
  const int lines = along_rows ? in.height : in.width;
  const std::uint8_t absent = kLarger ? 0 : 255;
  const auto pick = [](std::uint8_t a, std::uint8_t b) { return kLarger ? std::max(a, b) : std::min(a, b); };
  GreyImage out{in.width, in.height, std::vector<std::uint8_t>(in.pixels.size())};
  const int padded = length + 2 * radius;
  const std::size_t bands = kiv::base::row_band_count(static_cast<std::size_t>(in.height), kLeastBandRows);
  if (along_rows) {
    kiv::base::in_row_bands(static_cast<std::size_t>(lines), bands, [&](std::size_t first, std::size_t last) {
      // a row with `radius` absent samples on each side, and the extremes
      // from each window's start and to its end
      std::vector<std::uint8_t> row(static_cast<std::size_t>(padded), absent);
      std::vector<std::uint8_t> ahead(static_cast<std::size_t>(padded)), behind(static_cast<std::size_t>(padded));
      for (auto line = static_cast<int>(first); line < static_cast<int>(last); ++line) {
        const std::uint8_t* src = in.pixels.data() + static_cast<std::size_t>(line) * in.width;
        std::uint8_t* dst = out.pixels.data() + static_cast<std::size_t>(line) * in.width;
        std::copy(src, src + length, row.begin() + radius);
        for (int start = 0; start < padded; start += window) {
          const int end = std::min(start + window, padded);
          // the running extreme stays in a register, not read back from memory
          std::uint8_t extreme = ahead[start] = row[start];
          for (int i = start + 1; i < end; ++i) ahead[i] = extreme = pick(extreme, row[i]);
          extreme = behind[end - 1] = row[end - 1];
          for (int i = end - 2; i >= start; --i) behind[i] = extreme = pick(extreme, row[i]);
        }
        for (int i = 0; i < length; ++i) dst[i] = pick(behind[i], ahead[i + 2 * radius]);
      }
    });
    return out;
  }
  // Along columns: whole rows at a time, so that the loops run over
  // contiguous bytes; the bands are of columns.
  const int width = in.width;
  kiv::base::in_row_bands(static_cast<std::size_t>(width), bands, [&](std::size_t first, std::size_t last) {
    const auto from = static_cast<int>(first);
    const int columns = static_cast<int>(last) - from;
    const std::vector<std::uint8_t> absent_row(static_cast<std::size_t>(columns), absent);
    const auto row = [&](int i) {
      return i < radius || i >= radius + length ? absent_row.data()
                                                : in.pixels.data() + static_cast<std::size_t>(i - radius) * width + from;
    };
    std::vector<std::uint8_t> ahead(static_cast<std::size_t>(padded) * columns);
    std::vector<std::uint8_t> behind(static_cast<std::size_t>(padded) * columns);
    for (int i = 0; i < padded; ++i) {
      std::uint8_t* a = ahead.data() + static_cast<std::size_t>(i) * columns;
      const std::uint8_t* r = row(i);
      if (i % window == 0) {
        std::copy(r, r + columns, a);
      } else {
        const std::uint8_t* prev = a - columns;
        for (int x = 0; x < columns; ++x) a[x] = pick(prev[x], r[x]);
      }
    }
    for (int i = padded - 1; i >= 0; --i) {
      std::uint8_t* b = behind.data() + static_cast<std::size_t>(i) * columns;
      const std::uint8_t* r = row(i);
      if (i % window == window - 1 || i == padded - 1) {
        std::copy(r, r + columns, b);
      } else {
        const std::uint8_t* next = b + columns;
        for (int x = 0; x < columns; ++x) b[x] = pick(next[x], r[x]);
      }
    }
    for (int y = 0; y < length; ++y) {
      const std::uint8_t* b = behind.data() + static_cast<std::size_t>(y) * columns;
      const std::uint8_t* a = ahead.data() + static_cast<std::size_t>(y + 2 * radius) * columns;
      std::uint8_t* dst = out.pixels.data() + static_cast<std::size_t>(y) * width + from;
      for (int x = 0; x < columns; ++x) dst[x] = pick(b[x], a[x]);
    }
  });
  return out;
}

GreyImage running_extreme(const GreyImage& in, int span, bool larger, bool along_rows) {
  return larger ? running_extreme<true>(in, span, along_rows) : running_extreme<false>(in, span, along_rows);
}

}  // namespace

GreyImage square_extreme(const GreyImage& in, int span, bool larger) {
  return running_extreme(running_extreme(in, span, larger, true), span, larger, false);
}

namespace {

// The extreme over a square of kInkSpan pixels around each pixel.
GreyImage square_extreme(const GreyImage& in, bool larger) { return square_extreme(in, kInkSpan, larger); }

// Runs of ink at least kRuleLength long, across or down: a window's border,
// a table's rules; and faint thin upright lines (see kThinRuleLength). They become paper: text that touches them (a terminal's
// first column beside its window's edge) is then no part of a long shape.
void erase_rules(GreyImage& ink, const std::vector<std::uint8_t>& strong) {
  const int width = ink.width;
  const int height = ink.height;
  const auto at = [&](int x, int y) -> std::uint8_t& { return ink.pixels[static_cast<std::size_t>(y) * width + x]; };
  // Across: rows, noted first and erased after both directions were found.
  std::vector<std::uint8_t> rule(ink.pixels.size(), 0);
  for (int y = 0; y < height; ++y) {
    int start = -1;
    for (int x = 0; x <= width; ++x) {
      const bool dark = x < width && at(x, y) == 0;
      if (dark && start < 0) start = x;
      if (!dark && start >= 0) {
        if (x - start >= kRuleLength)
          std::fill(rule.begin() + static_cast<std::ptrdiff_t>(y) * width + start,
                    rule.begin() + static_cast<std::ptrdiff_t>(y) * width + x, 1);
        start = -1;
      }
    }
  }
  // Down: long runs, and shorter ones of a thin line standing alone (the
  // sides of an entry box or a button, which would join the lines beside
  // them).
  const auto thin = [&](int x, int y) {
    int left = x, right = x;
    while (left > 0 && at(left - 1, y) == 0) --left;
    while (right + 1 < width && at(right + 1, y) == 0) ++right;
    return right - left < kThinRuleWidth;
  };
  std::vector<int> starts(static_cast<std::size_t>(width), -1);
  for (int y = 0; y <= height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool dark = y < height && at(x, y) == 0;
      int& start = starts[static_cast<std::size_t>(x)];
      if (dark && start < 0) start = y;
      if (!dark && start >= 0) {
        bool is_rule = y - start >= kRuleLength;
        if (!is_rule && y - start >= kThinRuleLength) {
          int thin_rows = 0;
          bool faint = true;
          for (int r = start; r < y; ++r) {
            thin_rows += thin(x, r);
            faint = faint && !strong[static_cast<std::size_t>(r) * width + x];
          }
          is_rule = faint && 5 * thin_rows >= 4 * (y - start);
        }
        // a short thin stroke hanging from a rule across or standing on one
        // (a grip between the lines of a window's handle) is the rule's
        const auto across = [&](int r) { return rule[static_cast<std::size_t>(r) * width + x] != 0; };
        if (!is_rule && y - start <= kMinBarRows && (across(start) || across(y - 1))) {
          is_rule = true;
          for (int r = start; r < y; ++r) is_rule = is_rule && (across(r) || thin(x, r));
        }
        if (is_rule)
          for (int r = start; r < y; ++r) rule[static_cast<std::size_t>(r) * width + x] = 1;
        start = -1;
      }
    }
  }
  for (std::size_t i = 0; i < rule.size(); ++i)
    if (rule[i]) ink.pixels[i] = kPaper;
}

}  // namespace

GreyImage layout_grey(const GreyImage& image, GreyImage* with_rules, const GreyImage* spread) {
  if (image.width <= 0 || image.height <= 0) {
    if (with_rules) *with_rules = image;
    return image;
  }
  // Dark strokes stand out of the ground closed around them (lightest, then
  // darkest around), light strokes out of the ground opened. Which of the
  // two is the place's paper is decided by its pixels: the ground most of
  // them lie nearer to (strokes cover less of a place than their ground;
  // the gaps between dark letters would be light strokes too).
  const GreyImage light_ground = square_extreme(square_extreme(image, true), false);
  const GreyImage dark_ground = square_extreme(square_extreme(image, false), true);
  // A pixel of a flat place (the two grounds alike) counts by its own
  // level: a dark theme's ground is dark, a page's light.
  std::vector<std::uint8_t> near_light(image.pixels.size());
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    const int v = image.pixels[i];
    const int light = light_ground.pixels[i];
    const int dark = dark_ground.pixels[i];
    near_light[i] = light - dark < kInkContrast ? v >= kMidLevel : light - v <= v - dark;
  }
  const std::vector<std::uint8_t> light_place = light_places(image, near_light, light_ground, dark_ground, kInkSpan);
  GreyImage out{image.width, image.height, std::vector<std::uint8_t>(image.pixels.size())};
  std::vector<std::uint8_t> strong(image.pixels.size());
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    const int v = image.pixels[i];
    const int contrast = light_place[i] ? light_ground.pixels[i] - v : v - dark_ground.pixels[i];
    out.pixels[i] = contrast >= kInkContrast ? 0 : kPaper;
    strong[i] = contrast >= kStrongContrast;
  }
  if (spread && spread->width == image.width && spread->height == image.height)
    add_colour_strokes(out, image, *spread, {light_ground, dark_ground, light_place});
  if (with_rules) *with_rules = out;
  erase_rules(out, strong);
  return out;
}

LayoutPicture layout_picture(const GreyImage& screen, const RgbaImage* original) {
  const bool usable = original && original->width > 0 && original->height > 0 &&
                      original->width <= screen.width && original->height <= screen.height &&
                      original->rgba.size() == static_cast<std::size_t>(original->width * original->height * 4);
  LayoutPicture picture;
  if (!usable) {
    if (!screen.colours) {
      picture.grey = layout_grey(screen, &picture.with_rules);
      return picture;
    }
    const GreyImage spread = colour_spread(*screen.colours);
    picture.grey = layout_grey(screen, &picture.with_rules, &spread);
    return picture;
  }
  const GreyImage spread = colour_spread(*original);
  picture.grey =
      layout_grey(screen.screen ? *screen.screen : grey_over_white(*original), &picture.with_rules, &spread);
  picture.scale = {static_cast<double>(screen.width) / static_cast<double>(original->width),
                   static_cast<double>(screen.height) / static_cast<double>(original->height)};
  return picture;
}

}  // namespace kiv::text_recognition
