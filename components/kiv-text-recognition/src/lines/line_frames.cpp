#include "lines/line_frames.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

namespace kiv::text_recognition {

namespace {

// A frame drawn one pixel wide comes out of an enlargement grey.
constexpr std::uint8_t kInkBelow = 224;
constexpr std::uint8_t kPaperLevel = 255;

struct Shape {
  int left = 0;
  int top = 0;
  int right = 0;  // exclusive
  int bottom = 0;
};

bool within(const Shape& inner, const Shape& outer) {
  return inner.left > outer.left && inner.right < outer.right && inner.top > outer.top && inner.bottom < outer.bottom;
}

// The picture's ink shapes (joined across sides and corners) or its
// stretches of paper (across sides only): each pixel's number, -1 for the
// other kind, and each one's box.
struct Regions {
  std::vector<int> label;
  std::vector<Shape> boxes;
};

Regions regions(const GreyImage& picture, bool ink) {
  const int width = picture.width;
  const int height = picture.height;
  const auto index = [&](int x, int y) { return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x; };
  const auto kind = [&](std::size_t at) { return (picture.pixels[at] < kInkBelow) == ink; };
  Regions out{std::vector<int>(picture.pixels.size(), -1), {}};
  std::vector<std::size_t> stack;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (!kind(index(x, y)) || out.label[index(x, y)] >= 0) continue;
      const int id = static_cast<int>(out.boxes.size());
      Shape box{x, y, x + 1, y + 1};
      out.label[index(x, y)] = id;
      stack.assign(1, index(x, y));
      while (!stack.empty()) {
        const std::size_t at = stack.back();
        stack.pop_back();
        const int px = static_cast<int>(at % static_cast<std::size_t>(width));
        const int py = static_cast<int>(at / static_cast<std::size_t>(width));
        box = Shape{std::min(box.left, px), std::min(box.top, py), std::max(box.right, px + 1),
                    std::max(box.bottom, py + 1)};
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = px + dx;
            const int ny = py + dy;
            if ((!ink && dx != 0 && dy != 0) || nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
            const std::size_t next = index(nx, ny);
            if (out.label[next] >= 0 || !kind(next)) continue;
            out.label[next] = id;
            stack.push_back(next);
          }
        }
      }
      out.boxes.push_back(box);
    }
  }
  return out;
}

// The stretches of paper beside the shape `id`, sorted.
std::vector<int> paper_beside(const GreyImage& picture, const Regions& shapes, const Regions& paper, int id) {
  const Shape& box = shapes.boxes[static_cast<std::size_t>(id)];
  const int width = picture.width;
  std::vector<int> out;
  for (int y = box.top; y < box.bottom; ++y) {
    for (int x = box.left; x < box.right; ++x) {
      if (shapes.label[static_cast<std::size_t>(y) * width + x] != id) continue;
      const int around[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
      for (const auto& [nx, ny] : around) {
        if (nx < 0 || ny < 0 || nx >= width || ny >= picture.height) continue;
        const int region = paper.label[static_cast<std::size_t>(ny) * width + nx];
        if (region >= 0) out.push_back(region);
      }
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace

void paint_frames_as_paper(GreyImage& picture) {
  if (picture.width <= 0 || picture.height <= 0) return;
  const Regions shapes = regions(picture, true);
  std::optional<Regions> paper;
  std::vector<bool> frame(shapes.boxes.size(), false);
  bool any = false;
  for (std::size_t f = 0; f < shapes.boxes.size(); ++f) {
    const Shape& outer = shapes.boxes[f];
    const int outer_high = outer.bottom - outer.top;
    if (outer.right - outer.left < kFrameWidthShare * outer_high) continue;
    std::vector<int> held;
    int tallest = 0;
    for (std::size_t s = 0; s < shapes.boxes.size(); ++s) {
      if (s == f || !within(shapes.boxes[s], outer)) continue;
      held.push_back(static_cast<int>(s));
      tallest = std::max(tallest, shapes.boxes[s].bottom - shapes.boxes[s].top);
    }
    if (static_cast<int>(held.size()) < kFrameHolds || tallest >= outer_high || kFrameHeightShare * tallest < outer_high)
      continue;
    // The words share the paper the frame closes round; a row of buttons
    // joined by their bar holds each sign in a room of its own.
    if (!paper) paper = regions(picture, false);
    std::vector<int> shared = paper_beside(picture, shapes, *paper, held.front());
    for (std::size_t h = 1; h < held.size() && !shared.empty(); ++h) {
      const std::vector<int> beside = paper_beside(picture, shapes, *paper, held[h]);
      std::vector<int> both;
      std::set_intersection(shared.begin(), shared.end(), beside.begin(), beside.end(), std::back_inserter(both));
      shared = std::move(both);
    }
    // and that paper lies within the frame's rows (a frame the line's box
    // cuts at one side opens there): a row of glyphs whose descenders
    // touch a dark band below them shares the open page above
    frame[f] = std::any_of(shared.begin(), shared.end(), [&](int region) {
      const Shape& room = paper->boxes[static_cast<std::size_t>(region)];
      return room.top >= outer.top && room.bottom <= outer.bottom;
    });
    any = any || frame[f];
  }
  if (!any) return;
  for (std::size_t i = 0; i < shapes.label.size(); ++i)
    if (shapes.label[i] >= 0 && frame[static_cast<std::size_t>(shapes.label[i])]) picture.pixels[i] = kPaperLevel;
}

}  // namespace kiv::text_recognition
