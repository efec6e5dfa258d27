#include "ground/glyph_inks.hpp"

#include <algorithm>

namespace kiv::text_recognition {

std::vector<int> column_contrasts(const GreyImage& image, const LineBox& line, int left, int right, int ground,
                                  bool light_ink, int contrast) {
  std::vector<int> out(static_cast<std::size_t>(std::max(0, right - left)), contrast);
  const int top = std::max(0, line.top);
  const int bottom = std::min(image.height, line.bottom);
  std::vector<int> darkest(out.size(), 0);  // how far the column's ink lies from the ground
  for (int x = std::max(0, left); x < std::min(image.width, right); ++x) {
    int far = 0;
    for (int y = top; y < bottom; ++y) {
      const int level = image.pixels[static_cast<std::size_t>(y) * image.width + x];
      far = std::max(far, light_ink ? level - ground : ground - level);
    }
    darkest[static_cast<std::size_t>(x - left)] = far;
  }
  // the runs of inked columns and how far each one's ink lies
  struct Run {
    std::size_t begin;
    std::size_t end;
    int own;
  };
  std::vector<Run> runs;
  for (std::size_t x = 0; x < darkest.size();) {
    if (darkest[x] < kInkContrast) {
      ++x;
      continue;
    }
    std::size_t end = x;
    int own = 0;
    while (end < darkest.size() && darkest[end] >= kInkContrast) own = std::max(own, darkest[end++]);
    runs.push_back({x, end, own});
    x = end;
  }
  // the glyphs of a word in a lighter ink share it: the thin ones of a
  // faint word reach less far (a run of the line's own ink ends the word)
  const auto word_gap = static_cast<std::size_t>(std::max(1, (bottom - top) / kWordGapHeights));
  const auto lighter = [&](const Run& run) { return run.own < kOwnInkShare * contrast; };
  for (std::size_t first = 0; first < runs.size();) {
    if (!lighter(runs[first])) {
      ++first;
      continue;
    }
    std::size_t last = first + 1;
    int own = runs[first].own;
    while (last < runs.size() && lighter(runs[last]) && runs[last].begin - runs[last - 1].end < word_gap)
      own = std::max(own, runs[last++].own);
    if (own >= kOwnInkLeast)
      for (std::size_t r = first; r < last; ++r)
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(runs[r].begin),
                  out.begin() + static_cast<std::ptrdiff_t>(runs[r].end), own);
    first = last;
  }
  return out;
}

}  // namespace kiv::text_recognition
