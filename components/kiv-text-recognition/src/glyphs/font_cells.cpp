#include "glyphs/font_cells.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace kiv::text_recognition {

namespace {

// Inked cells looked at first: a placing that makes fewer than half of them
// glyphs of its font is not looked at further.
constexpr int kFirstCells = 8;
// The cells' rows may leave out this many of the line's box (which takes in
// a row of the glyphs above or below where they touch).
constexpr int kRowSlack = 2;

// The fonts of one cell, the same width and the same rows above and below
// the baseline (a font and its bold face, which a terminal draws side by
// side).
struct CellSize {
  int width = 0;
  int ascent = 0;
  int descent = 0;
  std::vector<const CellFont*> fonts;
  int height() const { return ascent + descent; }
};

std::vector<CellSize> cell_sizes(const std::vector<CellFont>& fonts) {
  std::vector<CellSize> sizes;
  for (const CellFont& font : fonts) {
    auto size = std::find_if(sizes.begin(), sizes.end(), [&](const CellSize& s) {
      return s.width == font.width && s.ascent == font.ascent && s.descent == font.descent;
    });
    if (size == sizes.end()) size = sizes.insert(sizes.end(), CellSize{font.width, font.ascent, font.descent, {}});
    size->fonts.push_back(&font);
  }
  return sizes;
}

struct Placing {
  const CellSize* size = nullptr;
  int left = 0;
  int top = 0;
};

int level(const GreyImage& screen, int x, int y) {
  if (x < 0 || y < 0 || x >= screen.width || y >= screen.height) return -1;
  return screen.pixels[static_cast<std::size_t>(y) * screen.width + x];
}

// `cell` as the screen shows it at column `x`: whether it holds ink, the
// characters its ink is a glyph of (see kCellLevelSlack; none when it is
// none) and the columns that ink spans.
void read_cell(const GreyImage& screen, const CellSize& size, int x, int top, CellRow::Cell& cell) {
  bool& inked = cell.inked;
  const int w = size.width;
  const int h = size.height();
  int darkest = 255, lightest = 0;
  for (int y = top; y < top + h; ++y) {
    for (int dx = 0; dx < w; ++dx) {
      const int v = level(screen, x + dx, y);
      if (v < 0) {
        inked = true;  // a cell off the screen is no glyph
        return;
      }
      darkest = std::min(darkest, v);
      lightest = std::max(lightest, v);
    }
  }
  inked = lightest - darkest >= kCellInkLevels;
  if (!inked) return;
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(w * h), 0);
  int dark = 0;
  for (int y = top; y < top + h; ++y) {
    for (int dx = 0; dx < w; ++dx) {
      const int v = level(screen, x + dx, y);
      const bool near_dark = v - darkest <= kCellLevelSlack;
      if (!near_dark && lightest - v > kCellLevelSlack) return;  // a third level: no bitmap font's
      bits[static_cast<std::size_t>((y - top) * w + dx)] = near_dark;
      dark += near_dark;
    }
  }
  // the commoner level is the ground
  if (2 * dark > w * h)
    for (std::uint8_t& bit : bits) bit = !bit;
  std::string& characters = cell.characters;
  for (const CellFont* font : size.fonts) {
    const auto found = font->by_ink.find(bits);
    if (found == font->by_ink.end()) continue;
    for (char c : found->second)
      if (characters.find(c) == std::string::npos) characters += c;
  }
  if (characters.empty()) return;
  const auto column_inked = [&](int dx) {
    for (int dy = 0; dy < h; ++dy)
      if (bits[static_cast<std::size_t>(dy * w + dx)]) return true;
    return false;
  };
  int first = 0, last = w;
  while (first < w && !column_inked(first)) ++first;
  while (last > first && !column_inked(last - 1)) --last;
  cell.ink_left = first;
  cell.ink_right = last;
}

CellRow read_with(const GreyImage& screen, const Placing& p, int last_column, int cell_limit) {
  CellRow row{p.left, p.top, p.size->width, p.size->height(), {}, 0, 0};
  for (int x = p.left; x <= last_column && row.inked < cell_limit; x += p.size->width) {
    CellRow::Cell cell;
    read_cell(screen, *p.size, x, p.top, cell);
    row.inked += cell.inked;
    row.matched += !cell.characters.empty();
    row.cells.push_back(std::move(cell));
  }
  return row;
}

bool better(const CellRow& a, const CellRow& b) {
  return a.matched != b.matched ? a.matched > b.matched : a.inked - a.matched < b.inked - b.matched;
}

// `row` going on past either end over cells that are glyphs of its size's
// fonts, at most one empty cell between two (the end of a word or a word
// after a space that the line's box left out): a row is cut only at a wider
// gap.
void go_on(const GreyImage& screen, const CellSize& size, CellRow& row) {
  const auto cell_at = [&](int x) {
    CellRow::Cell cell;
    read_cell(screen, size, x, row.top, cell);
    return cell;
  };
  for (const int step : {1, -1}) {
    for (;;) {
      const int next = step > 0 ? row.left + row.width * static_cast<int>(row.cells.size()) : row.left - row.width;
      std::vector<CellRow::Cell> more{cell_at(next)};
      if (!more.back().inked) more.push_back(cell_at(next + step * row.width));
      if (more.back().characters.empty()) break;
      for (CellRow::Cell& cell : more) {
        row.inked += cell.inked;
        row.matched += !cell.characters.empty();
        if (step > 0) {
          row.cells.push_back(std::move(cell));
        } else {
          row.cells.insert(row.cells.begin(), std::move(cell));
          row.left -= row.width;
        }
      }
    }
  }
}

}  // namespace

const CellRow::Cell* CellRow::at(int x) const {
  if (x < left || width <= 0) return nullptr;
  const auto i = static_cast<std::size_t>((x - left) / width);
  return i < cells.size() ? &cells[i] : nullptr;
}

std::optional<CellRow> read_cells(const GreyImage& screen, const LineBox& line, const std::vector<CellFont>& fonts) {
  const int from = std::clamp(line.top, 0, screen.height);
  const int to = std::clamp(line.bottom, from, screen.height);
  const int left = std::clamp(line.left, 0, screen.width);
  const int right = std::clamp(line.right, left, screen.width);
  if (to <= from || right <= left) return std::nullopt;
  // The line's ground is its commonest level; its columns with a pixel
  // standing out of it hold ink.
  std::array<int, 256> counts{};
  for (int y = from; y < to; ++y)
    for (int x = left; x < right; ++x) ++counts[static_cast<std::size_t>(level(screen, x, y))];
  const int ground = static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
  std::vector<bool> column(static_cast<std::size_t>(right - left), false);
  for (int x = left; x < right; ++x)
    for (int y = from; y < to && !column[static_cast<std::size_t>(x - left)]; ++y)
      column[static_cast<std::size_t>(x - left)] = std::abs(level(screen, x, y) - ground) >= kCellInkLevels;
  const auto first = std::find(column.begin(), column.end(), true);
  if (first == column.end()) return std::nullopt;
  const int first_column = left + static_cast<int>(first - column.begin());
  const int last_column = left + static_cast<int>(column.rend() - std::find(column.rbegin(), column.rend(), true)) - 1;
  // the runs of columns with ink
  std::vector<std::pair<int, int>> runs;
  for (int x = first_column; x <= last_column; ++x) {
    if (!column[static_cast<std::size_t>(x - left)]) continue;
    if (runs.empty() || runs.back().second != x) {
      runs.emplace_back(x, x + 1);
    } else {
      runs.back().second = x + 1;
    }
  }
  const std::vector<CellSize> sizes = cell_sizes(fonts);
  std::vector<Placing> placings;
  for (const CellSize& size : sizes) {
    const int w = size.width;
    const int h = size.height();
    for (int cell = first_column - w + 1; cell <= first_column; ++cell) {
      // a run of ink no wider than a cell is one glyph, in one cell
      const bool fits = std::all_of(runs.begin(), runs.end(), [&](const auto& run) {
        return run.second - run.first > w || (run.first - cell) / w == (run.second - 1 - cell) / w;
      });
      if (!fits) continue;
      const int shared = std::min(h, to - from) - kRowSlack;
      for (int top = from - h + shared; top <= to - shared; ++top) placings.push_back(Placing{&size, cell, top});
    }
  }
  // The placings that make most of the first cells glyphs are read whole.
  std::optional<CellRow> best;
  const Placing* placed = nullptr;
  std::vector<CellRow> alike;
  for (const Placing& p : placings) {
    const CellRow first_cells = read_with(screen, p, last_column, kFirstCells);
    if (2 * first_cells.matched < first_cells.inked) continue;
    CellRow row = read_with(screen, p, last_column, screen.width);
    if (!best || better(row, *best)) {
      best = row;
      placed = &p;
      alike.assign(1, std::move(row));
    } else if (!better(*best, row)) {
      alike.push_back(std::move(row));
    }
  }
  if (!best || best->matched < kLeastCellGlyphs || kCellMissDivisor * (best->inked - best->matched) > best->inked)
    return std::nullopt;
  // The cells hold most of the line's ink, not a rule beside its text.
  long long ink = 0, held = 0;
  for (int y = from; y < to; ++y) {
    for (int x = first_column; x <= last_column; ++x) {
      if (std::abs(level(screen, x, y) - ground) < kCellInkLevels) continue;
      ++ink;
      held += y >= best->top && y < best->top + best->height;
    }
  }
  if (kCellMissDivisor * (ink - held) > ink) return std::nullopt;
  // Placings as good elsewhere leave no cell told; in the same cells, each
  // cell is any of what they read.
  for (const CellRow& other : alike) {
    if (other.left != best->left || other.width != best->width || other.cells.size() != best->cells.size())
      return std::nullopt;
    for (std::size_t i = 0; i < other.cells.size(); ++i) {
      std::string& mine = best->cells[i].characters;
      if (mine.empty()) continue;
      for (char c : other.cells[i].characters)
        if (mine.find(c) == std::string::npos) mine += c;
    }
  }
  go_on(screen, *placed->size, *best);
  return best;
}

std::optional<CellRow> cells_at(const GreyImage& screen, int left, int top, int right, int width, int height,
                                const std::vector<CellFont>& fonts) {
  CellSize size{width, 0, 0, {}};
  for (const CellFont& font : fonts)
    if (font.width == width && font.height() == height) size.fonts.push_back(&font);
  if (size.fonts.empty()) return std::nullopt;
  size.ascent = size.fonts.front()->ascent;
  size.descent = size.fonts.front()->descent;
  CellRow row = read_with(screen, Placing{&size, left, top}, right - 1, screen.width);
  go_on(screen, size, row);
  return row;
}

namespace {

// Whether the pixels of `box` take few levels, a bitmap font's ground and
// inks (a smoothed font's edges take dozens): only then are the fonts
// loaded and the cells looked at.
bool few_levels(const GreyImage& screen, const LineBox& box) {
  std::array<bool, 256> seen{};
  int levels = 0;
  for (int y = std::max(0, box.top); y < std::min(screen.height, box.bottom); ++y) {
    for (int x = std::max(0, box.left); x < std::min(screen.width, box.right); ++x) {
      bool& level = seen[screen.pixels[static_cast<std::size_t>(y) * screen.width + x]];
      if (!level && ++levels > kMaxCellLevels) return false;
      level = true;
    }
  }
  return levels > 1;
}

}  // namespace

std::vector<CellRow> line_cells(const GreyImage& image, const LineBox& line) {
  const GreyImage* screen = &image;
  LineBox box = line;
  if (image.screen) {
    screen = image.screen.get();
    if (image.width != 2 * screen->width || image.height != 2 * screen->height) return {};
    box = LineBox{line.left / 2, line.top / 2, (line.right + 1) / 2, (line.bottom + 1) / 2};
  }
  if (!few_levels(*screen, box)) return {};
  const std::vector<CellFont>& fonts = cell_fonts();
  if (fonts.empty()) return {};
  std::optional<CellRow> first = read_cells(*screen, box, fonts);
  // A box two rows high or more holds too much ink for one: a row in it,
  // whose top lies within half a row of the box's (which may take in the
  // descenders of the row above).
  std::vector<int> heights;
  for (const CellFont& font : fonts)
    if (std::find(heights.begin(), heights.end(), font.height()) == heights.end()) heights.push_back(font.height());
  for (const int h : heights) {
    if (2 * (box.bottom - box.top) < 3 * h) continue;
    for (int top = box.top; !first && 2 * (top - box.top) <= h; top += 2 * kRowSlack) {
      first = read_cells(*screen, LineBox{box.left, top, box.right, top + h - kRowSlack}, fonts);
      if (first && first->height != h) first.reset();
    }
    if (first) break;
  }
  if (!first) return {};
  std::vector<CellRow> rows{std::move(*first)};
  // the rows above and below it that the box takes in too, in cells alike
  const auto row_in = [&](int top, int bottom) -> std::optional<CellRow> {
    const CellRow& like = rows.front();
    if (bottom - top < like.height - kRowSlack) return std::nullopt;
    std::optional<CellRow> row = read_cells(*screen, LineBox{box.left, top, box.right, bottom}, fonts);
    if (!row || row->width != like.width || row->height != like.height) return std::nullopt;
    return row;
  };
  while (auto above = row_in(box.top, rows.front().top)) rows.insert(rows.begin(), std::move(*above));
  while (auto below = row_in(rows.back().top + rows.back().height, box.bottom)) rows.push_back(std::move(*below));
  return rows;
}

}  // namespace kiv::text_recognition
