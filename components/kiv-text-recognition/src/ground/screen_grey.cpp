#include "ground/screen_grey.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "ground/colour_spread.hpp"
#include "ground/colour_strokes.hpp"
#include "ground/grey_level.hpp"
#include "ground/ground_edges.hpp"
#include "ground/running_extreme.hpp"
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

namespace {

// The grey of one premultiplied RGBA pixel composited over white.
std::uint8_t grey_of(const std::uint8_t* p) {
  const unsigned white = 255u - p[3];  // colour is premultiplied, so white shows through by 1 - alpha
  const unsigned luma = (299u * (p[0] + white) + 587u * (p[1] + white) + 114u * (p[2] + white) + 500u) / 1000u;
  return static_cast<std::uint8_t>(luma > 255u ? 255u : luma);
}

static_assert(std::endian::native == std::endian::little, "a pixel's red is its word's lowest byte");
using Words = std::uint32_t __attribute__((vector_size(32)));

// The same for `count` pixels, eight at a time.
void greys_of(const std::uint8_t* rgba, std::uint8_t* grey, std::size_t count) {
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    Words pixels;
    std::memcpy(&pixels, rgba + i * 4, sizeof pixels);
    const Words white = 255u - (pixels >> 24);
    Words luma = 299u * ((pixels & 255u) + white) + 587u * (((pixels >> 8) & 255u) + white) +
                 114u * (((pixels >> 16) & 255u) + white) + 500u;
    to_grey_level(luma);
    for (int k = 0; k < 8; ++k) grey[i + k] = static_cast<std::uint8_t>(luma[k]);
  }
  for (; i < count; ++i) grey[i] = grey_of(rgba + i * 4);
}

}  // namespace

GreyImage grey_over_white(const RgbaImage& image) {
  GreyImage grey{static_cast<int>(image.width), static_cast<int>(image.height), {}};
  grey.pixels.resize(static_cast<std::size_t>(image.width * image.height));
  const auto width = static_cast<std::size_t>(image.width);
  const auto rows = static_cast<std::size_t>(image.height);
  kiv::base::in_row_bands(rows, kiv::base::row_band_count(rows, kLeastBandRows), [&](std::size_t top, std::size_t bottom) {
    greys_of(image.rgba.data() + top * width * 4, grey.pixels.data() + top * width, (bottom - top) * width);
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
  // Which side of its ground the ink lies on matters only where the two
  // grounds lie kInkContrast apart (elsewhere no pixel stands out enough
  // either way), and where colour strokes ask for it.
  std::vector<std::uint8_t> near_light(image.pixels.size());
  std::vector<std::uint8_t> wanted(image.pixels.size());
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    const int v = image.pixels[i];
    const int light = light_ground.pixels[i];
    const int dark = dark_ground.pixels[i];
    wanted[i] = light - dark >= kInkContrast;
    near_light[i] = wanted[i] ? light - v <= v - dark : v >= kMidLevel;
  }
  LightVotes votes(image, near_light, light_ground, dark_ground, kInkSpan);
  votes.vote(wanted);
  const std::vector<std::uint8_t>& light_place = votes.light();
  GreyImage out{image.width, image.height, std::vector<std::uint8_t>(image.pixels.size())};
  std::vector<std::uint8_t> strong(image.pixels.size());
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    const int v = image.pixels[i];
    const int contrast = light_place[i] ? light_ground.pixels[i] - v : v - dark_ground.pixels[i];
    out.pixels[i] = contrast >= kInkContrast ? 0 : kPaper;
    strong[i] = contrast >= kStrongContrast;
  }
  if (spread && spread->width == image.width && spread->height == image.height)
    add_colour_strokes(out, image, *spread, {light_ground, dark_ground, votes});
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
