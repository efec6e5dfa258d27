#include "lines/line_ends.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "lines/title_bars.hpp"

namespace kiv::text_recognition {

namespace {

struct Column {
  int stipple = 0;  // stipple pixels
  int top = 0;      // the rows they lie on
  int bottom = 0;
};

class StippleScan {
 public:
  // Rows are looked at half a line height above and below the line: a
  // block must end within them (a box about a line high, not a patterned
  // desktop beside the window).
  StippleScan(const GreyImage& layout, const LineBox& box)
      : layout_(layout),
        box_(box),
        reach_top_(std::max(0, box.top - (box.bottom - box.top) / 2)),
        reach_bottom_(std::min(layout.height, box.bottom + (box.bottom - box.top) / 2)) {}

  bool ink(int x, int y) const {
    return x >= 0 && y >= 0 && x < layout_.width && y < layout_.height &&
           layout_.pixels[static_cast<std::size_t>(y) * layout_.width + x] < 128;
  }

  Column column(int x) const {
    Column c{0, reach_bottom_, reach_top_};
    for (int y = reach_top_; y < reach_bottom_; ++y) {
      if (!ink(x, y) || ink(x - 1, y) || ink(x + 1, y) || ink(x, y - 1) || ink(x, y + 1)) continue;
      ++c.stipple;
      c.top = std::min(c.top, y);
      c.bottom = std::max(c.bottom, y + 1);
    }
    return c;
  }

  int ink_in(int x, int top, int bottom) const {
    int n = 0;
    for (int y = top; y < bottom; ++y) n += ink(x, y);
    return n;
  }

  // Where the line's text starts when a stippled block lies at the end
  // `from` (the box's first or last column), read towards `step`: within
  // the box or just outside it (a layout that left the block out and took
  // the bar beside it); nothing when there is none.
  std::optional<int> cut(int from, int step) const {
    const int height = box_.bottom - box_.top;
    const auto in_image = [&](int x) { return x >= 0 && x < layout_.width; };
    const auto inside = [&](int x) { return x >= box_.left && x < box_.right; };
    // the first run of patterned columns within a line height of the end
    int x = from - step * height;
    while (!in_image(x)) x += step;
    int start = x;
    int run = 0;
    int top = reach_bottom_;
    int bottom = reach_top_;
    for (; in_image(x) && (x - from) * step <= height + run; x += step) {
      const Column c = column(x);
      if (c.stipple >= kMinStipplePixels) {
        if (run == 0) start = x;
        ++run;
        top = std::min(top, c.top);
        bottom = std::max(bottom, c.bottom);
      } else if (run >= kMinStippleColumns) {
        break;
      } else {
        run = 0;
        top = reach_bottom_;
        bottom = reach_top_;
      }
    }
    if (run < kMinStippleColumns || std::abs(start - from) > bottom - top || top <= reach_top_ ||
        bottom >= reach_bottom_) {
      return std::nullopt;
    }
    // Past the block: its remnants, bars as high as it, and paper.
    const int band_top = top - 1;
    const int band_bottom = bottom + 1;
    const int band = band_bottom - band_top;
    const int end = start + step * run;
    for (x = end; in_image(x) && (inside(x) || (x - from) * step < 0); x += step) {
      const int inked = ink_in(x, band_top, band_bottom);
      // the block's last column, its pixels glued to a bar, and stray ones
      const bool remnant = x == end || (std::abs(x - end) < kMinStippleColumns && column(x).stipple > 0);
      if (inked != 0 && 4 * inked < 3 * band && !remnant) break;
    }
    if (!inside(x)) return std::nullopt;  // nothing but the block, or a glyph before the box
    return x;
  }

 private:
  const GreyImage& layout_;
  const LineBox box_;
  const int reach_top_;
  const int reach_bottom_;
};

}  // namespace

LineBox without_stippled_ends(const GreyImage& layout, const LineBox& line) {
  const LineBox box{std::clamp(line.left, 0, layout.width), std::clamp(line.top, 0, layout.height),
                    std::clamp(line.right, 0, layout.width), std::clamp(line.bottom, 0, layout.height)};
  if (box.right - box.left < 2 * kMinStippleColumns || box.bottom - box.top < kMinStipplePixels) return line;
  const StippleScan scan(layout, box);
  LineBox out = line;
  if (const auto left = scan.cut(box.left, 1)) out.left = *left;
  if (const auto right = scan.cut(box.right - 1, -1)) out.right = *right + 1;
  return out.right > out.left ? out : line;
}

namespace {

// The level with the most of `counts` within kGroundSpread levels of it, and
// how many that is: an enlarged picture blurs a shaded bar's rows into
// neighbouring levels, none of them commonest alone.
inline constexpr int kGroundSpread = 4;
std::pair<int, int> spread_ground(const std::array<int, 256>& counts) {
  int near = 0;
  for (int level = 0; level <= kGroundSpread; ++level) near += counts[static_cast<std::size_t>(level)];
  std::pair<int, int> best{0, near};
  for (int level = 1; level < 256; ++level) {
    if (level + kGroundSpread < 256) near += counts[static_cast<std::size_t>(level + kGroundSpread)];
    if (level - kGroundSpread - 1 >= 0) near -= counts[static_cast<std::size_t>(level - kGroundSpread - 1)];
    if (near > best.second) best = {level, near};
  }
  return best;
}

// The ink of `line` in `image` (pixels kInkContrast or more out of the box's
// commonest level) as a layout picture's, ink black and paper white, with
// its shapes beyond specks. With `row_grounds`, the ground is the level
// most pixels lie near (see spread_ground), of each row where half of the
// row lies near it, less than kInkContrast from the box's (not a row of
// ink), and of the box elsewhere: a bar shaded from top to bottom, whose
// lighter and darker rows were ink against the commonest level of a box
// that takes in the black desktop beyond the window's side.
struct BoxInk {
  GreyImage ink;
  std::vector<InkShape> shapes;
};

BoxInk box_ink(const GreyImage& image, const LineBox& line, int contrast = kInkContrast, bool row_grounds = false) {
  const int left = std::clamp(line.left, 0, image.width);
  const int right = std::clamp(line.right, left, image.width);
  const int top = std::clamp(line.top, 0, image.height);
  const int bottom = std::clamp(line.bottom, top, image.height);
  const int width = right - left;
  const int height = bottom - top;
  BoxInk out{GreyImage{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height, 255)}, {}};
  if (width == 0 || height == 0) return out;
  std::array<int, 256> counts{};
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) ++counts[image.pixels[static_cast<std::size_t>(y) * image.width + x]];
  const int box_ground = row_grounds ? spread_ground(counts).first
                                     : static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
  for (int y = top; y < bottom; ++y) {
    const std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * image.width;
    int ground = box_ground;
    if (row_grounds) {
      std::array<int, 256> row_counts{};
      for (int x = left; x < right; ++x) ++row_counts[row[x]];
      const auto [level, near] = spread_ground(row_counts);
      if (2 * near >= width && std::abs(level - box_ground) < kInkContrast) ground = level;
    }
    for (int x = left; x < right; ++x)
      if (std::abs(row[x] - ground) >= contrast) out.ink.pixels[static_cast<std::size_t>(y - top) * width + (x - left)] = 0;
  }
  for (const InkShape& shape : ink_shapes(out.ink))
    if (shape.pixels > kSpeckPixels) out.shapes.push_back(shape);
  return out;
}

bool inked(const GreyImage& ink, int x, int y) { return ink.pixels[static_cast<std::size_t>(y) * ink.width + x] == 0; }

// `edge`: how many pixels deep from each side of its box a frame's ink may
// lie (in an enlarged picture, a row of the frame's blurred corner can
// stand out a pixel beyond its sides).
bool is_box(const GreyImage& ink, const LineBox& b, int edge = 1) {
  const int w = b.right - b.left;
  const int h = b.bottom - b.top;
  if (w < kMinBoxSide || h < kMinBoxSide || kBoxSquareness * (w - h) > h || kBoxSquareness * (h - w) > w) return false;
  // ink within `edge` pixels of the side at (x, y), stepping (dx, dy) inwards
  const auto framed = [&](int x, int y, int dx, int dy) {
    for (int k = 0; k < edge; ++k)
      if (inked(ink, x + k * dx, y + k * dy)) return 1;
    return 0;
  };
  int frame = 0;
  for (int x = b.left; x < b.right; ++x) frame += framed(x, b.top, 0, 1) + framed(x, b.bottom - 1, 0, -1);
  for (int y = b.top + 1; y < b.bottom - 1; ++y) frame += framed(b.left, y, 1, 0) + framed(b.right - 1, y, -1, 0);
  const int perimeter = 2 * w + 2 * (h - 2);
  return kFrameShare * frame >= (kFrameShare - 1) * perimeter;
}

bool within(const LineBox& inner, const LineBox& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// True when each of `shapes` is a box or lies within one, and there is one.
// With `blurred`, a shape is a box too when its frame lies within
// kEnlargedFrameEdge pixels of its sides and it holds another shape (a
// button's sign): a glyph as square as a box (a bold "8") holds none.
bool boxed(const GreyImage& ink, const std::vector<InkShape>& shapes, bool blurred = false) {
  const auto holds_one = [&](const LineBox& outer) {
    return std::any_of(shapes.begin(), shapes.end(), [&](const InkShape& inner) {
      return inner.box.left > outer.left && inner.box.right < outer.right && inner.box.top > outer.top &&
             inner.box.bottom < outer.bottom;
    });
  };
  std::vector<LineBox> boxes;
  for (const InkShape& shape : shapes)
    if (is_box(ink, shape.box) || (blurred && is_box(ink, shape.box, kEnlargedFrameEdge) && holds_one(shape.box)))
      boxes.push_back(shape.box);
  for (const InkShape& shape : shapes) {
    if (std::none_of(boxes.begin(), boxes.end(), [&](const LineBox& box) { return within(shape.box, box); }))
      return false;
  }
  return !boxes.empty();
}

}  // namespace

bool upright_bars_only(const GreyImage& image, const LineBox& line) {
  const BoxInk ink = box_ink(image, line);
  for (const InkShape& shape : ink.shapes) {
    const LineBox& b = shape.box;
    if (b.bottom - b.top < kBarHeightToWidth * (b.right - b.left)) return false;
  }
  return !ink.shapes.empty();
}

bool boxes_only(const GreyImage& layout, const LineBox& line) {
  const LineBox b{std::clamp(line.left, 0, layout.width), std::clamp(line.top, 0, layout.height),
                  std::clamp(line.right, 0, layout.width), std::clamp(line.bottom, 0, layout.height)};
  const int width = b.right - b.left;
  const int height = b.bottom - b.top;
  if (width <= 0 || height <= 0) return false;
  GreyImage ink{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height)};
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = layout.pixels.data() + static_cast<std::size_t>(b.top + y) * layout.width + b.left;
    std::copy(row, row + width, ink.pixels.begin() + static_cast<std::ptrdiff_t>(y) * width);
  }
  std::vector<InkShape> shapes;
  for (const InkShape& shape : ink_shapes(ink)) {
    const LineBox& s = shape.box;
    // specks, and the edges of the bar the buttons stand on
    const bool edge = s.bottom - s.top <= kEdgeThickness && (s.top == 0 || s.bottom == height);
    if (shape.pixels > kSpeckPixels && !edge) shapes.push_back(shape);
  }
  return boxed(ink, shapes);
}

bool boxes_at(const GreyImage& image, const LineBox& line, int left, int right) {
  const BoxInk ink = box_ink(image, line, kFrameContrast, true);
  const int from = left - std::clamp(line.left, 0, image.width);
  const int to = right - std::clamp(line.left, 0, image.width);
  const int height = ink.ink.height;
  const int edge = height / 4;
  std::vector<InkShape> shapes;
  for (const InkShape& shape : ink.shapes) {
    const LineBox& s = shape.box;
    // the bar's border and what lies beyond it
    const bool on_edge = s.bottom <= edge || s.top >= height - edge || s.right - s.left > kEdgeWidths * height;
    if (!on_edge && s.left < to && from < s.right) shapes.push_back(shape);
  }
  return boxed(ink.ink, shapes, true);
}

}  // namespace kiv::text_recognition
