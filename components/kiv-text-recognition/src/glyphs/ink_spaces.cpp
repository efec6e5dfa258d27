#include "glyphs/ink_spaces.hpp"

#include <algorithm>
#include <cstdlib>

namespace kiv::text_recognition {

namespace {

int middle_one(std::vector<int> values) {
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
  return values[values.size() / 2];
}

// The middle one of `values`, the lower of the two middle ones when they
// are even in number: the gaps of a short word ("4Mar") are few.
int lower_middle(std::vector<int> values) {
  const auto at = values.begin() + static_cast<std::ptrdiff_t>((values.size() - 1) / 2);
  std::nth_element(values.begin(), at, values.end());
  return *at;
}

// Whether the steps between the middles of neighbours inside words are
// alike (within a kEvenStepDivisor-th of the middle one, all but a
// kOddStepsDivisor-th of them): a monospaced font's.
bool even_steps_of(const std::vector<SymbolGap>& symbols) {
  std::vector<int> steps;
  for (std::size_t i = 1; i < symbols.size(); ++i)
    if (!symbols[i].starts_word) steps.push_back(symbols[i].middle - symbols[i - 1].middle);
  if (steps.size() < static_cast<std::size_t>(kLeastSteps)) return false;
  const int middle = middle_one(steps);
  const auto odd = std::count_if(steps.begin(), steps.end(),
                                 [&](int step) { return kEvenStepDivisor * std::abs(step - middle) > middle; });
  return kOddStepsDivisor * odd <= static_cast<long>(steps.size());
}

}  // namespace

bool monospaced(const std::vector<SymbolGap>& symbols) { return even_steps_of(symbols); }

int monospaced_pitch(const std::vector<SymbolGap>& symbols) {
  if (!even_steps_of(symbols)) return 0;
  std::vector<int> steps;
  for (std::size_t i = 1; i < symbols.size(); ++i)
    if (!symbols[i].starts_word) steps.push_back(symbols[i].middle - symbols[i - 1].middle);
  return middle_one(steps);
}

bool words_on_the_grid(const std::vector<SymbolGap>& symbols, int pitch) {
  if (pitch <= 0) return false;
  for (std::size_t i = 1; i < symbols.size(); ++i) {
    if (!symbols[i].starts_word) continue;
    const int step = symbols[i].middle - symbols[i - 1].middle;
    const int cells = (step + pitch / 2) / pitch;
    if (cells < 2 || kGridSlackOf * std::abs(step - cells * pitch) > pitch) return false;
  }
  return true;
}

std::vector<bool> spaces_in_words(const std::vector<SymbolGap>& symbols, int x_height) {
  std::vector<bool> out(symbols.size(), false);
  if (x_height <= 0) return out;
  const int pitch = monospaced_pitch(symbols);
  for (std::size_t i = 1; i < symbols.size(); ++i) {
    const SymbolGap& s = symbols[i];
    const bool narrow = s.unit_after_digit || (s.capital_after_small && pitch == 0);
    if (s.starts_word || s.gap < (narrow ? kUnitSpaceShare : kSpaceShare) * x_height) continue;
    // on an even line, only a unit after a digit with an empty cell
    // between the two (a symbol's box may take in the space before it)
    const int step = s.middle - symbols[i - 1].middle;
    if (pitch > 0 && (!s.unit_after_digit || kEmptyCellOf * step < kEmptyCellSteps * pitch)) continue;
    // the other gaps of its word
    std::size_t first = i;
    while (first > 0 && !symbols[first].starts_word) --first;
    std::vector<int> others;
    for (std::size_t j = first + 1; j < symbols.size() && (j == first + 1 || !symbols[j].starts_word); ++j)
      if (j != i && !symbols[j].starts_word) others.push_back(symbols[j].gap);
    out[i] = others.empty() || s.gap >= kSpaceOverGaps * lower_middle(others);
  }
  return out;
}

}  // namespace kiv::text_recognition
