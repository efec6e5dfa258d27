#include "bitmap_periods.hpp"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace kiv::platform::linux_x11 {

namespace {

// The commas of `texts`, taken in order as one text, that `periods` marks
// made periods; none when they hold another number of commas.
void mend(const std::vector<std::string*>& texts, const std::vector<bool>& periods) {
  std::size_t commas = 0;
  for (const std::string* text : texts) commas += static_cast<std::size_t>(std::count(text->begin(), text->end(), ','));
  if (commas != periods.size()) return;
  std::size_t comma = 0;
  for (std::string* text : texts) {
    for (char& c : *text) {
      if (c == ',' && periods[comma++]) c = '.';
    }
  }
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
  if (reading.text.find(',') == std::string::npos) return;
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (!it) return;
  std::vector<bool> periods;
  const auto level = tesseract::RIL_SYMBOL;
  do {
    std::unique_ptr<char[]> raw(it->GetUTF8Text(level));
    if (!raw || std::strcmp(raw.get(), ",") != 0) continue;
    LineBox box;
    periods.push_back(it->BoundingBox(level, &box.left, &box.top, &box.right, &box.bottom) &&
                      diamond_period(picture, box));
  } while (it->Next(level));
  if (std::none_of(periods.begin(), periods.end(), [](bool p) { return p; })) return;
  mend({&reading.text}, periods);
  std::vector<std::string*> words;
  for (ReadWord& word : reading.words) words.push_back(&word.text);
  mend(words, periods);
  std::vector<std::string*> pieces;
  for (LinePiece& piece : reading.pieces) pieces.push_back(&piece.text);
  mend(pieces, periods);
}

}  // namespace kiv::platform::linux_x11
