#include "ground/ground_sides.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <mutex>

#include "ground/ground_edges.hpp"
#include "kiv/base/row_bands.hpp"

namespace kiv::text_recognition {

namespace {

// Pictures lower than this many rows a band are worked on by one thread.
constexpr std::size_t kLeastBandRows = 128;

// A run of steps along a side being found: where it starts, its last step,
// how many steps it has and which way they go (-1 darker, 1 lighter).
struct Run {
  int start = -1;
  int last = -1;
  int steps = 0;
  int way = 0;
};

// A run of steps along one line of pixels (a row's or a column's) shorter
// than a side, kept to be looked at once the long sides are known.
struct ShortRun {
  int line = 0;
  int from = 0;
  int to = 0;  // inclusive
};

// Closes `run`, calling `mark(from, to)` (inclusive) when it is a side, or
// `keep(from, to)` when it is a side but for its length, at least
// kCornerSide long.
template <typename Mark, typename Keep>
void close_run(Run& run, const Mark& mark, const Keep& keep) {
  const int length = run.last + 1 - run.start;
  if (run.start >= 0 && length >= kCornerSide && kEdgeCover * run.steps >= (kEdgeCover - 1) * length) {
    if (length >= kRuleLength) {
      mark(run.start, run.last);
    } else {
      keep(run.start, run.last);
    }
  }
  run = Run{};
}

// Takes the step at `at` (its way, 0 for none) into `run`, closing the run
// it does not continue.
template <typename Mark, typename Keep>
void take_step(Run& run, int at, int way, const Mark& mark, const Keep& keep) {
  if (way == 0) return;
  if (run.start >= 0 && (way != run.way || at - run.last - 1 > kEdgeGap)) close_run(run, mark, keep);
  if (run.start < 0) {
    run.start = at;
    run.way = way;
  }
  run.last = at;
  ++run.steps;
}

// How `ground` steps from the `index`-th pixel of a line of `length`
// pixels (lying `stride` apart from `first`) to the next: -1 darker, 1
// lighter, 0 when it does not step by kInkContrast, either side does not
// hold near its level for kInkSpan pixels, or its lighter side is darker than
// paper. The grounds keep a region's side where it is and leave out strokes
// thinner than the ink span.
int ground_step(const std::vector<std::uint8_t>& ground, std::size_t first, std::ptrdiff_t stride, int index,
                int length) {
  const auto level = [&](int i) { return static_cast<int>(ground[first + static_cast<std::size_t>(i * stride)]); };
  const int before = level(index);
  const int after = level(index + 1);
  const int difference = after - before;
  if (std::abs(difference) < kInkContrast || std::max(before, after) < kPaperSide) return 0;
  // each side stays nearer its own level than the other's (a window's
  // light border beside its page holds)
  const auto nearer = [](int v, int own, int other) { return std::abs(v - own) <= std::abs(v - other); };
  for (int k = 1; k < kInkSpan; ++k) {
    if (index - k >= 0 && !nearer(level(index - k), before, after)) return 0;
    if (index + 1 + k < length && !nearer(level(index + 1 + k), after, before)) return 0;
  }
  return difference < 0 ? -1 : 1;
}

}  // namespace

GroundReach ground_reach(const GreyImage& light_ground, const GreyImage& dark_ground, int radius) {
  const int width = light_ground.width;
  const int height = light_ground.height;
  const auto at = [&](int x, int y) { return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x; };
  // A step of either ground: the light one steps at a light page's side
  // on a dark ground, the dark one at a dark window's side on a light one.
  const auto way_at = [&](std::size_t first, std::ptrdiff_t stride, int index, int length) {
    // most places step by less than the contrast in both grounds
    const std::size_t here = first + static_cast<std::size_t>(index * stride);
    const std::size_t next = here + static_cast<std::size_t>(stride);
    const auto small = [&](const std::vector<std::uint8_t>& ground) {
      return std::abs(ground[next] - ground[here]) < kInkContrast;
    };
    if (small(light_ground.pixels) && small(dark_ground.pixels)) return 0;
    const int light = ground_step(light_ground.pixels, first, stride, index, length);
    return light != 0 ? light : ground_step(dark_ground.pixels, first, stride, index, length);
  };
  // across[at(x, y)]: a side between rows y - 1 and y; upright[at(x, y)]:
  // one between columns x - 1 and x.
  const std::size_t size = light_ground.pixels.size();
  std::vector<std::uint8_t> across(size, 0), upright(size, 0);
  // Rows in bands, columns in bands, side by side; each band finds its own
  // short runs and adds them to the others' once done (their order does
  // not matter).
  const std::size_t bands = kiv::base::row_band_count(static_cast<std::size_t>(height), kLeastBandRows);
  std::mutex short_runs_mutex;
  std::vector<ShortRun> short_across_all, short_upright_all;
  const auto add_runs = [&](std::vector<ShortRun>& to, const std::vector<ShortRun>& runs) {
    std::lock_guard lock(short_runs_mutex);
    to.insert(to.end(), runs.begin(), runs.end());
  };
  kiv::base::in_row_bands(static_cast<std::size_t>(height), bands, [&](std::size_t first, std::size_t last) {
    std::vector<ShortRun> short_across;
    for (auto y = static_cast<int>(std::max<std::size_t>(first, 1)); y < static_cast<int>(last); ++y) {
      Run run;
      const auto mark = [&](int from, int to) { std::fill(&across[at(from, y)], &across[at(to, y)] + 1, 1); };
      const auto keep = [&](int from, int to) { short_across.push_back({y, from, to}); };
      for (int x = 0; x < width; ++x)
        take_step(run, x, way_at(at(x, 0), static_cast<std::ptrdiff_t>(width), y - 1, height), mark, keep);
      close_run(run, mark, keep);
    }
    add_runs(short_across_all, short_across);
  });
  kiv::base::in_row_bands(static_cast<std::size_t>(width), bands, [&](std::size_t first, std::size_t last) {
    std::vector<ShortRun> short_upright;
    const auto from_x = static_cast<int>(std::max<std::size_t>(first, 1));
    const auto to_x = static_cast<int>(last);
    std::vector<Run> columns(last - first);
    const auto column = [&](int x) -> Run& { return columns[static_cast<std::size_t>(x) - first]; };
    const auto mark_upright = [&](int x) {
      return [&, x](int from, int to) {
        for (int r = from; r <= to; ++r) upright[at(x, r)] = 1;
      };
    };
    const auto keep_upright = [&](int x) {
      return [&, x](int from, int to) { short_upright.push_back({x, from, to}); };
    };
    for (int y = 0; y < height; ++y)
      for (int x = from_x; x < to_x; ++x)
        take_step(column(x), y, way_at(at(0, y), 1, x - 1, width), mark_upright(x), keep_upright(x));
    for (int x = from_x; x < to_x; ++x) close_run(column(x), mark_upright(x), keep_upright(x));
    add_runs(short_upright_all, short_upright);
  });
  const std::vector<ShortRun>& short_across = short_across_all;
  const std::vector<ShortRun>& short_upright = short_upright_all;
  // A shorter side that meets a long one at a corner (the side of a
  // terminal's row one line high, under its long top) is a side too.
  const auto near_side = [&](const std::vector<std::uint8_t>& sides, int x, int y) {
    for (int dy = -kEdgeGap; dy <= kEdgeGap; ++dy)
      for (int dx = -kEdgeGap; dx <= kEdgeGap; ++dx) {
        const int cx = x + dx, cy = y + dy;
        if (cx >= 0 && cx < width && cy >= 0 && cy < height && sides[at(cx, cy)]) return true;
      }
    return false;
  };
  for (const ShortRun& run : short_upright)
    if (near_side(across, run.line, run.from) || near_side(across, run.line, run.to + 1))
      for (int r = run.from; r <= run.to; ++r) upright[at(run.line, r)] = 1;
  for (const ShortRun& run : short_across)
    if (near_side(upright, run.from, run.line) || near_side(upright, run.to + 1, run.line))
      std::fill(&across[at(run.from, run.line)], &across[at(run.to, run.line)] + 1, 1);

  GroundReach reach;
  const auto full = static_cast<std::uint8_t>(std::clamp(radius, 0, 255));
  reach.left.assign(size, full);
  reach.right.assign(size, full);
  reach.up.assign(size, full);
  reach.down.assign(size, full);
  const auto capped = [&](int distance) { return static_cast<std::uint8_t>(std::min<int>(distance, full)); };
  kiv::base::in_row_bands(static_cast<std::size_t>(height), bands, [&](std::size_t first, std::size_t last) {
    for (auto y = static_cast<int>(first); y < static_cast<int>(last); ++y) {
      int side = -1;  // the last side at or left of x
      for (int x = 0; x < width; ++x) {
        if (upright[at(x, y)]) side = x;
        if (side >= 0) reach.left[at(x, y)] = capped(x - side);
      }
      side = -1;  // the next side right of x
      for (int x = width - 1; x >= 0; --x) {
        if (side >= 0) reach.right[at(x, y)] = capped(side - 1 - x);
        if (upright[at(x, y)]) side = x;
      }
    }
  });
  kiv::base::in_row_bands(static_cast<std::size_t>(width), bands, [&](std::size_t first, std::size_t last) {
    const auto from_x = static_cast<int>(first);
    const auto to_x = static_cast<int>(last);
    std::vector<int> side(last - first, -1);
    for (int y = 0; y < height; ++y) {
      for (int x = from_x; x < to_x; ++x) {
        int& s = side[static_cast<std::size_t>(x - from_x)];
        if (across[at(x, y)]) s = y;
        if (s >= 0) reach.up[at(x, y)] = capped(y - s);
      }
    }
    std::fill(side.begin(), side.end(), -1);
    for (int y = height - 1; y >= 0; --y) {
      for (int x = from_x; x < to_x; ++x) {
        int& s = side[static_cast<std::size_t>(x - from_x)];
        if (s >= 0) reach.down[at(x, y)] = capped(s - 1 - y);
        if (across[at(x, y)]) s = y;
      }
    }
  });
  return reach;
}

}  // namespace kiv::text_recognition
