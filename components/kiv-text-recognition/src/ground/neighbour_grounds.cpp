#include "ground/neighbour_grounds.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

namespace kiv::text_recognition {

namespace {

// What a row or a column of a line's picture holds.
// A pixel of a line's picture the frame painter takes for ink.
constexpr int kPictureInkBelow = 224;

// Seven eighths of a row's pixels near one level make it a ground's.
constexpr int kUniformShare = 8;

enum class Kind {
  ground,  // the line's ground alone
  other,   // another ground
  glyphs,  // ink beside the line's ground
};

}  // namespace

NeighbourGrounds neighbour_grounds(const GreyImage& image, const LineBox& line, const LineBox& crop, int ground,
                                   bool light_ink) {
  const int left = std::clamp(crop.left, 0, image.width);
  const int right = std::clamp(crop.right, left, image.width);
  const int top = std::clamp(crop.top, 0, image.height);
  const int bottom = std::clamp(crop.bottom, top, image.height);
  NeighbourGrounds out;
  out.ground = ground;
  if (right <= left || bottom <= top) return out;
  const auto width = static_cast<std::size_t>(image.width);
  const auto towards_ink = [&](int level) { return light_ink ? level - ground : ground - level; };
  // The `count` pixels from `first` on, `step` apart. A row is another
  // ground when its commonest level stands kInkContrast or more from the
  // line's ground towards its ink and seven eighths of its pixels lie
  // near that level (a row of a bold word's tops is no ground); a column
  // (`all`) when each of its pixels stands so. A line of the ground alone
  // has seven eighths of its pixels near the ground, and every pixel with
  // `all`. `level` is the commonest level.
  const auto kind_of = [&](std::size_t first, int count, std::size_t step, bool all, bool beyond, int& level,
                           bool lighter_ground = false) {
    std::array<int, 256> counts{};
    for (int i = 0; i < count; ++i) ++counts[image.pixels[first + static_cast<std::size_t>(i) * step]];
    level = static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
    int near_level = 0, near_ground = 0, towards = 0;
    for (int v = 0; v < 256; ++v) {
      near_level += std::abs(v - level) < kInkContrast ? counts[v] : 0;
      near_ground += std::abs(v - ground) < kInkContrast ? counts[v] : 0;
      towards += towards_ink(v) >= kInkContrast ? counts[v] : 0;
    }
    const auto most = [&](int share) { return all ? share == count : kUniformShare * share >= (kUniformShare - 1) * count; };
    if (towards_ink(level) >= kInkContrast && (all ? towards == count : beyond || most(near_level))) return Kind::other;
    if (lighter_ground && towards_ink(level) <= -kInkContrast && most(near_level)) return Kind::ground;
    return most(near_ground) ? Kind::ground : Kind::glyphs;
  };
  // From the top and the bottom: rows of another ground are taken, rows of
  // the ground alone passed over, up to the first row of glyphs.
  const int rows_reach = (bottom - top) / 3;
  int first = top;  // the rows of glyphs
  int end = bottom;
  // With dark ink, a row nearly all of one level on the paper's side of
  // the ground (a window's light frame below a status bar) is passed over
  // like the ground.
  const auto row_kind = [&](int y, int& level) {
    return kind_of(static_cast<std::size_t>(y) * width + static_cast<std::size_t>(left), right - left, 1, false,
                   y < line.top || y >= line.bottom, level, !light_ink);
  };
  for (int level = 0; first < top + rows_reach; ++first) {
    const Kind kind = row_kind(first, level);
    if (kind == Kind::glyphs) break;
    if (kind == Kind::other) out.above.push_back({first, level});
  }
  for (int level = 0; end > bottom - rows_reach; --end) {
    const Kind kind = row_kind(end - 1, level);
    if (kind == Kind::glyphs) break;
    if (kind == Kind::other) out.below.push_back({end - 1, level});
  }
  if (end <= first) return out;
  // the line lies on its ground: the commonest level of its rows of glyphs
  std::array<int, 256> counts{};
  for (int y = first; y < end; ++y)
    for (int x = left; x < right; ++x) ++counts[image.pixels[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)]];
  const int commonest = static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
  if (std::abs(commonest - ground) >= kInkContrast) return NeighbourGrounds{{}, {}, {}, ground};
  // Then the columns from either end each of whose pixels is another
  // ground over the rows of glyphs and the row beyond them on either side
  // (the page beside a row in reverse video), up to the first column of
  // glyphs: a glyph's stem as high as the rows of glyphs ends at them.
  if (first == top || end == bottom) return out;
  const int columns_reach = std::min(right - left, (end - first) / 2);
  const auto scan = [&](int from, int step) {
    for (int i = 0, level = 0; i < columns_reach; ++i) {
      const int x = from + step * i;
      const Kind kind = kind_of(static_cast<std::size_t>(first - 1) * width + static_cast<std::size_t>(x),
                                end - first + 2, width, true, false, level);
      if (kind == Kind::glyphs) break;
      if (kind == Kind::other) out.columns.push_back(x);
    }
  };
  scan(left, 1);
  scan(right - 1, -1);
  return out;
}

void paint_neighbour_grounds(GreyImage& picture, int left, int top, const GreyImage& image,
                             const NeighbourGrounds& grounds, bool light_ink) {
  const auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x < picture.width && y < picture.height; };
  const auto ink = [&](int x, int y) {
    return inside(x, y) && picture.pixels[static_cast<std::size_t>(y) * picture.width + x] < kPictureInkBelow;
  };
  // Whether the ink of row `y` of the picture touches ink of the row
  // `step` further in, across sides or corners.
  const auto touches = [&](int y, int step) {
    for (int x = 0; x < picture.width; ++x) {
      if (!ink(x, y)) continue;
      if (ink(x - 1, y + step) || ink(x, y + step) || ink(x + 1, y + step)) return true;
    }
    return false;
  };
  const auto paint_row = [&](const GroundRow& row) {
    const std::uint8_t* src = image.pixels.data() + static_cast<std::size_t>(row.y) * image.width;
    const int y = row.y - top;
    if (y < 0 || y >= picture.height) return;
    for (int x = 0; x < picture.width; ++x) {
      const int at = x + left;
      if (at < 0 || at >= image.width) continue;
      if ((light_ink ? src[at] - row.level : row.level - src[at]) < kInkContrast)
        picture.pixels[static_cast<std::size_t>(y) * picture.width + x] = 255;
    }
  };
  // the blend of a neighbour ground with the line's, at (x, y) of the
  // picture
  const auto paint_blend = [&](int x, int y) {
    const int at_x = x + left;
    const int at_y = y + top;
    if (!inside(x, y) || at_x < 0 || at_y < 0 || at_x >= image.width || at_y >= image.height) return;
    const int level = image.pixels[static_cast<std::size_t>(at_y) * image.width + at_x];
    if ((light_ink ? level - grounds.ground : grounds.ground - level) < kInkContrast)
      picture.pixels[static_cast<std::size_t>(y) * picture.width + x] = 255;
  };
  // the line's light ink on a box of its own ground inside another: rows
  // of it above and below, columns on either side (a title bar's buttons,
  // dark signs in their frames, keep the frames' edges)
  const bool boxed = light_ink && !grounds.above.empty() && !grounds.below.empty() && !grounds.columns.empty() &&
                     grounds.columns.front() < left + picture.width / 2 &&
                     grounds.columns.back() >= left + picture.width / 2;
  const auto paint_rows = [&](const std::vector<GroundRow>& rows, int inwards) {
    if (rows.empty()) return;
    for (const GroundRow& row : rows) paint_row(row);
    if (boxed)
      for (int x = 0; x < picture.width; ++x) paint_blend(x, rows.back().y + inwards - top);
  };
  bool painted = false;
  const auto side = [&](const std::vector<GroundRow>& rows, int inwards) {
    if (rows.empty() || !touches(rows.back().y - top, inwards)) return;
    paint_rows(rows, inwards);
    painted = true;
  };
  // Whether the ink of column `x` touches ink of the column `step`
  // further in.
  const auto column_touches = [&](int x, int step) {
    for (int y = 0; y < picture.height; ++y) {
      if (!ink(x, y)) continue;
      if (ink(x + step, y - 1) || ink(x + step, y) || ink(x + step, y + 1)) return true;
    }
    return false;
  };
  side(grounds.above, 1);
  side(grounds.below, -1);
  // the columns, each side's innermost touching
  bool columns_touch = false;
  for (std::size_t i = 0; i < grounds.columns.size(); ++i) {
    const int x = grounds.columns[i] - left;
    const bool innermost = i + 1 == grounds.columns.size() || std::abs(grounds.columns[i + 1] - grounds.columns[i]) != 1;
    if (innermost && x > 0 && x + 1 < picture.width)
      columns_touch = columns_touch || column_touches(x, x < picture.width / 2 ? 1 : -1);
  }
  // dark ink on a bar with another ground above, below and beside it (a
  // status bar on a dark terminal): that ground beside its ends is no glyph
  const bool page_around = !light_ink && !grounds.above.empty() && !grounds.below.empty() && !grounds.columns.empty();
  if (!painted && !columns_touch && !page_around) return;
  for (std::size_t i = 0; i < grounds.columns.size(); ++i) {
    const int x = grounds.columns[i] - left;
    if (x < 0 || x >= picture.width) continue;
    for (int y = 0; y < picture.height; ++y) picture.pixels[static_cast<std::size_t>(y) * picture.width + x] = 255;
    const bool innermost = i + 1 == grounds.columns.size() || std::abs(grounds.columns[i + 1] - grounds.columns[i]) != 1;
    if (boxed && innermost)
      for (int y = 0; y < picture.height; ++y) paint_blend(x < picture.width / 2 ? x + 1 : x - 1, y);
  }
  if (!painted) {
    paint_rows(grounds.above, 1);
    paint_rows(grounds.below, -1);
  }
}

}  // namespace kiv::text_recognition
