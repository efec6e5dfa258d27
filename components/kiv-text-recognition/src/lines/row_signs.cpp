#include "lines/row_signs.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstddef>
#include <optional>
#include <string>

namespace kiv::text_recognition {

namespace {

bool lone_sign(const LineReading& reading) {
  return (reading.text == "-" || reading.text == "+" || reading.text == "=") && reading.confidence >= kSureSign;
}

// One character read, however unsure: a grey hyphen alone on a dark ground
// reads "7" at 0.2.
bool one_character(const std::string& text) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) characters += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
  return characters == 1;
}

// True when `box` lies on the row of `line`: its middle within the line's
// height, and no higher than the line.
bool on_row(const LineBox& box, const LineBox& line) {
  const int middle = (box.top + box.bottom) / 2;
  return middle > line.top && middle < line.bottom && box.bottom - box.top <= line.bottom - line.top;
}

bool inked(const GreyImage& ink, int x, int y) {
  return x >= 0 && y >= 0 && x < ink.width && y < ink.height &&
         ink.pixels[static_cast<std::size_t>(y) * ink.width + x] < kMidLevel;
}

bool column_inked(const GreyImage& ink, int x, int top, int bottom) {
  for (int y = top; y < bottom; ++y)
    if (inked(ink, x, y)) return true;
  return false;
}

// The sign the ink of the layout picture `ink` in `box` draws (see
// drawn_sign), 0 for none.
char sign_in(const GreyImage& ink, const LineBox& box) {
  int left = box.right, top = box.bottom, right = box.left - 1, bottom = box.top - 1;
  for (int y = std::max(0, box.top); y < std::min(box.bottom, ink.height); ++y)
    for (int x = std::max(0, box.left); x < std::min(box.right, ink.width); ++x)
      if (inked(ink, x, y)) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  return right < left ? 0 : drawn_sign(ink, left, top, right, bottom);
}

}  // namespace

char drawn_sign(const GreyImage& ink, int left, int top, int right, int bottom) {
  const int width = right - left + 1;
  const int height = bottom - top + 1;
  const auto full_row = [&](int y) {
    for (int x = left; x <= right; ++x)
      if (!inked(ink, x, y)) return false;
    return true;
  };
  const auto full_column = [&](int x) {
    for (int y = top; y <= bottom; ++y)
      if (!inked(ink, x, y)) return false;
    return true;
  };
  if (width <= 0 || height <= 0) return 0;
  if (width >= 3 && 2 * height <= width) {
    for (int y = top; y <= bottom; ++y)
      if (full_row(y)) return '-';
    return 0;
  }
  if (width < 5 || height < 5 || 2 * std::abs(width - height) > std::min(width, height)) return 0;
  const bool across = full_row((top + bottom) / 2) || full_row((top + bottom + 1) / 2);
  const bool upright = full_column((left + right) / 2) || full_column((left + right + 1) / 2);
  return across && upright && !inked(ink, left, top) && !inked(ink, right, top) && !inked(ink, left, bottom) &&
                 !inked(ink, right, bottom)
             ? '+'
             : 0;
}

std::optional<LineBox> leading_sign(const GreyImage& ink, const LineBox& line) {
  const int height = line.bottom - line.top;
  if (height <= 0 || line.top < 0 || line.bottom > ink.height) return std::nullopt;
  const int limit = std::max(0, line.left - kSignGapHeights * height);
  int x = line.left - 1;
  while (x >= limit && !column_inked(ink, x, line.top, line.bottom)) --x;
  if (x < limit || line.left - 1 - x <= height) return std::nullopt;
  const int right = x;
  while (x >= 0 && column_inked(ink, x, line.top, line.bottom)) --x;
  const int left = x + 1;
  if (4 * (right - left + 1) > 3 * height) return std::nullopt;
  int top = line.bottom, bottom = line.top - 1;
  for (int c = left; c <= right; ++c) {
    if (inked(ink, c, line.top - 1) || inked(ink, c, line.bottom)) return std::nullopt;
    for (int y = line.top; y < line.bottom; ++y) {
      if (!inked(ink, c, y)) continue;
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (bottom < top || !drawn_sign(ink, left, top, right, bottom)) return std::nullopt;
  for (int c = left - 1; c >= std::max(0, left - height); --c)
    if (column_inked(ink, c, line.top, line.bottom)) return std::nullopt;
  return LineBox{left, line.top, right + 1, line.bottom};
}

void join_row_signs(std::vector<LineBatch::Read>& reads, const std::vector<bool>& dropped, const GreyImage& layout,
                    LayoutScale scale) {
  const std::size_t count = std::min(reads.size(), dropped.size());
  const auto kept = [&](std::size_t i) { return !dropped[i] && !reads[i].reading.text.empty(); };
  std::vector<bool> signed_line(count, false);
  for (std::size_t s = 0; s < count; ++s) {
    const LineBox sign = reads[s].box;
    const bool read_as_sign = lone_sign(reads[s].reading);
    if (!dropped[s] || !(read_as_sign || one_character(reads[s].reading.text))) continue;
    // the nearest kept line starting right of the sign's start on its row
    std::optional<std::size_t> line;
    for (std::size_t i = 0; i < count; ++i) {
      const LineBox& b = reads[i].box;
      if (kept(i) && on_row(sign, b) && b.left > sign.left && (!line || b.left < reads[*line].box.left)) line = i;
    }
    if (!line || signed_line[*line]) continue;
    const LineBox& target = reads[*line].box;
    const int height = target.bottom - target.top;
    if (target.left - sign.left > kSignGapHeights * height) continue;
    // a line of about its height starting at or before the sign and ending
    // near it: no row's start (a line of another window far to the left is
    // none)
    const bool after_text = std::any_of(reads.begin(), reads.begin() + static_cast<std::ptrdiff_t>(count),
                                        [&](const LineBatch::Read& other) {
      const std::size_t i = static_cast<std::size_t>(&other - reads.data());
      const LineBox& b = other.box;
      return kept(i) && on_row(sign, b) && b.left <= sign.left && 2 * (b.bottom - b.top) <= 3 * height &&
             b.right > sign.left - kSignGapHeights * height;
    });
    if (after_text) continue;
    const char drawn = sign_in(layout, layout_box(sign, scale));
    if (drawn == 0 || (read_as_sign && drawn != (reads[s].reading.text == "=" ? '-' : reads[s].reading.text[0])))
      continue;
    // where the reading is unsure of it, the ink tells the sign only as the
    // lone sign before the line's text (see leading_sign)
    if (!read_as_sign) {
      const LineBox at = layout_box(sign, scale);
      const std::optional<LineBox> lone = leading_sign(layout, layout_box(target, scale));
      if (!lone || lone->right <= at.left || at.right <= lone->left) continue;
    }
    signed_line[*line] = true;
    LineBatch::Read& read = reads[*line];
    read.reading.text = std::string(1, drawn) + " " + read.reading.text;
    read.box.left = sign.left;
  }
}

}  // namespace kiv::text_recognition
