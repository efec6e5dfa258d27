#include "lines/icon_words.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lines/line_ends.hpp"
#include "readings/tesseract_noise.hpp"

namespace kiv::text_recognition {

FilledInk::FilledInk(const GreyImage& picture)
    : width_(picture.width),
      height_(picture.height),
      sides_(static_cast<std::size_t>(std::max(0, picture.width)) * static_cast<std::size_t>(std::max(0, picture.height)), 0) {
  const auto at = [&](int x, int y) { return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + x; };
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      const int v = picture.pixels[at(x, y)];
      if (v >= kIconInkBelow) continue;
      // filled: level with the pixels before it (a stroke's edge is not)
      if (x > 0 && std::abs(v - picture.pixels[at(x - 1, y)]) >= kFlatStep) continue;
      if (y > 0 && std::abs(v - picture.pixels[at(x, y - 1)]) >= kFlatStep) continue;
      const int up = y > 0 ? sides_[at(x, y - 1)] : 0;
      const int left = x > 0 ? sides_[at(x - 1, y)] : 0;
      const int corner = x > 0 && y > 0 ? sides_[at(x - 1, y - 1)] : 0;
      sides_[at(x, y)] = 1 + std::min({up, left, corner});
    }
  }
}

int FilledInk::largest_square(int left, int right) const {
  left = std::clamp(left, 0, width_);
  right = std::clamp(right, left, width_);
  int largest = 0;
  for (int y = 0; y < height_; ++y)
    for (int x = left; x < right; ++x)
      largest = std::max(largest, std::min(sides_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + x],
                                           x - left + 1));
  return largest;
}

bool read_from_icon(const FilledInk& ink, const ReadWord& word, int height) {
  const bool letters = std::any_of(word.text.begin(), word.text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || std::isalnum(u);
  });
  const int square = ink.largest_square(word.left, word.right);
  const auto characters = static_cast<std::size_t>(characters_in(word.text));
  const bool long_word = characters >= kLongWord && kIconWidthShare * square < word.right - word.left;
  return (word.confidence < kSureIconWord || !letters) && kIconShare * square >= height && !long_word;
}

bool letters_from_one_blot(const GreyImage& picture, const ReadWord& word, int height) {
  const int characters = characters_in(word.text);
  if (word.confidence >= kSureIconWord || characters < 2 || 4 * (word.right - word.left) > 5 * height) return false;
  const int left = std::clamp(word.left, 0, picture.width);
  const int right = std::clamp(word.right, left, picture.width);
  if (right == left) return false;
  for (int x = left; x < right; ++x) {
    bool inked = false;
    for (int y = 0; y < picture.height && !inked; ++y)
      inked = picture.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) + x] < kBlotInkBelow;
    if (!inked) return false;
  }
  return true;
}

namespace {

bool inked_column(const GreyImage& picture, int x) {
  for (int y = 0; y < picture.height; ++y)
    if (picture.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) + x] < kBlotInkBelow)
      return true;
  return false;
}

// How many rows lie from the first to the last holding a pixel darker than
// kBlotInkBelow within the columns `left` to `right` (exclusive).
int ink_height(const GreyImage& picture, int left, int right) {
  int first = -1, last = -1;
  for (int y = 0; y < picture.height; ++y) {
    const std::uint8_t* row = picture.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width);
    if (std::any_of(row + left, row + right, [](std::uint8_t v) { return v < kBlotInkBelow; })) {
      if (first < 0) first = y;
      last = y;
    }
  }
  return first < 0 ? 0 : last + 1 - first;
}

}  // namespace

bool taller_than_its_words(const GreyImage& picture, const std::vector<ReadWord>& words, std::size_t index) {
  if (words.size() < 2 || index >= words.size() || words[index].confidence >= kSureIconWord) return false;
  const auto clamped = [&](int x) { return std::clamp(x, 0, picture.width); };
  const ReadWord& word = words[index];
  int left = clamped(word.left);
  const int right = clamped(word.right);
  while (left < right && !inked_column(picture, left)) ++left;
  if (left == right) return false;
  // the run of inked columns the word's first ink lies in
  int start = left, end = left + 1;
  while (start > 0 && inked_column(picture, start - 1)) --start;
  while (end < picture.width && inked_column(picture, end)) ++end;
  int tallest = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i == index) continue;
    const int l = clamped(words[i].left), r = clamped(words[i].right);
    if (l < end && start < r) return false;  // the run holds another word's ink
    if (l < r) tallest = std::max(tallest, ink_height(picture, l, r));
  }
  return tallest > 0 && ink_height(picture, start, end) >= kIconHeights * tallest;
}

namespace {

// True when `text` is one ASCII character, alone or between the brackets
// its frame is read as: a button's sign as read ("=", "0", "X", "[5]",
// "[x]"); a Han character framed as its own box (国) is none.
bool one_sign(const std::string& text) {
  std::size_t first = 0, last = text.size();
  if (last >= 3 && std::string_view("[({|").find(text.front()) != std::string_view::npos &&
      std::string_view("])}|").find(text.back()) != std::string_view::npos) {
    ++first;
    --last;
  }
  return last - first == 1 && static_cast<unsigned char>(text[first]) < 0x80;
}

}  // namespace

std::vector<bool> words_on_buttons(const GreyImage& image, const LineBox& line, int left,
                                   const std::vector<ReadWord>& words) {
  std::vector<bool> out(words.size(), false);
  // The line's box may cut the frame of the button at its end.
  const int reach = (line.bottom - line.top) / 2;
  const LineBox wider{line.left - reach, line.top, line.right + reach, line.bottom};
  // Whether the words from `first` to `last` (inclusive) lie on buttons.
  const auto on_buttons = [&](std::size_t first, std::size_t last) {
    return boxes_at(image, wider, words[first].left + left, words[last].right + left);
  };
  // a button's sign is read as one sign, however sure
  const auto unsure = [&](std::size_t i) {
    return words[i].confidence < kSureIconWord || one_sign(words[i].text);
  };
  std::size_t taken = 0;  // words from the end
  for (std::size_t n = 1; n <= words.size() && unsure(words.size() - n); ++n)
    if (on_buttons(words.size() - n, words.size() - 1)) taken = n;
  for (std::size_t i = words.size() - taken; i < words.size(); ++i) out[i] = true;
  std::size_t front = 0;  // words from the start
  for (std::size_t n = 1; n <= words.size() - taken && unsure(n - 1); ++n)
    if (on_buttons(0, n - 1)) front = n;
  for (std::size_t i = 0; i < front; ++i) out[i] = true;
  return out;
}

std::vector<bool> words_from_icons(const GreyImage& picture, const GreyImage& image, const LineBox& line, int left,
                                   const std::vector<ReadWord>& words) {
  std::vector<bool> out = words_on_buttons(image, line, left, words);
  const FilledInk filled(picture);
  const int height = std::max(1, line.bottom - line.top);
  for (std::size_t i = 0; i < words.size(); ++i)
    out[i] = out[i] || read_from_icon(filled, words[i], height) || taller_than_its_words(picture, words, i);
  // a Chinese character on a line of words is read again in its script
  if (words.size() == 1) out[0] = out[0] || letters_from_one_blot(picture, words[0], height);
  return out;
}

}  // namespace kiv::text_recognition
