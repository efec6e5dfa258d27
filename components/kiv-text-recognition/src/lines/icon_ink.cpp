#include "lines/icon_ink.hpp"

#include <algorithm>

namespace kiv::text_recognition {

namespace {

std::uint8_t level(const GreyImage& image, int x, int y) {
  return image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + x];
}

bool inked(const GreyImage& picture, int x, int y) { return level(picture, x, y) < kIconInkLevel; }

bool inked_column(const GreyImage& picture, int x) {
  for (int y = 0; y < picture.height; ++y)
    if (inked(picture, x, y)) return true;
  return false;
}

}  // namespace

std::vector<InkRun> ink_runs(const GreyImage& picture) {
  std::vector<InkRun> runs;
  for (int x = 0; x < picture.width; ++x) {
    if (!inked_column(picture, x)) continue;
    if (!runs.empty() && runs.back().right == x) {
      runs.back().right = x + 1;
    } else {
      runs.push_back(InkRun{x, x + 1});
    }
  }
  return runs;
}

bool hollow_box(const GreyImage& picture, const InkRun& run, int height) {
  int top = picture.height, bottom = 0;
  for (int y = 0; y < picture.height; ++y)
    for (int x = run.left; x < run.right; ++x)
      if (inked(picture, x, y)) {
        top = std::min(top, y);
        bottom = std::max(bottom, y + 1);
      }
  const int w = run.right - run.left, h = bottom - top;
  if (2 * h < height || 3 * w < height) return false;
  const int band_x = std::max(1, w * kBoxBandShare / 100), band_y = std::max(1, h * kBoxBandShare / 100);
  if (w - 2 * band_x < 2 || h - 2 * band_y < 2) return false;
  const auto any_in = [&](int x0, int x1, int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (inked(picture, x, y)) return true;
    return false;
  };
  int top_side = 0, bottom_side = 0, left_side = 0, right_side = 0;
  for (int x = run.left; x < run.right; ++x) {
    top_side += any_in(x, x + 1, top, top + band_y);
    bottom_side += any_in(x, x + 1, bottom - band_y, bottom);
  }
  for (int y = top; y < bottom; ++y) {
    left_side += any_in(run.left, run.left + band_x, y, y + 1);
    right_side += any_in(run.right - band_x, run.right, y, y + 1);
  }
  const auto covered = [](int count, int length) { return 100 * count >= kBoxSideShare * length; };
  return covered(top_side, w) && covered(bottom_side, w) && covered(left_side, h) && covered(right_side, h) &&
         !any_in(run.left + band_x, run.right - band_x, top + band_y, bottom - band_y);
}

bool coloured_icon(const PictureAt& at, const ColourSpread& spread, const std::vector<InkRun>& runs, int height) {
  if (runs.size() < 2 || runs.front().right - runs.front().left > kIconWidthHeights * height) return false;
  const int image_width = spread.width();
  const int image_height = spread.height();
  // inked pixels of runs `from` to `to` (exclusive), and the coloured ones
  const auto count = [&](std::size_t from, std::size_t to, long& ink, long& coloured) {
    for (std::size_t r = from; r < to; ++r)
      for (int y = 0; y < at.picture.height; ++y)
        for (int x = runs[r].left; x < runs[r].right; ++x) {
          if (!inked(at.picture, x, y)) continue;
          const int sx = x + at.left, sy = y + at.top;
          if (sx < 0 || sy < 0 || sx >= image_width || sy >= image_height) continue;
          ++ink;
          coloured += spread.at(sx, sy) >= kColourSpread;
        }
  };
  int rest_width = 0;
  for (std::size_t r = 1; r < runs.size(); ++r) rest_width += runs[r].right - runs[r].left;
  if (rest_width < runs.front().right - runs.front().left) return false;
  long icon_ink = 0, icon_coloured = 0;
  count(0, 1, icon_ink, icon_coloured);
  if (icon_ink == 0 || 100 * icon_coloured < kColouredShare * icon_ink) return false;
  long rest_ink = 0, rest_coloured = 0;
  count(1, runs.size(), rest_ink, rest_coloured);
  return rest_ink > 0 && 100 * rest_coloured <= kGreyShare * rest_ink;
}

std::vector<bool> words_on_icon_ink(const PictureAt& at, const ColourSpread& spread, const std::vector<ReadWord>& words,
                                    int height) {
  std::vector<bool> out(words.size(), false);
  const std::vector<InkRun> runs = ink_runs(at.picture);
  std::vector<InkRun> icons;
  for (const InkRun& run : runs)
    if (hollow_box(at.picture, run, height)) icons.push_back(run);
  if (spread.known() && coloured_icon(at, spread, runs, height)) icons.push_back(runs.front());
  // A word lies on an icon when the icon holds all of it: a word whose
  // letters reach past the box ("FLOOD" in a font that draws its O square)
  // is text around a glyph that merely looks like a box.
  const int slack = std::max(2, height / 6);
  for (std::size_t i = 0; i < words.size(); ++i) {
    out[i] = std::any_of(icons.begin(), icons.end(), [&](const InkRun& run) {
      return words[i].left >= run.left - slack && words[i].right <= run.right + slack;
    });
  }
  return out;
}

}  // namespace kiv::text_recognition
