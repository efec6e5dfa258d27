#include "glyphs/cell_gaps.hpp"

#include <algorithm>
#include <map>
#include <tuple>

#include "glyphs/cell_readings.hpp"
#include "glyphs/font_cells.hpp"

namespace kiv::text_recognition {

namespace {

long long overlap(const LineBox& a, const LineBox& b) {
  const int width = std::min(a.right, b.right) - std::max(a.left, b.left);
  const int height = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  return width > 0 && height > 0 ? static_cast<long long>(width) * height : 0;
}

int modulo(int a, int b) { return ((a % b) + b) % b; }

}  // namespace

std::vector<CellGapRow> rows_between_told_lines(const GreyImage& screen, const std::vector<ToldLine>& told,
                                                const std::vector<LineBox>& read, const std::vector<CellFont>& fonts) {
  // the told lines by their grid
  using Grid = std::tuple<int, int, int, int>;  // cell width and height, where cells start across and down
  std::map<Grid, std::vector<const ToldLine*>> grids;
  for (const ToldLine& line : told) {
    if (line.cell_width <= 0 || line.cell_height <= 0) continue;
    grids[Grid{line.cell_width, line.cell_height, modulo(line.box.left, line.cell_width),
               modulo(line.box.top, line.cell_height)}]
        .push_back(&line);
  }
  std::vector<CellGapRow> rows;
  for (const auto& [grid, lines] : grids) {
    const auto [width, height, across, down] = grid;
    LineBox span = lines.front()->box;
    double confidence = 1.0;
    for (const ToldLine* line : lines) {
      span = LineBox{std::min(span.left, line->box.left), std::min(span.top, line->box.top),
                     std::max(span.right, line->box.right), std::max(span.bottom, line->box.bottom)};
      confidence = std::min(confidence, line->confidence);
    }
    // What the row from `top` holds: glyphs of the fonts only, nothing, or
    // other ink.
    enum class Held { glyphs, nothing, other };
    const auto visit = [&](int top) {
      const LineBox row_box{span.left, top, span.right, top + height};
      const bool covered = std::any_of(read.begin(), read.end(), [&](const LineBox& b) {
        return 2 * overlap(b, row_box) >=
               static_cast<long long>(std::min(b.right - b.left, span.right - span.left)) * std::min(b.bottom - b.top, height);
      });
      if (covered) return Held::glyphs;
      const std::optional<CellRow> cells = cells_at(screen, span.left, top, span.right, width, height, fonts);
      if (!cells) return Held::other;
      if (cells->inked == 0) return Held::nothing;
      const std::optional<ToldCells> glyphs = told_cells(*cells);
      if (!glyphs) return Held::other;
      CellGapRow row{"", LineBox{glyphs->left, top, glyphs->left + width * static_cast<int>(glyphs->cells.size()),
                                 top + height},
                     confidence};
      bool space = false;
      for (const CellRow::Cell& cell : glyphs->cells) {
        if (!cell.inked) {
          space = true;
          continue;
        }
        if (space && !row.text.empty()) row.text += ' ';
        space = false;
        row.text += cell.characters.front();
      }
      rows.push_back(std::move(row));
      return Held::glyphs;
    };
    for (int top = span.top + height; top + height <= span.bottom - height; top += height) visit(top);
    // above and below, while rows hold glyphs or nothing, kMaxEmptyRows
    // of nothing together at most (the terminal's blank rows; its window's
    // edge, or what lies beyond, is other ink)
    for (const int step : {-height, height}) {
      int empty = 0;
      for (int top = step < 0 ? span.top + step : span.bottom; top >= 0 && top + height <= screen.height;
           top += step) {
        const Held held = visit(top);
        if (held == Held::other) break;
        empty = held == Held::nothing ? empty + 1 : 0;
        if (empty > kMaxEmptyRows) break;
      }
    }
  }
  return rows;
}

}  // namespace kiv::text_recognition
