#include "ground/ground_edges.hpp"

#include <algorithm>
#include <memory>

#include "ground/ground_sides.hpp"
#include "kiv/base/row_bands.hpp"

namespace kiv::text_recognition {

namespace {

// How a row steps from the row above it: into darker rows or lighter.
enum Step : std::uint8_t { kNoEdge = 0, kDarker = 1, kLighter = 2 };

// Marks in `edges` (the steps of row `y` from the row above) the runs of
// one way at least kRuleLength long, gaps of kEdgeGap bridged; whether it
// marked any.
bool mark_edges(const GreyImage& image, int y, std::uint8_t* edges) {
  const std::uint8_t* above = image.pixels.data() + static_cast<std::size_t>(y - 1) * image.width;
  const std::uint8_t* row = above + image.width;
  int start = -1;
  int last = -1;  // the run's last step
  int steps = 0;  // the run's steps
  Step way = kNoEdge;
  bool marked = false;
  const auto close = [&]() {
    const int length = last + 1 - start;
    if (start >= 0 && length >= kRuleLength && kEdgeCover * steps >= (kEdgeCover - 1) * length) {
      std::fill(edges + start, edges + last + 1, way);
      marked = true;
    }
    start = -1;
    steps = 0;
  };
  for (int x = 0; x < image.width; ++x) {
    const int difference = row[x] - above[x];
    const Step step = difference <= -kInkContrast ? kDarker : difference >= kInkContrast ? kLighter : kNoEdge;
    if (step == kNoEdge) continue;
    if (start >= 0 && (step != way || x - last - 1 > kEdgeGap)) close();
    if (start < 0) {
      start = x;
      way = step;
    }
    last = x;
    ++steps;
  }
  close();
  return marked;
}

// Rows the vote is summed over at a time, beside the square's reach
// above and below them.
constexpr int kBandRows = 128;

}  // namespace

struct LightVotes::State {
  const GreyImage& image;
  const std::vector<std::uint8_t>& near_light;
  const GreyImage& light_ground;
  const GreyImage& dark_ground;
  const int radius;
  // edges[at(x, y)]: how row y steps from row y - 1 at x, along an edge
  std::vector<std::uint8_t> edges;
  // Per pixel, the rows of the dark bar it lies in (as distances up and
  // down), or none; likewise of the light band between two dark bars and
  // of a light bar.
  std::vector<std::uint8_t> up, down, band_up, band_down, light_up, light_down;
  GroundReach sides;
  std::vector<std::uint8_t> voted;
};

LightVotes::LightVotes(const GreyImage& image, const std::vector<std::uint8_t>& near_light,
                       const GreyImage& light_ground, const GreyImage& dark_ground, int radius)
    : state_(std::make_unique<State>(State{image, near_light, light_ground, dark_ground, radius, {}, {}, {}, {}, {},
                                           {}, {}, {}, std::vector<std::uint8_t>(image.pixels.size(), 0)})),
      light_(image.pixels.size(), 0) {
  State& state = *state_;
  const int width = image.width;
  const int height = image.height;
  const auto w = static_cast<std::size_t>(width);
  const auto at = [&](int x, int y) { return static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x); };
  std::vector<std::uint8_t>& edges = state.edges;
  edges.assign(image.pixels.size(), kNoEdge);
  const auto rows = static_cast<std::size_t>(height);
  std::vector<std::uint8_t> edged(rows, 0);  // whether row y holds an edge
  const std::size_t bands = kiv::base::row_band_count(rows, kBandRows);
  kiv::base::in_row_bands(rows, bands, [&](std::size_t first, std::size_t last) {
    for (auto y = static_cast<int>(std::max<std::size_t>(first, 1)); y < static_cast<int>(last); ++y)
      edged[static_cast<std::size_t>(y)] = mark_edges(image, y, edges.data() + at(0, y));
  });
  // Per pixel, the rows of the dark bar it lies in (as distances up and
  // down), or none; likewise of the light band between two dark bars (the
  // page between two coloured bars, which their votes would make ink).
  for (auto* rows_of : {&state.up, &state.down, &state.band_up, &state.band_down, &state.light_up, &state.light_down})
    rows_of->assign(image.pixels.size(), 0);
  const auto rows_between = [&](Step into, Step out_of, int least, int reach, std::vector<std::uint8_t>& above,
                                std::vector<std::uint8_t>& below) {
    std::vector<int> edge_row(w, -1);  // the last edge into the rows above, per column
    // Rows with no edge past the reach of every edge above them, and those
    // of them below no edge out, hold no rows between: they are skipped.
    int reached = -1;  // the last row an edge into them reaches
    std::vector<std::uint8_t> reaching(static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y) {
      if (!edged[static_cast<std::size_t>(y)] && y > reached) continue;
      reaching[static_cast<std::size_t>(y)] = 1;
      for (int x = 0; x < width; ++x) {
        const Step step = static_cast<Step>(edges[at(x, y)]);
        int& top = edge_row[static_cast<std::size_t>(x)];
        if (step == into) {
          top = y;
          reached = y + reach;
        }
        if (step == out_of) top = -1;
        above[at(x, y)] = static_cast<std::uint8_t>(top >= 0 && y - top <= reach ? y - top + 1 : 0);
      }
    }
    std::fill(edge_row.begin(), edge_row.end(), -1);  // the next edge out of them below
    for (int y = height - 1; y >= 0; --y) {
      if (!reaching[static_cast<std::size_t>(y)]) continue;
      for (int x = 0; x < width; ++x) {
        int& bottom = edge_row[static_cast<std::size_t>(x)];
        std::uint8_t& reach_up = above[at(x, y)];
        if (reach_up && bottom >= 0 && bottom - 1 - y <= reach && (reach_up - 1) + (bottom - y) >= least) {
          below[at(x, y)] = static_cast<std::uint8_t>(bottom - y);
        } else {
          reach_up = 0;
        }
        const Step step = static_cast<Step>(edges[at(x, y)]);
        if (step == out_of) bottom = y;
        if (step == into) bottom = -1;
      }
    }
  };
  // the bars and the bands between them side by side
  kiv::base::in_row_bands(3, 3, [&](std::size_t which, std::size_t) {
    if (which == 0) {
      rows_between(kDarker, kLighter, kMinBarRows, radius, state.up, state.down);
    } else if (which == 1) {
      rows_between(kLighter, kDarker, 1, radius, state.band_up, state.band_down);
    } else {
      rows_between(kLighter, kDarker, kMinBarRows, 2 * radius, state.light_up, state.light_down);
    }
  });
  state.sides = ground_reach(light_ground, dark_ground, radius);
}

LightVotes::~LightVotes() = default;

void LightVotes::vote(const std::vector<std::uint8_t>& wanted) {
  State& state = *state_;
  const GreyImage& image = state.image;
  const std::vector<std::uint8_t>& near_light = state.near_light;
  const GreyImage& light_ground = state.light_ground;
  const GreyImage& dark_ground = state.dark_ground;
  const int radius = state.radius;
  const std::vector<std::uint8_t>& edges = state.edges;
  const std::vector<std::uint8_t>&up = state.up, &down = state.down, &band_up = state.band_up,
                                 &band_down = state.band_down, &light_up = state.light_up,
                                 &light_down = state.light_down;
  std::vector<std::uint8_t>& voted = state.voted;
  std::vector<std::uint8_t>& light = light_;
  const int width = image.width;
  const int height = image.height;
  const auto w = static_cast<std::size_t>(width);
  const auto at = [&](int x, int y) { return static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x); };
  const std::size_t bands = kiv::base::row_band_count(static_cast<std::size_t>(height), kBandRows);
  // Whether the darker rows from `y` on (upwards with `step` -1) end at an
  // edge out of them within twice `radius` rows: a bar, not a dark place.
  const auto bar_beyond = [&](int x, int y, int step) {
    const Step closing = step < 0 ? kDarker : kLighter;
    for (int r = y, n = 0; r >= 0 && r < height && n <= 2 * radius; r += step, ++n) {
      const int edge_at = step < 0 ? r : r + 1;  // the step between rows r and r + step
      if (edge_at <= 0 || edge_at >= height) return false;
      const Step s = static_cast<Step>(edges[at(x, edge_at)]);
      if (s == closing) return true;
      if (s != kNoEdge) return false;
    }
    return false;
  };
  const GroundReach& sides = state.sides;
  // A flat black place (the bare root) does not vote across a ground's side
  // on the place beyond it (a page whose text lies near its sides).
  const auto dark_flat = [&](std::size_t i) {
    return image.pixels[i] < kInkContrast && light_ground.pixels[i] - dark_ground.pixels[i] < kInkContrast;
  };
  // The bands of kBandRows rows, in bands of them side by side.
  const auto vote_bands = static_cast<std::size_t>((height + kBandRows - 1) / kBandRows);
  kiv::base::in_row_bands(vote_bands, std::min(bands, vote_bands), [&](std::size_t first, std::size_t last) {
    // Sums of near_light and of the flat dark pixels from the band's first
    // row and the image's first column, (width + 1) columns a row.
    std::vector<std::uint32_t> sums, dark_sums;
    for (int band = static_cast<int>(first) * kBandRows; band < std::min(height, static_cast<int>(last) * kBandRows);
         band += kBandRows) {
      const int band_end = std::min(height, band + kBandRows);
      // a band with no pixel to vote needs no sums
      const auto wanted_from = wanted.begin() + static_cast<std::ptrdiff_t>(at(0, band));
      const auto wanted_to = wanted.begin() + static_cast<std::ptrdiff_t>(at(0, band_end));
      if (std::all_of(wanted_from, wanted_to, [](std::uint8_t v) { return v == 0; })) continue;
      const int from = std::max(0, band - 2 * radius);  // a light bar's rows reach twice as far
      const int to = std::min(height, band_end + 2 * radius);
      sums.assign(static_cast<std::size_t>(to - from + 1) * (w + 1), 0);
      dark_sums.assign(sums.size(), 0);
      const auto index = [&](int x, int y) {
        return static_cast<std::size_t>(y - from) * (w + 1) + static_cast<std::size_t>(x);
      };
      for (int y = from; y < to; ++y) {
        std::uint32_t row = 0, dark_row = 0;
        for (int x = 0; x < width; ++x) {
          row += near_light[at(x, y)] ? 1 : 0;
          dark_row += dark_flat(at(x, y)) ? 1 : 0;
          sums[index(x + 1, y + 1)] = sums[index(x + 1, y)] + row;
          dark_sums[index(x + 1, y + 1)] = dark_sums[index(x + 1, y)] + dark_row;
        }
      }
      const auto sum = [&](const std::vector<std::uint32_t>& of, int x0, int y0, int x1, int y1) {
        return of[index(x1, y1)] - of[index(x0, y1)] - of[index(x1, y0)] + of[index(x0, y0)];
      };
      for (int y = band; y < band_end; ++y) {
        for (int x = 0; x < width; ++x) {
          const std::size_t i = at(x, y);
          if (!wanted[i] || voted[i]) continue;
          voted[i] = 1;
          const bool in_bar = up[i] != 0;
          const bool in_band = !in_bar && band_up[i] != 0 && bar_beyond(x, y - band_up[i], -1) &&
                               bar_beyond(x, y + band_down[i], 1);
          const int x0 = std::max(0, x - radius);
          const int x1 = std::min(width, x + radius + 1);
          const bool in_light_bar = !in_bar && !in_band && light_up[i] != 0 &&
                                    image.pixels[at(x, y - light_up[i])] < kDarkPage &&
                                    image.pixels[at(x, y + light_down[i])] < kDarkPage;
          const int y0 = in_bar         ? y - (up[i] - 1)
                         : in_band      ? y - (band_up[i] - 1)
                         : in_light_bar ? y - (light_up[i] - 1)
                                        : std::max(0, y - radius);
          const int y1 = in_bar         ? y + down[i]
                         : in_band      ? y + band_down[i]
                         : in_light_bar ? y + light_down[i]
                                        : std::min(height, y + radius + 1);
          // the flat dark pixels vote only up to the sides around the pixel
          const int within_x0 = std::max(x0, x - sides.left[i]);
          const int within_x1 = std::min(x1, x + sides.right[i] + 1);
          const int within_y0 = std::max(y0, y - sides.up[i]);
          const int within_y1 = std::min(y1, y + sides.down[i] + 1);
          // flat dark pixels vote dark: they add to the count alone
          const std::uint32_t ones = sum(sums, x0, y0, x1, y1);
          const auto count = static_cast<std::uint32_t>((x1 - x0) * (y1 - y0)) - sum(dark_sums, x0, y0, x1, y1) +
                             sum(dark_sums, within_x0, within_y0, within_x1, within_y1);
          light[i] = 255 * ones >= 128 * count ? 1 : 0;
        }
      }
    }
  });
}

std::vector<std::uint8_t> light_places(const GreyImage& image, const std::vector<std::uint8_t>& near_light,
                                       const GreyImage& light_ground, const GreyImage& dark_ground, int radius) {
  LightVotes votes(image, near_light, light_ground, dark_ground, radius);
  votes.vote(std::vector<std::uint8_t>(image.pixels.size(), 1));
  return votes.light();
}

}  // namespace kiv::text_recognition
