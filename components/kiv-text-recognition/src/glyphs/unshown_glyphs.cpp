#include "glyphs/unshown_glyphs.hpp"

#include <algorithm>
#include <cstdlib>

namespace kiv::text_recognition {

namespace {

// Darker than this a pixel of a line's picture is ink, a smoothed stroke's
// faint top too.
constexpr int kInkBelow = 200;

}  // namespace

bool capital_over_low_ink(const GreyImage& picture, const LineBox& box, std::string_view read) {
  if (read != "W" && read != "M" && read != "N" && read != "V") return false;
  const int left = std::clamp(box.left, 0, picture.width);
  const int right = std::clamp(box.right, left, picture.width);
  const int top = std::clamp(box.top, 0, picture.height);
  const int bottom = std::clamp(box.bottom, top, picture.height);
  const int side = (right - left) / kLowCapitalSide;
  if (side < 2) return false;
  int highest = bottom;
  int lowest = top;
  for (int x = left; x < left + side; ++x) {
    int first = top;
    while (first < bottom && picture.pixels[static_cast<std::size_t>(first) * picture.width + x] >= kInkBelow) ++first;
    if (first == bottom) return false;
    highest = std::min(highest, first);
    lowest = std::max(lowest, first);
  }
  return lowest - highest <= 1 && highest - top >= std::max(2, (bottom - top) / kLowCapitalSlack);
}

namespace {

// The ink over the middle half of `box`'s columns (an engine's symbol
// boxes run over the word's height and into the glyphs beside), within its
// rows: its first row and its end, top == bottom when there is none.
LineBox ink_of(const GreyImage& picture, const LineBox& box) {
  const int quarter = (box.right - box.left) / 4;
  const int left = std::clamp(box.left + quarter, 0, picture.width);
  const int right = std::clamp(box.right - quarter, left, picture.width);
  int top = picture.height;
  int bottom = 0;
  for (int y = std::max(0, box.top); y < std::min(picture.height, box.bottom); ++y)
    for (int x = left; x < right; ++x)
      if (picture.pixels[static_cast<std::size_t>(y) * picture.width + x] < kInkBelow) {
        top = std::min(top, y);
        bottom = std::max(bottom, y + 1);
      }
  return top < bottom ? LineBox{left, top, right, bottom} : LineBox{left, 0, right, 0};
}

}  // namespace

std::vector<std::size_t> small_zeros(const GreyImage& picture, const std::vector<std::string>& reads,
                                     const std::vector<LineBox>& boxes) {
  std::vector<std::size_t> out;
  const auto tall = [](const std::string& read) {
    if (read.size() != 1) return false;
    const char c = read[0];
    return (c >= '1' && c <= '9') || (c >= 'A' && c <= 'Z');
  };
  std::vector<LineBox> inks;
  const std::size_t count = std::min(reads.size(), boxes.size());
  for (std::size_t i = 0; i < count; ++i) {
    // a zero's box that runs on over the glyph after it ends where that
    // glyph's box starts, past its middle
    LineBox box = boxes[i];
    if (reads[i] == "0" && i + 1 < count && 2 * boxes[i + 1].left > box.left + box.right &&
        boxes[i + 1].left < box.right)
      box.right = boxes[i + 1].left;
    inks.push_back(ink_of(picture, box));
  }
  const auto small_letter = [&](std::size_t k) {
    return k < reads.size() && reads[k].size() == 1 && reads[k][0] >= 'a' && reads[k][0] <= 'z';
  };
  for (std::size_t i = 0; i < inks.size(); ++i) {
    if (reads[i] != "0" || !(small_letter(i + 1) || (i > 0 && small_letter(i - 1)))) continue;
    const LineBox& zero = inks[i];
    const int high = zero.bottom - zero.top;
    if (high <= 0) continue;
    const int slack = std::max(2, high / 6);
    for (std::size_t k = 0; k < inks.size(); ++k) {
      const LineBox& other = inks[k];
      if (k == i || !tall(reads[k]) || std::abs(other.bottom - zero.bottom) > slack) continue;
      const int other_high = other.bottom - other.top;
      if (kTallerOf * other_high >= kTallerShare * high ||
          zero.top - other.top >= std::max(kLowerTopLeast, other_high / kLowerTopOf)) {
        out.push_back(i);
        break;
      }
    }
  }
  return out;
}

}  // namespace kiv::text_recognition
