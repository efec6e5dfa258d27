#include "lines/outlined_buttons.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <utility>

namespace kiv::text_recognition {

namespace {

// A straight run of ink along a row, from `left` to `right` (exclusive).
struct Run {
  int left = 0;
  int right = 0;
};

bool ink_at(const GreyImage& image, int x, int y) {
  return image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                      static_cast<std::size_t>(x)] < 128;
}

// Each row's runs of ink at least kMinButtonEdge long.
std::vector<std::vector<Run>> edge_runs(const GreyImage& image) {
  std::vector<std::vector<Run>> rows(static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    int start = -1;
    for (int x = 0; x <= image.width; ++x) {
      const bool ink = x < image.width && ink_at(image, x, y);
      if (ink && start < 0) start = x;
      if (!ink && start >= 0) {
        if (x - start >= kMinButtonEdge) rows[static_cast<std::size_t>(y)].push_back(Run{start, x});
        start = -1;
      }
    }
  }
  return rows;
}

// True when at most a quarter of the row `y` under `run` is ink (a row
// off the picture is paper): an outline's upper edge has paper above it,
// a stroke down the side of a wide shape has not.
bool paper_along(const GreyImage& image, const Run& run, int y) {
  if (y < 0 || y >= image.height) return true;
  int ink = 0;
  for (int x = run.left; x < run.right; ++x) ink += ink_at(image, x, y);
  return 4 * ink <= run.right - run.left;
}

long long area(const LineBox& b) {
  return static_cast<long long>(std::max(0, b.right - b.left)) * std::max(0, b.bottom - b.top);
}

long long overlap(const LineBox& a, const LineBox& b) {
  return area(LineBox{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                      std::min(a.bottom, b.bottom)});
}

// The part of the picture around a pair of edges, where the outline they
// belong to is looked for.
class Window {
 public:
  Window(const GreyImage& image, const LineBox& box) : image_(image), box_(box) {
    const std::size_t size = static_cast<std::size_t>(width()) * static_cast<std::size_t>(height());
    state_.assign(size, kUnseen);
  }

  int width() const { return box_.right - box_.left; }
  int height() const { return box_.bottom - box_.top; }
  bool ink(int x, int y) const { return ink_at(image_, box_.left + x, box_.top + y); }

  // Where each pixel stands: reached from the window's edge through paper,
  // part of the outline, inside it.
  enum State : std::uint8_t { kUnseen, kOutside, kRing, kRoom, kInside };
  State& at(int x, int y) {
    return state_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width()) + static_cast<std::size_t>(x)];
  }

  // Marks as `to` the pixels of state `from` joined across their sides to
  // (x, y) that `passable` lets through; returns how many.
  template <typename Passable>
  long long flood(int x, int y, State from, State to, Passable passable) {
    long long count = 0;
    stack_.clear();
    const auto push = [&](int px, int py) {
      if (px < 0 || py < 0 || px >= width() || py >= height()) return;
      if (at(px, py) != from || !passable(px, py)) return;
      at(px, py) = to;
      stack_.push_back(py * width() + px);
    };
    push(x, y);
    while (!stack_.empty()) {
      const int i = stack_.back();
      stack_.pop_back();
      ++count;
      const int px = i % width();
      const int py = i / width();
      push(px - 1, py);
      push(px + 1, py);
      push(px, py - 1);
      push(px, py + 1);
    }
    return count;
  }

  // Whether a pixel within one step (across sides or corners) of (x, y)
  // has state `state`; the window's edge counts as outside.
  bool beside(int x, int y, State state) {
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        const int px = x + dx;
        const int py = y + dy;
        if (px < 0 || py < 0 || px >= width() || py >= height()) {
          if (state == kOutside) return true;
          continue;
        }
        if (at(px, py) == state) return true;
      }
    }
    return false;
  }

 private:
  const GreyImage& image_;
  LineBox box_;
  std::vector<State> state_;
  std::vector<int> stack_;
};

// How many rows of ink the edge at row `y` of `run` is thick, going down
// (`step` 1) or up (-1), at the run's middle.
int edge_width(const GreyImage& image, const Run& run, int y, int step) {
  const int x = (run.left + run.right) / 2;
  int rows = 0;
  while (rows <= kMaxOutlineWidth && y >= 0 && y < image.height && ink_at(image, x, y)) {
    ++rows;
    y += step;
  }
  return rows;
}

// The button whose outline has `top` as its upper edge at row `y` and a
// run as wide as its lower edge at row `y2`, if they are one.
std::optional<OutlinedButton> button_at(const GreyImage& image, const Run& top, int y, int y2) {
  const int thick = edge_width(image, top, y, 1);
  if (thick < 1 || thick > kMaxOutlineWidth || edge_width(image, top, y2, -1) > kMaxOutlineWidth) return std::nullopt;
  const int high = y2 + 1 - y;
  // Rounded ends reach at most half the height past the straight edges.
  const LineBox reach{std::max(0, top.left - high / 2 - 2), std::max(0, y - 1),
                      std::min(image.width, top.right + high / 2 + 2), std::min(image.height, y2 + 2)};
  Window w(image, reach);
  const auto paper = [&](int px, int py) { return !w.ink(px, py); };
  const auto any = [](int, int) { return true; };
  for (int x = 0; x < w.width(); ++x) {
    w.flood(x, 0, Window::kUnseen, Window::kOutside, paper);
    w.flood(x, w.height() - 1, Window::kUnseen, Window::kOutside, paper);
  }
  for (int row = 0; row < w.height(); ++row) {
    w.flood(0, row, Window::kUnseen, Window::kOutside, paper);
    w.flood(w.width() - 1, row, Window::kUnseen, Window::kOutside, paper);
  }
  // The outline: the ink beside the outside, in as many layers as its edge
  // is thick.
  std::vector<std::pair<int, int>> layer;
  for (int n = 0; n < thick; ++n) {
    const Window::State next_to = n == 0 ? Window::kOutside : Window::kRing;
    layer.clear();
    for (int py = 0; py < w.height(); ++py)
      for (int px = 0; px < w.width(); ++px)
        if (w.at(px, py) == Window::kUnseen && w.ink(px, py) && w.beside(px, py, next_to)) layer.emplace_back(px, py);
    for (const auto& [px, py] : layer) w.at(px, py) = Window::kRing;
  }
  // Inside: the largest stretch of what is left (the others are glyphs
  // outside the outline and their holes).
  long long largest = 0;
  int seed_x = -1, seed_y = -1;
  for (int py = 0; py < w.height(); ++py) {
    for (int px = 0; px < w.width(); ++px) {
      if (w.at(px, py) != Window::kUnseen) continue;
      const long long size = w.flood(px, py, Window::kUnseen, Window::kRoom, any);
      if (size > largest) {
        largest = size;
        seed_x = px;
        seed_y = py;
      }
    }
  }
  if (seed_x < 0) return std::nullopt;
  w.flood(seed_x, seed_y, Window::kRoom, Window::kInside, any);
  LineBox inside{w.width(), w.height(), 0, 0};
  LineBox inner = inside;
  LineBox word = inside;
  const auto widen = [](LineBox& b, int px, int py) {
    b = LineBox{std::min(b.left, px), std::min(b.top, py), std::max(b.right, px + 1), std::max(b.bottom, py + 1)};
  };
  for (int py = 0; py < w.height(); ++py) {
    for (int px = 0; px < w.width(); ++px) {
      if (w.at(px, py) != Window::kInside) continue;
      widen(inside, px, py);
      widen(w.ink(px, py) ? word : inner, px, py);
    }
  }
  // The word lies apart from the outline, paper above and below it (the
  // icons of a title bar on their shaded ground fill what holds them).
  if (word.right <= word.left || word.top <= inner.top || word.bottom >= inner.bottom) return std::nullopt;
  // The room spans the edges found, short of the outline's lines.
  if (inner.right - inner.left < top.right - top.left - 2 * kMaxOutlineWidth ||
      inner.bottom - inner.top < high - 2 * (kMaxOutlineWidth + 1)) {
    return std::nullopt;
  }
  const LineBox outline{inside.left - thick, inside.top - thick, inside.right + thick, inside.bottom + thick};
  const int outline_high = outline.bottom - outline.top;
  if (outline_high < kMinButtonHeight || outline_high > kMaxButtonHeight ||
      5 * (outline.right - outline.left) < kButtonWidthShare * outline_high) {
    return std::nullopt;
  }
  const auto shifted = [&](const LineBox& b) {
    return LineBox{b.left + reach.left, b.top + reach.top, b.right + reach.left, b.bottom + reach.top};
  };
  OutlinedButton button{shifted(outline), shifted(inner), shifted(word), {}};
  button.inside.assign(static_cast<std::size_t>(area(outline)), 0);
  for (int py = std::max(0, outline.top); py < std::min(w.height(), outline.bottom); ++py)
    for (int px = std::max(0, outline.left); px < std::min(w.width(), outline.right); ++px)
      button.inside[static_cast<std::size_t>(py - outline.top) * static_cast<std::size_t>(outline.right - outline.left) +
                    static_cast<std::size_t>(px - outline.left)] = w.at(px, py) == Window::kInside;
  return button;
}

}  // namespace

std::vector<OutlinedButton> outlined_buttons(const GreyImage& layout) {
  std::vector<OutlinedButton> buttons;
  if (layout.width <= 0 || layout.height <= 0) return buttons;
  const std::vector<std::vector<Run>> rows = edge_runs(layout);
  for (int y = 0; y < layout.height; ++y) {
    for (const Run& top : rows[static_cast<std::size_t>(y)]) {
      if (!paper_along(layout, top, y - 1)) continue;
      for (int y2 = y + kMinButtonHeight - 1; y2 < std::min(layout.height, y + kMaxButtonHeight); ++y2) {
        const auto& below = rows[static_cast<std::size_t>(y2)];
        // The lower edge as long, or longer at one end where something
        // touches it.
        const bool matches = std::any_of(below.begin(), below.end(), [&](const Run& run) {
          const bool left = std::abs(run.left - top.left) <= 1;
          const bool right = std::abs(run.right - top.right) <= 1;
          return (left && right) || (left && run.right > top.right) || (right && run.left < top.left);
        });
        if (!matches) continue;
        std::optional<OutlinedButton> button = button_at(layout, top, y, y2);
        if (button && std::none_of(buttons.begin(), buttons.end(), [&](const OutlinedButton& other) {
              return 2 * overlap(other.outline, button->outline) > area(button->outline);
            })) {
          buttons.push_back(std::move(*button));
        }
        break;
      }
    }
  }
  return buttons;
}

LineBox button_line(const OutlinedButton& button, LayoutScale scale, int width, int height) {
  const LineBox& w = button.word;
  const LineBox grown{std::max(w.left - 1, button.inner.left), std::max(w.top - 1, button.inner.top),
                      std::min(w.right + 1, button.inner.right), std::min(w.bottom + 1, button.inner.bottom)};
  return scaled_box(grown, scale, width, height);
}

std::shared_ptr<const LineMask> button_mask(const OutlinedButton& button, LayoutScale scale) {
  return std::make_shared<const LineMask>(LineMask{button.outline, scale, button.inside});
}

bool reads_outline(const LineBox& line, const OutlinedButton& button) {
  const LineBox& o = button.outline;
  if (2 * overlap(line, o) <= area(line)) return false;
  if (line.left < o.left || line.top < o.top || line.right > o.right || line.bottom > o.bottom) return true;
  const int width = o.right - o.left;
  for (int y = line.top; y < line.bottom; ++y) {
    for (int x = line.left; x < line.right; ++x) {
      if (!button.inside[static_cast<std::size_t>(y - o.top) * static_cast<std::size_t>(width) +
                         static_cast<std::size_t>(x - o.left)]) {
        return true;
      }
    }
  }
  return false;
}

bool reads_word(const LineBox& line, const OutlinedButton& button) {
  return line.bottom - line.top <= button.outline.bottom - button.outline.top &&
         2 * overlap(line, button.word) > area(button.word);
}

std::vector<LineBox> beside_buttons(const GreyImage& layout, const LineBox& line,
                                    const std::vector<OutlinedButton>& buttons) {
  // the columns of the line its crossed buttons take
  std::vector<std::pair<int, int>> taken;
  for (const OutlinedButton& button : buttons) {
    const LineBox& o = button.outline;
    const int rows = std::min(line.bottom, o.bottom) - std::max(line.top, o.top);
    if (2 * rows < o.bottom - o.top && 2 * rows < line.bottom - line.top) continue;
    const bool left_side = line.left <= o.left && line.right > o.left;
    const bool right_side = line.left < o.right && line.right >= o.right;
    const bool past = line.left < o.left || line.right > o.right;
    if ((left_side || right_side) && past) taken.emplace_back(o.left, o.right);
  }
  if (taken.empty()) return {line};
  std::sort(taken.begin(), taken.end());
  const int top = std::max(0, line.top);
  const int bottom = std::min(layout.height, line.bottom);
  const auto inked = [&](int x) {
    for (int y = top; y < bottom; ++y)
      if (ink_at(layout, x, y)) return true;
    return false;
  };
  std::vector<LineBox> parts;
  const auto keep = [&](int from, int to) {
    from = std::max({from, line.left, 0});
    to = std::min({to, line.right, layout.width});
    while (from < to && !inked(from)) ++from;
    while (to > from && !inked(to - 1)) --to;
    if (2 * (to - from) >= line.bottom - line.top) parts.push_back(LineBox{from, line.top, to, line.bottom});
  };
  int from = line.left;
  for (const auto& [left, right] : taken) {
    keep(from, left);
    from = std::max(from, right);
  }
  keep(from, line.right);
  return parts;
}

}  // namespace kiv::text_recognition
