#include "glyphs/column_spaces.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

namespace kiv::text_recognition {

namespace {

struct Word {
  std::size_t first = 0;
  std::size_t end = 0;
};

int middle_of(const std::vector<SymbolGap>& symbols, std::size_t first, std::size_t end) {
  return (symbols[first].middle + symbols[end - 1].middle) / 2;
}

bool about(int a, int b, int width) { return kColumnSlackOf * std::abs(a - b) <= width; }

// The spaces of `words` as spaces_of_columns tells them, each word's place
// on the line where `anchor` puts it (its middle in centred columns, its
// first glyph's left side in columns set from the left).
template <typename Anchor>
void spaces_by(const std::vector<SymbolGap>& symbols, const std::vector<Word>& words, Anchor anchor,
               std::vector<bool>& spaced) {
  std::vector<int> places;
  for (const Word& w : words) places.push_back(anchor(w.first, w.end));
  // the column's width: the mean of the steps between neighbouring words
  // that match the one most others match
  int step = 0;
  std::size_t best = 0;
  for (std::size_t k = 0; k + 1 < words.size(); ++k) {
    const int candidate = places[k + 1] - places[k];
    if (candidate <= 0) continue;
    std::size_t alike = 0;
    for (std::size_t j = 0; j + 1 < words.size(); ++j) alike += about(places[j + 1] - places[j], candidate, candidate);
    if (alike > best) {
      best = alike;
      step = candidate;
    }
  }
  if (best < 2 || step <= 0) return;
  int sum = 0;
  for (std::size_t j = 0; j + 1 < words.size(); ++j)
    if (about(places[j + 1] - places[j], step, step)) sum += places[j + 1] - places[j];
  const int width = sum / static_cast<int>(best);
  // the grid through the word that puts the most words on it
  int origin = places[0];
  std::size_t on = 0;
  for (const int base : places) {
    std::size_t count = 0;
    for (const int p : places) {
      const int off = ((p - base) % width + width) % width;
      count += about(off, 0, width) || about(off, width, width);
    }
    if (count > on) {
      on = count;
      origin = base;
    }
  }
  const auto on_grid = [&](int place) {
    const int off = ((place - origin) % width + width) % width;
    return about(off, 0, width) || about(off, width, width);
  };
  if (on < static_cast<std::size_t>(kColumnWords)) return;
  for (std::size_t w = 0; w < words.size(); ++w) {
    const Word& word = words[w];
    if (word.end - word.first < 2) continue;
    // paper as wide as any other inside the word, where the word's two
    // parts stand a column apart on the grid
    int widest = 0;
    for (std::size_t i = word.first + 1; i < word.end; ++i) widest = std::max(widest, symbols[i].gap);
    for (std::size_t at = word.first + 1; at < word.end && widest > 0; ++at) {
      if (!symbols[at].capital_after_small || std::max(symbols[at].gap, symbols[at].body_gap) < widest) continue;
      const int left = anchor(word.first, at);
      const int right = anchor(at, word.end);
      const bool beside = (w > 0 && about(left - places[w - 1], width, width)) ||
                          (w + 1 < words.size() && about(places[w + 1] - right, width, width));
      // A wide glyph of the narrow columns may push its word off its place
      // (a centred "Wed" in a column narrower than it): the joined word
      // then lies half a column off the grid, its neighbours a column and
      // a half from it each way it has one, its parts about a column apart,
      // each as long as every other word of the line (a row of day names).
      const int off = ((places[w] - origin) % width + width) % width;
      const auto half_again = [&](int apart) { return about(2 * apart, 3 * width, 2 * width); };
      const std::size_t length = at - word.first;
      const bool alike = word.end - at == length && std::all_of(words.begin(), words.end(), [&](const Word& other) {
                           return &other == &word || other.end - other.first == length;
                         });
      const bool straddles = alike && about(2 * off, width, 2 * width) &&
                             kStraddleSlackOf * std::abs(right - left - width) <= width &&
                             (w == 0 || half_again(places[w] - places[w - 1])) &&
                             (w + 1 == words.size() || half_again(places[w + 1] - places[w]));
      if ((on_grid(left) && on_grid(right) && about(right - left, width, width) && beside) || straddles) {
        spaced[at] = true;
        break;
      }
    }
  }
}

}  // namespace

std::vector<bool> spaces_of_columns(const std::vector<SymbolGap>& symbols) {
  std::vector<bool> spaced(symbols.size(), false);
  std::vector<Word> words;
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    if (words.empty() || symbols[i].starts_word) words.push_back(Word{i, i});
    words.back().end = i + 1;
  }
  // a monospaced font's words all start on its grid of cells
  if (words.size() < static_cast<std::size_t>(kColumnWords) || monospaced(symbols)) return spaced;
  spaces_by(symbols, words, [&](std::size_t first, std::size_t end) { return middle_of(symbols, first, end); },
            spaced);
  spaces_by(symbols, words, [&](std::size_t first, std::size_t) { return symbols[first].left; }, spaced);
  return spaced;
}

}  // namespace kiv::text_recognition
