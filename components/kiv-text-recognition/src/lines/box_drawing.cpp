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

// An upright stroke through all of the line's rows: columns `left` to
// `right` (exclusive).
struct Upright {
  int left, right;
};

// The arm beside `u` on one side (`step` -1 or 1): the rows of its band and
// how far it reaches (the column past its end); none shorter than `least`.
struct Arm {
  int top = 0, bottom = 0;  // exclusive
  int end = 0;
  int length = 0;
};

Arm arm_of(const Picture& p, const Upright& u, int step, int least) {
  const int start = step > 0 ? u.right : u.left - 1;
  // how far row `y`'s ink reaches from the stroke
  const auto reach = [&](int y) {
    int x = start;
    while (p.ink(x, y)) x += step;
    return (x - start) * step;
  };
  Arm best;
  for (int y = p.top; y < p.bottom; ++y)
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
    for (int y = p.top; y < p.bottom; ++y) p.paper(x, y);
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
    if (kStrokeShare * (x - left) <= rows) uprights.push_back(Upright{left, x});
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
      if (const Arm arm = arm_of(p, u, step, least); arm.length > 0) tees.push_back(Tee{u, arm, step});
  for (const Tee& tee : tees) paint_tee(p, tee.upright, tee.arm, tee.step);
}

}  // namespace kiv::text_recognition
