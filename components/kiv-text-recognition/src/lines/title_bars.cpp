#include "lines/title_bars.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace kiv::text_recognition {

std::vector<LineBox> ink_groups(const GreyImage& image, const LineBox& line) {
  const int left = std::max(0, line.left);
  const int right = std::min(image.width, line.right);
  const int top = std::max(0, line.top);
  const int bottom = std::min(image.height, line.bottom);
  if (right <= left || bottom <= top) return {};
  std::vector<bool> ink(static_cast<std::size_t>(right - left), false);
  for (int y = top; y < bottom; ++y) {
    const std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * image.width;
    std::array<int, 256> counts{};
    for (int x = left; x < right; ++x) ++counts[row[x]];
    const int ground = static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
    for (int x = left; x < right; ++x)
      if (std::abs(row[x] - ground) >= kInkContrast) ink[static_cast<std::size_t>(x - left)] = true;
  }
  const int gap = std::max(1, line.bottom - line.top);
  std::vector<LineBox> groups;
  int last = -1;  // the last ink column seen
  for (int x = left; x < right; ++x) {
    if (!ink[static_cast<std::size_t>(x - left)]) continue;
    if (groups.empty() || x - last > gap) groups.push_back(LineBox{x, line.top, x + 1, line.bottom});
    groups.back().right = x + 1;
    last = x;
  }
  return groups;
}

std::vector<InkShape> ink_shapes(const GreyImage& layout) {
  const int width = layout.width;
  const int height = layout.height;
  std::vector<std::uint8_t> seen(layout.pixels.size(), 0);
  std::vector<std::size_t> stack;
  std::vector<InkShape> shapes;
  const auto ink = [&](std::size_t i) { return layout.pixels[i] < 128; };
  for (std::size_t start = 0; start < layout.pixels.size(); ++start) {
    if (seen[start] || !ink(start)) continue;
    InkShape shape{LineBox{width, height, 0, 0}, 0};
    seen[start] = 1;
    stack.assign(1, start);
    while (!stack.empty()) {
      const std::size_t i = stack.back();
      stack.pop_back();
      const int x = static_cast<int>(i % static_cast<std::size_t>(width));
      const int y = static_cast<int>(i / static_cast<std::size_t>(width));
      LineBox& b = shape.box;
      b = LineBox{std::min(b.left, x), std::min(b.top, y), std::max(b.right, x + 1), std::max(b.bottom, y + 1)};
      ++shape.pixels;
      const auto visit = [&](std::size_t next) {
        if (!seen[next] && ink(next)) {
          seen[next] = 1;
          stack.push_back(next);
        }
      };
      if (x > 0) visit(i - 1);
      if (x + 1 < width) visit(i + 1);
      if (y > 0) visit(i - static_cast<std::size_t>(width));
      if (y + 1 < height) visit(i + static_cast<std::size_t>(width));
    }
    shapes.push_back(shape);
  }
  return shapes;
}

std::vector<LineBox> solid_strips(const std::vector<InkShape>& shapes) {
  std::vector<LineBox> strips;
  for (const InkShape& shape : shapes) {
    const LineBox& b = shape.box;
    const int h = b.bottom - b.top;
    const long long area = static_cast<long long>(b.right - b.left) * h;
    if (h >= kMinStripHeight && h <= kMaxStripHeight && 2 * (b.right - b.left) >= 3 * h && 3 * shape.pixels >= 2 * area)
      strips.push_back(b);
  }
  return strips;
}

namespace {

long long area(const LineBox& b) { return static_cast<long long>(b.right - b.left) * (b.bottom - b.top); }

long long overlap(const LineBox& a, const LineBox& b) {
  const int width = std::min(a.right, b.right) - std::max(a.left, b.left);
  const int height = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  return width > 0 && height > 0 ? static_cast<long long>(width) * height : 0;
}

// True when `word` lies on the row of `line`: they share half the height
// of the lower one, and neither is half again as high as the other; or the
// word lies within the line's rows, the line less than twice as high (a
// label beside a check box; a line twice as high holds two rows).
bool same_row(const LineBox& word, const LineBox& line) {
  const int a = word.bottom - word.top;
  const int b = line.bottom - line.top;
  const int shared = std::min(word.bottom, line.bottom) - std::max(word.top, line.top);
  if (shared == a && b < 2 * a) return true;
  return 2 * shared >= std::min(a, b) && 2 * a <= 3 * b && 2 * b <= 3 * a;
}

}  // namespace

bool mostly_paper(const GreyImage& layout, const LineBox& box) {
  long long ink = 0;
  for (int y = std::max(0, box.top); y < std::min(layout.height, box.bottom); ++y) {
    const std::uint8_t* row = layout.pixels.data() + static_cast<std::size_t>(y) * layout.width;
    for (int x = std::max(0, box.left); x < std::min(layout.width, box.right); ++x) ink += row[x] < 128;
  }
  return ink * kSparseInkDivisor <= area(box);
}

bool mostly_paper_beside_rules(const GreyImage& layout, const LineBox& box) {
  const LineBox b{std::max(0, box.left), std::max(0, box.top), std::min(layout.width, box.right),
                  std::min(layout.height, box.bottom)};
  if (b.right <= b.left || b.bottom <= b.top) return true;
  const int width = b.right - b.left;
  const int height = b.bottom - b.top;
  const auto inked = [&](int x, int y) { return layout.pixels[static_cast<std::size_t>(y) * layout.width + x] < 128; };
  std::vector<int> row_ink(static_cast<std::size_t>(height)), column_ink(static_cast<std::size_t>(width));
  for (int y = b.top; y < b.bottom; ++y) {
    for (int x = b.left; x < b.right; ++x) {
      if (!inked(x, y)) continue;
      ++row_ink[static_cast<std::size_t>(y - b.top)];
      ++column_ink[static_cast<std::size_t>(x - b.left)];
    }
  }
  const auto rule = [](int ink, int length) { return 4 * ink >= 3 * length; };
  long long ink = 0;
  for (int y = b.top; y < b.bottom; ++y) {
    if (rule(row_ink[static_cast<std::size_t>(y - b.top)], width)) continue;
    for (int x = b.left; x < b.right; ++x)
      ink += inked(x, y) && !rule(column_ink[static_cast<std::size_t>(x - b.left)], height);
  }
  return ink * kSparseInkDivisor <= area(box);
}

std::optional<LineBox> ink_box(const GreyImage& layout, const LineBox& box) {
  LineBox inked{box.right, box.bottom, box.left, box.top};
  for (int y = std::max(0, box.top); y < std::min(layout.height, box.bottom); ++y) {
    const std::uint8_t* row = layout.pixels.data() + static_cast<std::size_t>(y) * layout.width;
    for (int x = std::max(0, box.left); x < std::min(layout.width, box.right); ++x) {
      if (row[x] >= 128) continue;
      inked = LineBox{std::min(inked.left, x), std::min(inked.top, y), std::max(inked.right, x + 1),
                      std::max(inked.bottom, y + 1)};
    }
  }
  if (inked.right <= inked.left) return std::nullopt;
  return inked;
}

LineBox inked_part(const GreyImage& layout, const LineBox& box) { return ink_box(layout, box).value_or(box); }

std::vector<LineBox> leftover_rows(const GreyImage& layout, const std::vector<InkShape>& shapes,
                                   const std::vector<LineBox>& found) {
  // Shapes lower than a glyph (the parts of a bitmap font's letter that
  // touch only at their corners, dots) only carry a row on.
  std::vector<LineBox> glyphs;
  for (const InkShape& shape : shapes) {
    const LineBox& b = shape.box;
    const int h = b.bottom - b.top;
    if (h > kMaxStripHeight || b.right - b.left > kMaxGlyphWidths * std::max(h, kMinGlyphHeight)) continue;
    const bool on_a_line =
        std::any_of(found.begin(), found.end(), [&](const LineBox& line) { return 2 * overlap(b, line) > area(b); });
    if (!on_a_line) glyphs.push_back(b);
  }
  std::sort(glyphs.begin(), glyphs.end(), [](const LineBox& a, const LineBox& b) { return a.left < b.left; });
  struct Row {
    LineBox box;
    int glyphs = 0;
  };
  std::vector<Row> rows;
  // The rows a glyph further right may still join: a row ends once the
  // glyphs, taken from the left, lie further from it than any gap.
  std::vector<std::size_t> open;
  for (const LineBox& g : glyphs) {
    const int h = g.bottom - g.top;
    const bool part = h < kMinGlyphHeight;
    std::erase_if(open, [&](std::size_t r) { return 2 * (g.left - rows[r].box.right) > kRowGapShare * kMaxStripHeight; });
    Row* joined = nullptr;
    for (const std::size_t r : open) {
      Row& row = rows[r];
      const int row_height = row.box.bottom - row.box.top;
      const int shared = std::min(row.box.bottom, g.bottom) - std::max(row.box.top, g.top);
      const bool near = 2 * (g.left - row.box.right) <= kRowGapShare * std::max(h, row_height);
      const bool fits = part ? g.top >= row.box.top && g.bottom <= row.box.bottom
                             : 2 * shared >= std::min(h, row_height) && h <= 2 * row_height && row_height <= 2 * h;
      if (fits && near) {
        joined = &row;
        break;
      }
    }
    if (!joined) {
      if (part) continue;
      open.push_back(rows.size());
      rows.push_back(Row{g, 1});
      continue;
    }
    LineBox& b = joined->box;
    b = LineBox{std::min(b.left, g.left), std::min(b.top, g.top), std::max(b.right, g.right), std::max(b.bottom, g.bottom)};
    joined->glyphs += part ? 0 : 1;
  }
  const auto apart = [&](const LineBox& b) {
    const int h = b.bottom - b.top;
    return mostly_paper_beside_rules(layout, LineBox{b.left - h, b.top - h, b.right + h, b.bottom + h});
  };
  std::vector<LineBox> out;
  for (const Row& row : rows) {
    const LineBox& b = row.box;
    if (row.glyphs >= kMinRowGlyphs && b.right - b.left >= 2 * (b.bottom - b.top) && apart(b)) out.push_back(b);
  }
  // A word of one or two glyphs (a number in a table's cell) on the row of
  // a line as high as itself, found or left out.
  std::vector<LineBox> lines = found;
  lines.insert(lines.end(), out.begin(), out.end());
  std::vector<LineBox> short_words;
  for (const Row& row : rows) {
    const LineBox& b = row.box;
    if (row.glyphs >= kMinRowGlyphs || !apart(b)) continue;
    if (std::any_of(lines.begin(), lines.end(), [&](const LineBox& line) { return same_row(b, line); }))
      short_words.push_back(b);
  }
  const auto reading_order = [](const LineBox& a, const LineBox& b) {
    return a.top != b.top ? a.top < b.top : a.left < b.left;
  };
  std::sort(out.begin(), out.end(), reading_order);
  if (out.size() > kMaxLeftoverRows) out.resize(kMaxLeftoverRows);
  std::sort(short_words.begin(), short_words.end(), reading_order);
  if (short_words.size() > kMaxShortWords) short_words.resize(kMaxShortWords);
  out.insert(out.end(), short_words.begin(), short_words.end());
  return out;
}

}  // namespace kiv::text_recognition
