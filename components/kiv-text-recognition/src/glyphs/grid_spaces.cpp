#include "glyphs/grid_spaces.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace kiv::text_recognition {

std::vector<bool> spaces_without_cells(const std::vector<SymbolSpan>& symbols) {
  std::vector<bool> out(symbols.size(), false);
  if (symbols.size() < static_cast<std::size_t>(kGridSymbols)) return out;
  // twice the middles, to stay in whole pixels
  std::vector<int> middles;
  for (const SymbolSpan& s : symbols) middles.push_back(s.left + s.right);
  std::map<int, int> steps;
  for (std::size_t i = 1; i < symbols.size(); ++i)
    if (!symbols[i].starts_word) ++steps[middles[i] - middles[i - 1]];
  if (steps.empty()) return out;
  const int cell = std::max_element(steps.begin(), steps.end(), [](const auto& a, const auto& b) {
                     return a.second < b.second;
                   })->first;
  if (cell < 8) return out;  // four pixels
  std::vector<long> cells;
  for (const int middle : middles) {
    const double at = static_cast<double>(middle - middles.front()) / cell;
    const long index = std::lround(at);
    if (std::abs(at - static_cast<double>(index)) > 0.25) return out;
    if (!cells.empty() && index < cells.back()) return out;  // two symbols may share a glyph
    cells.push_back(index);
  }
  // Two glyphs in neighbouring cells lie within those two cells: a wider
  // pair is a proportional font's whose glyphs happen to stand evenly
  // ("Unsaved changes" in a title's font).
  constexpr int kSlack = 2;
  for (std::size_t i = 1; i < symbols.size(); ++i)
    out[i] = symbols[i].starts_word && cells[i] == cells[i - 1] + 1 &&
             symbols[i].right - symbols[i - 1].left <= cell + kSlack;
  return out;
}

}  // namespace kiv::text_recognition
