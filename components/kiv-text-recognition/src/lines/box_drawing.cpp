#include "lines/box_drawing.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kiv::text_recognition {

namespace {

// A stroke drawn one pixel wide comes out of an enlargement grey.
constexpr std::uint8_t kInkBelow = 224;
constexpr std::uint8_t kPaper = 255;
// The rows of blended edge a stroke's band may have beyond its width.
constexpr int kBlendRows = 2;

struct Picture {
  GreyImage& grey;
  int top;
  int bottom;

  bool ink(int x, int y) const {
    return x >= 0 && y >= top && x < grey.width && y < bottom &&
           grey.pixels[static_cast<std::size_t>(y) * grey.width + x] < kInkBelow;
  }
  void paper(int x, int y) { grey.pixels[static_cast<std::size_t>(y) * grey.width + x] = kPaper; }
};

// Whether column `x` is ink on every row of the picture's line.
bool upright_ink(const Picture& p, int x) {
  for (int y = p.top; y < p.bottom; ++y)
    if (!p.ink(x, y)) return false;
  return true;
}

// An upright stroke: columns `left` to `right` and rows `top` to `bottom`
// (exclusive), all of the line's rows for a tee's.
struct Upright {
  int left, right;
  int top, bottom;
};

// The arm beside `u` on one side (`step` -1 or 1): the rows of its band and
// how far it reaches (the column past its end); none shorter than `least`.
struct Arm {
  int top = 0, bottom = 0;  // exclusive
  int end = 0;
  int length = 0;
};

// The longest row of the band is sought on rows `from` to `to` (exclusive).
Arm arm_of(const Picture& p, const Upright& u, int step, int least, int from, int to) {
  const int start = step > 0 ? u.right : u.left - 1;
  // how far row `y`'s ink reaches from the stroke
  const auto reach = [&](int y) {
    int x = start;
    while (p.ink(x, y)) x += step;
    return (x - start) * step;
  };
  Arm best;
  for (int y = std::max(p.top, from); y < std::min(p.bottom, to); ++y)
    if (const int length = reach(y); length > best.length) best = Arm{y, y + 1, 0, length};
  if (best.length < least) return Arm{};
  // the band: the rows next to the longest reaching at least half as far
  while (best.top - 1 >= p.top && 2 * reach(best.top - 1) >= best.length) --best.top;
  while (best.bottom < p.bottom && 2 * reach(best.bottom) >= best.length) ++best.bottom;
  // it ends where a column holds ink away from the band (a glyph it
  // touches); the band's thickness again on either side is the stroke's
  const int thick = best.bottom - best.top;
  const int above = best.top - thick;
  const int below = best.bottom + thick;
  int x = start;
  for (; (x - start) * step < best.length; x += step) {
    bool away = false;
    for (int y = p.top; y < p.bottom && !away; ++y) away = (y < above || y >= below) && p.ink(x, y);
    if (away) break;
  }
  best.end = x;
  best.length = (x - start) * step;
  return best.length >= least ? best : Arm{};
}

// The stroke with its blended edges, and its arm towards `step`.
void paint_tee(Picture& p, const Upright& u, const Arm& arm, int step) {
  const int thick = arm.bottom - arm.top;
  const int start = step > 0 ? u.right : u.left - 1;
  for (int x = start; x != arm.end; x += step)
    for (int y = std::max(p.top, arm.top - thick); y < std::min(p.bottom, arm.bottom + thick); ++y) p.paper(x, y);
  for (int x = std::max(0, u.left - 1); x < std::min(p.grey.width, u.right + 1); ++x)
    for (int y = std::max(p.top, u.top - thick); y < std::min(p.bottom, u.bottom + thick); ++y) p.paper(x, y);
}

// How many rows column `x` is ink for without a break from the line's top
// row down (`step` 1) or from its bottom row up (-1).
int ink_run(const Picture& p, int x, int step) {
  int y = step > 0 ? p.top : p.bottom - 1;
  while (p.ink(x, y)) y += step;
  return (y - (step > 0 ? p.top : p.bottom - 1)) * step;
}

// The corner's upright: a run of columns, at most a kStrokeShare-th of the
// rows wide, inked from the line's top row down (`step` 1, "└") or from
// its bottom row up (-1, "┌") to a foot short of the other end, at least
// a kCornerShare-th of the rows on, as deep as its deepest column, and the
// only ink on that row; none otherwise.
std::vector<Upright> corner_uprights(const Picture& p, int step) {
  const int rows = p.bottom - p.top;
  std::vector<Upright> uprights;
  for (int x = 0; x < p.grey.width;) {
    if (ink_run(p, x, step) == 0) {
      ++x;
      continue;
    }
    const int left = x;
    int deepest = 0;
    for (; x < p.grey.width; ++x) {
      const int run = ink_run(p, x, step);
      if (run == 0) break;
      deepest = std::max(deepest, run);
    }
    if (kStrokeShare * (x - left) > rows || kCornerShare * deepest < rows || deepest >= rows) continue;
    uprights.push_back(step > 0 ? Upright{left, x, p.top, p.top + deepest}
                                : Upright{left, x, p.bottom - deepest, p.bottom});
  }
  // one stroke alone on that row: where the line's glyphs reach it too (a
  // picture cut at the glyphs' tops), it is no margin
  int runs = 0;
  const int row = step > 0 ? p.top : p.bottom - 1;
  for (int x = 0; x < p.grey.width; ++x) runs += p.ink(x, row) && !p.ink(x - 1, row);
  if (runs > 1) uprights.clear();
  return uprights;
}

}  // namespace

void paint_box_drawing(GreyImage& picture, int top, int bottom) {
  top = std::max(0, top);
  bottom = std::min(picture.height, bottom);
  const int rows = bottom - top;
  if (rows <= 0 || picture.width <= 0) return;
  Picture p{picture, top, bottom};
  std::vector<Upright> uprights;
  for (int x = 0; x < picture.width;) {
    if (!upright_ink(p, x)) {
      ++x;
      continue;
    }
    const int left = x;
    while (x < picture.width && upright_ink(p, x)) ++x;
    if (kStrokeShare * (x - left) <= rows) uprights.push_back(Upright{left, x, top, bottom});
  }
  // every arm is found before any is painted
  struct Tee {
    Upright upright;
    Arm arm;
    int step;
  };
  const int least = std::max(1, rows / kArmShare);
  std::vector<Tee> tees;
  for (const Upright& u : uprights)
    for (const int step : {-1, 1})
      if (const Arm arm = arm_of(p, u, step, least, top, bottom); arm.length > 0) tees.push_back(Tee{u, arm, step});
  // a corner's arm leaves its foot, within twice the stroke's width of it,
  // and is no thicker than the stroke with its blended edges (a letter's
  // body beside a stem is)
  for (const int down : {1, -1})
    for (const Upright& u : corner_uprights(p, down)) {
      const int reach = 2 * (u.right - u.left);
      const int from = down > 0 ? u.bottom - reach : u.top;
      const int to = down > 0 ? u.bottom : u.top + reach;
      for (const int step : {-1, 1})
        if (const Arm arm = arm_of(p, u, step, least, from, to);
            arm.length > 0 && arm.bottom - arm.top <= u.right - u.left + kBlendRows)
          tees.push_back(Tee{u, arm, step});
    }
  for (const Tee& tee : tees) paint_tee(p, tee.upright, tee.arm, tee.step);
}

}  // namespace kiv::text_recognition
