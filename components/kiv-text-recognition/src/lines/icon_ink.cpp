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

std::optional<ColouredIcon> coloured_icon(const PictureAt& at, const ColourSpread& spread, const std::vector<InkRun>& runs,
                                    int height) {
  if (runs.size() < 2 || runs.front().right - runs.front().left > kIconWidthHeights * height) return std::nullopt;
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
  const auto coloured_run = [&](std::size_t r) {
    long ink = 0, coloured = 0;
    count(r, r + 1, ink, coloured);
    return ink > 0 && 100 * coloured >= kColouredShare * ink;
  };
  if (!coloured_run(0)) return std::nullopt;
  std::size_t parts = 1;
  while (parts + 1 < runs.size() && runs[parts].right - runs.front().left <= kIconWidthHeights * height &&
         coloured_run(parts))
    ++parts;
  const ColouredIcon icon{{runs.front().left, runs[parts - 1].right}, parts};
  int rest_width = 0;
  for (std::size_t r = parts; r < runs.size(); ++r) rest_width += runs[r].right - runs[r].left;
  if (rest_width < icon.span.right - icon.span.left) return std::nullopt;
  long rest_ink = 0, rest_coloured = 0;
  count(parts, runs.size(), rest_ink, rest_coloured);
  if (rest_ink == 0 || 100 * rest_coloured > kGreyShare * rest_ink) return std::nullopt;
  return icon;
}

std::vector<bool> words_on_icon_ink(const PictureAt& at, const ColourSpread& spread, const std::vector<ReadWord>& words,
                                    int height) {
  std::vector<bool> out(words.size(), false);
  const std::vector<InkRun> runs = ink_runs(at.picture);
  std::vector<InkRun> icons;
  for (const InkRun& run : runs)
    if (hollow_box(at.picture, run, height)) icons.push_back(run);
  std::optional<ColouredIcon> coloured;
  if (spread.known()) coloured = coloured_icon(at, spread, runs, height);
  if (coloured) icons.push_back(runs.front());
  // A word lies on an icon when the icon holds all of it: a word whose
  // letters reach past the box ("FLOOD" in a font that draws its O square)
  // is text around a glyph that merely looks like a box.
  const int slack = std::max(2, height / 6);
  const auto holds = [&](const InkRun& run, const ReadWord& word) {
    return word.left >= run.left - slack && word.right <= run.right + slack;
  };
  for (std::size_t i = 0; i < words.size(); ++i) {
    out[i] = std::any_of(icons.begin(), icons.end(), [&](const InkRun& run) { return holds(run, words[i]); });
    // A word over an icon of coloured parts with fewer characters than
    // the parts under it reads no letters there: a coloured word's letters
    // stand apart, one run of columns each at least.
    if (!out[i] && coloured && coloured->parts > 1 && holds(coloured->span, words[i])) {
      const auto parts_under = std::count_if(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(coloured->parts),
                                             [&](const InkRun& run) {
                                               const int middle = (run.left + run.right) / 2;
                                               return middle >= words[i].left && middle < words[i].right;
                                             });
      std::size_t characters = 0;
      for (std::size_t c = 0; c < words[i].text.size();) {
        characters += words[i].text[c] != ' ';
        const auto byte = static_cast<unsigned char>(words[i].text[c]);
        c += byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
      }
      out[i] = characters < static_cast<std::size_t>(parts_under);
    }
  }
  return out;
}

}  // namespace kiv::text_recognition
