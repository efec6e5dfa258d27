#include <cmath>

#include "views.hpp"

namespace kiv::driver_overlay_macos::native {

namespace {

constexpr int kOutlineCells[][2] = {{0, 0},  {0, 2},  {0, 4},   {0, 6},   {0, 8},   {0, 10},  {0, 12},  {0, 14},
                                    {0, 16}, {2, 2},  {2, 16},  {4, 4},   {4, 16},  {6, 6},   {6, 14},  {8, 8},
                                    {8, 12}, {10, 10}, {10, 14}, {12, 10}, {12, 14}, {14, 14}, {14, 16}};

void add_outline(std::vector<PixelCell>& cells, Rgba color) {
  for (const auto& cell : kOutlineCells) cells.push_back({cell[0], cell[1], 2, 2, color});
}

void add_body(std::vector<PixelCell>& cells, Rgba color) {
  cells.push_back({2, 4, 2, 12, color});
  cells.push_back({4, 6, 2, 10, color});
  cells.push_back({6, 8, 2, 6, color});
  cells.push_back({8, 10, 2, 2, color});
}

}  // namespace

std::vector<PixelCell> sprite_cells(CursorVariant variant) {
  std::vector<PixelCell> cells;
  switch (variant) {
    case CursorVariant::Kiv:
      add_outline(cells, palette::kivOutline);
      add_body(cells, palette::kivBody);
      cells.push_back({2, 4, 2, 2, palette::kivHighlight});
      cells.push_back({2, 6, 2, 2, palette::kivHighlight});
      cells.push_back({10, 12, 2, 2, palette::kivAccent});
      cells.push_back({12, 12, 2, 2, palette::kivAccent});
      break;
    case CursorVariant::KivClick:
      for (auto [x, y] : {std::pair{6, -2}, {14, 2}, {-2, 6}, {-4, 12}, {16, 10}}) {
        cells.push_back({x, y, 2, 2, palette::kivAccent});
      }
      for (auto [x, y] : {std::pair{6, 0}, {12, 0}, {14, 6}, {-2, 10}}) cells.push_back({x, y, 2, 2, palette::kivSpark});
      add_outline(cells, palette::kivOutline);
      cells.push_back({2, 4, 2, 4, palette::kivClickHighlight});
      cells.push_back({4, 6, 2, 4, palette::kivClickHighlight});
      cells.push_back({2, 8, 2, 8, palette::kivBody});
      cells.push_back({4, 10, 2, 6, palette::kivBody});
      cells.push_back({6, 8, 2, 6, palette::kivBody});
      cells.push_back({8, 10, 2, 2, palette::kivBody});
      cells.push_back({10, 12, 2, 2, palette::kivAccent});
      cells.push_back({12, 12, 2, 2, palette::kivAccent});
      break;
    case CursorVariant::You:
      add_outline(cells, palette::youOutline);
      add_body(cells, palette::youBody);
      cells.push_back({2, 4, 2, 2, palette::youHighlight});
      cells.push_back({2, 6, 2, 2, palette::youHighlight});
      break;
  }
  return cells;
}

Rgba pill_background(CursorVariant variant) {
  if (variant == CursorVariant::You) return {0.164, 0.227, 0.322, 1};
  return {0, 0.608, 0.651, 1};
}

double CursorShadow::inset() const {
  if (!(color.alpha > 0)) return 0;
  return std::ceil(3 * blur_radius + std::max(std::abs(offset_x), std::abs(offset_y)));
}

Rgba clamped(Rgba color) {
  auto unit = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); };
  return {unit(color.red), unit(color.green), unit(color.blue), unit(color.alpha)};
}

}  // namespace kiv::driver_overlay_macos::native
