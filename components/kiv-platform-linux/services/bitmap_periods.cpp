#include "bitmap_periods.hpp"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kiv::platform::linux_x11 {

namespace {

// The `read` characters of `texts`, taken in order as one text, that
// `mended` marks made `meant`; none when they hold another number of them.
void mend(const std::vector<std::string*>& texts, const std::vector<bool>& mended, char read, char meant) {
  std::size_t count = 0;
  for (const std::string* text : texts) count += static_cast<std::size_t>(std::count(text->begin(), text->end(), read));
  if (count != mended.size()) return;
  std::size_t at = 0;
  for (std::string* text : texts) {
    for (char& c : *text) {
      if (c == read && mended[at++]) c = meant;
    }
  }
}

// The `read` characters of the last reading on `api`, its text, words and
// pieces, made `meant` where `is_meant` says so of the symbol's box and
// word.
void mend_symbols(tesseract::TessBaseAPI& api, LineReading& reading, char read, char meant,
                  const std::function<bool(const LineBox&, const std::string&)>& is_meant) {
  if (reading.text.find(read) == std::string::npos) return;
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (!it) return;
  std::vector<bool> mended;
  const auto level = tesseract::RIL_SYMBOL;
  const char wanted[2] = {read, 0};
  do {
    std::unique_ptr<char[]> raw(it->GetUTF8Text(level));
    if (!raw || std::strcmp(raw.get(), wanted) != 0) continue;
    std::unique_ptr<char[]> word(it->GetUTF8Text(tesseract::RIL_WORD));
    LineBox box;
    mended.push_back(it->BoundingBox(level, &box.left, &box.top, &box.right, &box.bottom) &&
                     is_meant(box, word ? word.get() : ""));
  } while (it->Next(level));
  if (std::none_of(mended.begin(), mended.end(), [](bool m) { return m; })) return;
  mend({&reading.text}, mended, read, meant);
  std::vector<std::string*> words;
  for (ReadWord& word : reading.words) words.push_back(&word.text);
  mend(words, mended, read, meant);
  std::vector<std::string*> pieces;
  for (LinePiece& piece : reading.pieces) pieces.push_back(&piece.text);
  mend(pieces, mended, read, meant);
}

// A word where an "l" may be a one: no small letter but "l", and a capital
// or a digit ("Ql" for a table's "Q1").
bool word_of_capitals_and_digits(const std::string& word) {
  bool capital_or_digit = false;
  for (char c : word) {
    if (c >= 'a' && c <= 'z' && c != 'l') return false;
    capital_or_digit = capital_or_digit || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  }
  return capital_or_digit;
}

}  // namespace

bool diamond_period(const GreyImage& picture, const LineBox& box) {
  const int left = std::clamp(box.left, 0, picture.width);
  const int right = std::clamp(box.right, left, picture.width);
  const int top = std::clamp(box.top, 0, picture.height);
  const int bottom = std::clamp(box.bottom, top, picture.height);
  const auto inked = [&](int x, int y) { return picture.pixels[static_cast<std::size_t>(y) * picture.width + x] < 128; };
  LineBox ink{right, bottom, left, top};
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      if (!inked(x, y)) continue;
      ink = LineBox{std::min(ink.left, x), std::min(ink.top, y), std::max(ink.right, x + 1), std::max(ink.bottom, y + 1)};
    }
  }
  const int width = ink.right - ink.left;
  const int height = ink.bottom - ink.top;
  if (width < kMinPeriodSide || height < kMinPeriodSide || height > width) return false;
  // Twice the mean column of the ink of the rows from `from` to `to`.
  const auto middle = [&](int from, int to) {
    long long sum = 0;
    long long count = 0;
    for (int y = from; y < to; ++y) {
      for (int x = ink.left; x < ink.right; ++x) {
        if (!inked(x, y)) continue;
        sum += 2 * x;
        ++count;
      }
    }
    return count ? sum / static_cast<double>(count) : -1.0;
  };
  const int third = std::max(1, height / 3);
  const double upper = middle(ink.top, ink.top + third);
  const double lower = middle(ink.bottom - third, ink.bottom);
  return upper >= 0 && lower >= 0 &&
         std::abs(upper - lower) * kPeriodEvenDivisor <= 2.0 * width;
}

void mend_diamond_periods(tesseract::TessBaseAPI& api, const GreyImage& picture, LineReading& reading) {
  mend_symbols(api, reading, ',', '.', [&](const LineBox& box, const std::string&) { return diamond_period(picture, box); });
}

bool footed_one(const GreyImage& picture, const LineBox& box) {
  const int left = std::clamp(box.left, 0, picture.width);
  const int right = std::clamp(box.right, left, picture.width);
  const int top = std::clamp(box.top, 0, picture.height);
  const int bottom = std::clamp(box.bottom, top, picture.height);
  // each row's leftmost and rightmost ink, rows with ink only
  struct Row {
    int left, right;
  };
  std::vector<Row> rows;
  for (int y = top; y < bottom; ++y) {
    Row row{right, left};
    for (int x = left; x < right; ++x) {
      if (picture.pixels[static_cast<std::size_t>(y) * picture.width + x] >= 128) continue;
      row.left = std::min(row.left, x);
      row.right = std::max(row.right, x + 1);
    }
    if (row.right > row.left) rows.push_back(row);
  }
  const int height = static_cast<int>(rows.size());
  if (height < kMinOneHeight) return false;
  // the stem: the narrowest of the middle third's rows
  Row stem{left, right};
  for (int i = height / 3; i < 2 * height / 3; ++i)
    if (rows[i].right - rows[i].left < stem.right - stem.left) stem = rows[i];
  const int width = stem.right - stem.left;
  const Row& foot = rows.back();
  int flag = stem.left;
  for (int i = 0; i < height / 4; ++i) flag = std::min(flag, rows[i].left);
  return foot.right - foot.left >= 2 * width + 1 && foot.left < stem.left && foot.right > stem.right &&
         flag <= stem.left - std::max(1, width / 2);
}

void mend_footed_ones(tesseract::TessBaseAPI& api, const GreyImage& picture, LineReading& reading) {
  mend_symbols(api, reading, 'l', '1', [&](const LineBox& box, const std::string& word) {
    return word_of_capitals_and_digits(word) && footed_one(picture, box);
  });
}

}  // namespace kiv::platform::linux_x11
