#include "scripts/marked_words.hpp"

#include <algorithm>
#include <string>

#include "scripts/script_decision.hpp"

namespace kiv::text_recognition {

namespace {

constexpr std::uint8_t kInkLevel = 128;

bool inked(const GreyImage& picture, int x, int y) {
  return picture.pixels[static_cast<std::size_t>(y) * picture.width + x] < kInkLevel;
}

int unaccounted(const GreyImage& picture, const ReadWord& word) {
  return unexplained_marks(picture, PlacedText{word.text, word.confidence, word.left, word.right});
}

// Two words lie on the same place when they share more than half of the
// narrower one's width.
bool same_place(const ReadWord& a, const ReadWord& b) {
  const int shared = std::min(a.right, b.right) - std::max(a.left, b.left);
  return 2 * shared > std::min(a.right - a.left, b.right - b.left);
}

struct Band {
  int top = 0;
  int bottom = 0;  // exclusive
  int left = 0;
  int right = 0;  // exclusive
};

// The rows of ink between columns `from` and `to`, each band of rows with
// the columns its ink spans.
std::vector<Band> ink_bands(const GreyImage& picture, int from, int to) {
  std::vector<Band> bands;
  bool open = false;
  for (int y = 0; y < picture.height; ++y) {
    int left = to, right = from;
    for (int x = from; x < to; ++x) {
      if (!inked(picture, x, y)) continue;
      left = std::min(left, x);
      right = std::max(right, x + 1);
    }
    if (right <= left) {
      open = false;
      continue;
    }
    if (!open) bands.push_back(Band{y, y, left, right});
    Band& band = bands.back();
    band.bottom = y + 1;
    band.left = std::min(band.left, left);
    band.right = std::max(band.right, right);
    open = true;
  }
  return bands;
}

// Whether the first glyph at or after column `from` (its columns of ink
// up to the first column of paper) is a dot over an upright bar at least
// twice as tall, the bar no wider than the dot and under it: "¡", where a
// "j" reaches left under its dot with its hook.
bool dot_over_bar(const GreyImage& picture, int from, int to) {
  from = std::clamp(from, 0, picture.width);
  to = std::clamp(to, from, picture.width);
  const auto column_inked = [&](int x) {
    for (int y = 0; y < picture.height; ++y)
      if (inked(picture, x, y)) return true;
    return false;
  };
  int left = from;
  while (left < to && !column_inked(left)) ++left;
  int right = left;
  while (right < to && column_inked(right)) ++right;
  if (right <= left) return false;
  const std::vector<Band> bands = ink_bands(picture, left, right);
  if (bands.size() != 2) return false;
  const Band& dot = bands[0];
  const Band& bar = bands[1];
  const int dot_width = dot.right - dot.left;
  const int slack = std::max(1, dot_width / 3);
  return bar.bottom - bar.top >= 2 * (dot.bottom - dot.top) && bar.left >= dot.left - slack &&
         bar.right <= dot.right + slack;
}

}  // namespace

std::optional<std::vector<ReadWord>> words_with_their_marks(const GreyImage& picture,
                                                            const std::vector<ReadWord>& kept,
                                                            const std::vector<ReadWord>& other) {
  if (kept.size() != other.size()) return std::nullopt;
  std::vector<ReadWord> words = kept;
  bool changed = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!same_place(kept[i], other[i])) return std::nullopt;
    const bool accented = std::any_of(other[i].text.begin(), other[i].text.end(),
                                      [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    if (!accented || other[i].confidence < kMarkedWordSure || kept[i].text == other[i].text ||
        trades_ascii_symbols(kept[i].text, other[i].text))
      continue;
    const int left_out = unaccounted(picture, kept[i]);
    if (left_out == 0 || unaccounted(picture, other[i]) >= left_out) continue;
    words[i] = other[i];
    changed = true;
  }
  if (!changed) return std::nullopt;
  return words;
}

bool mend_inverted_exclamations(const GreyImage& picture, std::vector<ReadWord>& words) {
  bool changed = false;
  for (ReadWord& word : words) {
    if (word.text.empty() || word.text.front() != 'j' || !dot_over_bar(picture, word.left, word.right)) continue;
    std::size_t end = 1;
    while (end < word.text.size() && (word.text[end] == ';' || word.text[end] == ':')) ++end;
    word.text.replace(0, end, "\u00a1");
    changed = true;
  }
  return changed;
}

}  // namespace kiv::text_recognition
