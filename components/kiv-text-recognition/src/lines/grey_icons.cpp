#include "lines/grey_icons.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "lines/icon_ink.hpp"
#include "readings/tesseract_noise.hpp"

namespace kiv::text_recognition {

namespace {

bool inked(const GreyImage& picture, int x, int y) {
  return picture.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) + x] < kIconInkLevel;
}

// The rows [top, bottom) the ink of columns `left` to `right` spans.
std::pair<int, int> ink_rows_of(const GreyImage& picture, int left, int right) {
  int top = picture.height, bottom = 0;
  for (int y = 0; y < picture.height; ++y)
    for (int x = left; x < right; ++x)
      if (inked(picture, x, y)) {
        top = std::min(top, y);
        bottom = std::max(bottom, y + 1);
      }
  return {top, bottom};
}

// The commonest first and last inked row of the inked columns from `left`
// to `right`: the top and the baseline of the small letters.
int x_height_of(const GreyImage& picture, int left, int right) {
  std::map<int, int> tops, bottoms;
  for (int x = left; x < right; ++x) {
    int top = -1, bottom = -1;
    for (int y = 0; y < picture.height; ++y)
      if (inked(picture, x, y)) {
        if (top < 0) top = y;
        bottom = y + 1;
      }
    if (top < 0) continue;
    ++tops[top];
    ++bottoms[bottom];
  }
  const auto commonest = [](const std::map<int, int>& counts) {
    return std::max_element(counts.begin(), counts.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
  };
  return tops.empty() ? 0 : commonest(bottoms) - commonest(tops);
}

}  // namespace

bool first_word_on_grey_icon(const GreyImage& picture, const std::vector<ReadWord>& words) {
  if (words.size() < 2 || picture.width <= 0 || picture.height <= 0) return false;
  const int characters = characters_in(words[0].text);
  if (characters == 0 || characters > 2) return false;
  const std::vector<InkRun> runs = ink_runs(picture);
  if (runs.size() < 2) return false;
  const InkRun& icon = runs.front();
  const auto [top, bottom] = ink_rows_of(picture, icon.left, icon.right);
  const int height = bottom - top;
  const int width = icon.right - icon.left;
  constexpr int kSlack = 2;
  // the word reads the run's ink alone: it ends before the next ink
  if (height <= 0 || words[0].right <= icon.left || words[0].right > runs[1].left + kSlack ||
      words[1].left < runs[1].left - kSlack)
    return false;
  if (kSquareOf * width < kSquareShare * height || kGapOf * (runs[1].left - icon.right) < kGapShare * height) return false;
  // as high as the ink after it, capitals, ascenders and descenders too
  const auto [rest_top, rest_bottom] = ink_rows_of(picture, runs[1].left, picture.width);
  if (height + kSlack < rest_bottom - rest_top) return false;
  const int x_height = x_height_of(picture, runs[1].left, picture.width);
  return x_height > 0 && kIconXHeightsOf * height >= kIconXHeights * x_height;
}

}  // namespace kiv::text_recognition
