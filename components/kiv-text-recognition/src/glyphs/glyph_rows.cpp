#include "glyphs/glyph_rows.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "scripts/script_decision.hpp"
#include "readings/tesseract_noise.hpp"

namespace kiv::text_recognition {

namespace {

// Whether `runs` (in order) stand one every other cell of a grid: paper
// between each two at least as wide as the wider of them, and the steps
// between their middles alike, each within a quarter of the middle step.
bool one_every_other_cell(const std::vector<InkColumns>& runs) {
  if (runs.size() < 2) return false;
  std::vector<int> steps;  // twice the steps, to stay in whole pixels
  for (std::size_t i = 1; i < runs.size(); ++i) {
    const InkColumns& a = runs[i - 1];
    const InkColumns& b = runs[i];
    if (b.left - a.right < std::max(a.right - a.left, b.right - b.left)) return false;
    steps.push_back(b.left + b.right - a.left - a.right);
  }
  std::vector<int> sorted = steps;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
  const int middle = sorted[sorted.size() / 2];
  return std::all_of(steps.begin(), steps.end(), [&](int step) { return 4 * std::abs(step - middle) <= middle; });
}

}  // namespace

bool glyphs_read_one_by_one(const GreyImage& image, const LineBox& box, std::string_view text) {
  const int left = std::clamp(box.left, 0, image.width);
  const int right = std::clamp(box.right, left, image.width);
  const int top = std::clamp(box.top, 0, image.height);
  const int bottom = std::clamp(box.bottom, top, image.height);
  if (right <= left || bottom <= top) return false;
  std::array<long long, 256> counts{};
  for (int y = top; y < bottom; ++y) {
    const std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * image.width;
    for (int x = left; x < right; ++x) ++counts[row[x]];
  }
  const int ground = static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
  // the box's ink as dark on white, whatever its colours
  const int width = right - left;
  GreyImage ink{width, bottom - top, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * (bottom - top), 255)};
  for (int y = top; y < bottom; ++y) {
    const std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * image.width;
    std::uint8_t* out = ink.pixels.data() + static_cast<std::size_t>(y - top) * width;
    for (int x = left; x < right; ++x)
      if (std::abs(row[x] - ground) >= kInkContrast) out[x - left] = 0;
  }
  const std::vector<InkColumns> runs = ink_columns(ink);
  if (std::any_of(runs.begin(), runs.end(), [&](const InkColumns& run) { return run.right - run.left > ink.height; }))
    return false;
  int characters = 0;
  int marks = 0;  // punctuation and symbols
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = next_character(text, i);
    if (c == ' ') continue;
    ++characters;
    const bool alphanumeric = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    marks += c < 0x80 ? !alphanumeric : c <= 0xBF;
  }
  // a terminal's glyphs one every other cell may be punctuation more often
  const bool grid = one_every_other_cell(runs);
  if ((grid ? kGridRowMarksDivisor : kRowMarksDivisor) * marks > characters) return false;
  const int glyphs = static_cast<int>(runs.size());
  if (glyphs < kLeastRowGlyphs || kRowCountSlack * (glyphs - characters) > characters) return false;
  // on a grid the engine reads at most one character a cell, and splits a
  // narrow glyph alone in its wide paper ("j" read "gj")
  if (grid) return characters <= 2 * glyphs - 1;
  return kRowCountSlack * (characters - glyphs) <= characters;
}

}  // namespace kiv::text_recognition
