#include "bitmap_glyphs.hpp"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bitmap_periods.hpp"

namespace kiv::platform::linux_x11 {

namespace {

constexpr std::uint8_t kInkLevel = 128;

// A glyph's ink, cut tight.
struct Glyph {
  int left = 0;  // in the picture
  int top = 0;
  int width = 0;
  int height = 0;
  std::vector<bool> ink;
  bool at(int x, int y) const { return ink[static_cast<std::size_t>(y) * width + x]; }
};

int even_below(int v) { return v - (((v % 2) + 2) % 2); }

// Whether the ink of the picture's pixels from (left, top) to (right,
// bottom) comes in blocks of two by two, set at even pixels of the read
// image: what a crisp glyph enlarged twice draws (each enlarged pixel mostly
// the one it enlarges), and no smoothed outline does.
bool crisp(const LinePixels& picture, int left, int top, int right, int bottom) {
  const GreyImage& grey = picture.grey;
  const auto inked = [&](int x, int y) {
    return grey.pixels[static_cast<std::size_t>(y) * grey.width + x] < kInkLevel;
  };
  for (int y = std::max(0, top - 1); y < std::min(grey.height, bottom + 1); ++y) {
    const int block_y = even_below(picture.top + y) - picture.top;
    for (int x = std::max(0, left - 1); x < std::min(grey.width, right + 1); ++x) {
      const int block_x = even_below(picture.left + x) - picture.left;
      if (block_x < 0 || block_y < 0) continue;
      if (inked(x, y) != inked(block_x, block_y)) return false;
    }
  }
  return true;
}

std::optional<Glyph> glyph_at(const LinePixels& pixels, const LineBox& box) {
  const GreyImage& picture = pixels.grey;
  if (box.right <= box.left) return std::nullopt;
  const int top = std::clamp(pixels.line.top, 0, picture.height);
  const int bottom = std::clamp(pixels.line.bottom, top, picture.height);
  const auto inked = [&](int x, int y) {
    return picture.pixels[static_cast<std::size_t>(y) * picture.width + x] < kInkLevel;
  };
  const auto column_inked = [&](int x) {
    for (int y = top; y < bottom; ++y)
      if (inked(x, y)) return true;
    return false;
  };
  int left = std::clamp(box.left, 0, picture.width);
  const int box_right = std::clamp(box.right, left, picture.width);
  while (left < box_right && !column_inked(left)) ++left;
  if (left >= box_right) return std::nullopt;
  int right = left;
  while (right < picture.width && column_inked(right)) ++right;
  // The box may start right of the glyph's first column (an "l"'s serif).
  while (left > 0 && column_inked(left - 1)) --left;
  int ink_top = bottom;
  int ink_bottom = top;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      if (!inked(x, y)) continue;
      ink_top = std::min(ink_top, y);
      ink_bottom = std::max(ink_bottom, y + 1);
    }
  }
  Glyph glyph{left, ink_top, right - left, ink_bottom - ink_top, {}};
  // Glyphs that touch come as one run, no glyph of its own.
  if (2 * glyph.width > 3 * glyph.height || !crisp(pixels, left, ink_top, right, ink_bottom)) return std::nullopt;
  for (int y = ink_top; y < ink_bottom; ++y)
    for (int x = left; x < right; ++x) glyph.ink.push_back(inked(x, y));
  return glyph;
}

// The boxes of the glyph's pieces of ink (touching at edges or corners), in
// the picture.
std::vector<LineBox> ink_pieces(const Glyph& glyph) {
  std::vector<int> seen(glyph.ink.size(), 0);
  std::vector<LineBox> pieces;
  for (int y0 = 0; y0 < glyph.height; ++y0) {
    for (int x0 = 0; x0 < glyph.width; ++x0) {
      const std::size_t start = static_cast<std::size_t>(y0) * glyph.width + x0;
      if (!glyph.ink[start] || seen[start]) continue;
      LineBox box{x0, y0, x0 + 1, y0 + 1};
      std::vector<std::pair<int, int>> open{{x0, y0}};
      seen[start] = 1;
      while (!open.empty()) {
        const auto [x, y] = open.back();
        open.pop_back();
        box = LineBox{std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                      std::max(box.bottom, y + 1)};
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx;
            const int ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= glyph.width || ny >= glyph.height) continue;
            const std::size_t at = static_cast<std::size_t>(ny) * glyph.width + nx;
            if (!glyph.ink[at] || seen[at]) continue;
            seen[at] = 1;
            open.emplace_back(nx, ny);
          }
        }
      }
      pieces.push_back(LineBox{box.left + glyph.left, box.top + glyph.top, box.right + glyph.left,
                               box.bottom + glyph.top});
    }
  }
  return pieces;
}

bool about_as_large(int a, int b) { return 3 * std::abs(a - b) <= std::max(a, b); }

// A colon: two dots alike, one above the other with paper between.
bool stacked_dots(const GreyImage& picture, const Glyph& glyph) {
  std::vector<LineBox> dots = ink_pieces(glyph);
  if (dots.size() != 2) return false;
  std::sort(dots.begin(), dots.end(), [](const LineBox& a, const LineBox& b) { return a.top < b.top; });
  const LineBox& upper = dots[0];
  const LineBox& lower = dots[1];
  const int upper_width = upper.right - upper.left;
  const int lower_width = lower.right - lower.left;
  const int shared = std::min(upper.right, lower.right) - std::max(upper.left, lower.left);
  return lower.top > upper.bottom && 2 * shared >= std::min(upper_width, lower_width) &&
         about_as_large(upper_width, lower_width) &&
         about_as_large(upper.bottom - upper.top, lower.bottom - lower.top) && diamond_period(picture, upper) &&
         diamond_period(picture, lower);
}

// The runs of ink across a row of the glyph.
int runs_in_row(const Glyph& glyph, int y) {
  int runs = 0;
  for (int x = 0; x < glyph.width; ++x) runs += glyph.at(x, y) && (x == 0 || !glyph.at(x - 1, y));
  return runs;
}

bool three_stems(const Glyph& glyph) {
  for (int y = 0; y < glyph.height; ++y)
    if (runs_in_row(glyph, y) >= 3) return true;
  return false;
}

// The longest stem down the middle fifth of the glyph from its top third
// (`from_top`) or up from its bottom third: an "m" whose arches join it in
// a small font, a "w" whose middle meets its sides above its feet. An "n"
// has only its arch there, a "u" its bowl.
int middle_stem(const Glyph& glyph, bool from_top) {
  const int from = 2 * glyph.width / 5;
  const int to = std::max(from + 1, (3 * glyph.width + 4) / 5);
  const auto at = [&](int x, int y) { return glyph.at(x, from_top ? y : glyph.height - 1 - y); };
  int longest = 0;
  for (int x = from; x < to; ++x) {
    int y = 0;
    while (y <= glyph.height / 3 && !at(x, y)) ++y;
    if (y > glyph.height / 3) continue;
    int end = y;
    while (end < glyph.height && at(x, end)) ++end;
    longest = std::max(longest, end - y);
  }
  return longest;
}

// A bowl open on its right: the rows of the glyph's middle third have no ink
// in its right half ("c"; an "o" closes there).
bool open_on_the_right(const Glyph& glyph) {
  const int from = glyph.height / 3;
  const int to = std::max(from + 1, 2 * glyph.height / 3);
  if (glyph.height < 3 || glyph.width < 3) return false;
  for (int y = from; y < to; ++y)
    for (int x = (glyph.width + 1) / 2; x < glyph.width; ++x)
      if (glyph.at(x, y)) return false;
  return true;
}

// The leftmost and rightmost ink of each row of an upright glyph, with the
// stem (the narrowest row of its middle third); none when the glyph is
// lower than kMinOneHeight or a row has no ink.
struct Row {
  int left, right;
};
struct UprightRows {
  std::vector<Row> rows;
  Row stem;
};
std::optional<UprightRows> upright_rows(const Glyph& glyph) {
  if (glyph.height < kMinOneHeight) return std::nullopt;
  UprightRows out{{}, Row{0, glyph.width}};
  for (int y = 0; y < glyph.height; ++y) {
    Row row{glyph.width, 0};
    for (int x = 0; x < glyph.width; ++x) {
      if (!glyph.at(x, y)) continue;
      row.left = std::min(row.left, x);
      row.right = std::max(row.right, x + 1);
    }
    if (row.right <= row.left) return std::nullopt;
    out.rows.push_back(row);
  }
  for (int i = glyph.height / 3; i < 2 * glyph.height / 3; ++i)
    if (out.rows[i].right - out.rows[i].left < out.stem.right - out.stem.left) out.stem = out.rows[i];
  return out;
}

// An upright bar whose top row reaches left of it as a flat serif, its
// leftmost ink of the top quarter (an "l"); a one's flag reaches further left
// below its top.
bool serif_topped_bar(const Glyph& glyph) {
  const std::optional<UprightRows> upright = upright_rows(glyph);
  if (!upright) return false;
  const std::vector<Row>& rows = upright->rows;
  const Row& stem = upright->stem;
  const int quarter = std::max(1, glyph.height / 4);
  for (int i = 1; i <= quarter; ++i)
    if (rows[i].left < rows[0].left) return false;
  return rows[0].left < stem.left && rows[0].right <= stem.right && rows[quarter].left >= stem.left;
}

// A one whose flag leaves its stem below its top: the top row no wider than
// the stem and no further left, rows of the top third reaching left of the
// stem further and further down (a slanting flag), the foot wider than the
// stem on both sides. An "l" has a flat serif on its top row or the row
// below it, or none.
bool flagged_one(const Glyph& glyph) {
  const std::optional<UprightRows> upright = upright_rows(glyph);
  if (!upright) return false;
  const std::vector<Row>& rows = upright->rows;
  const Row& stem = upright->stem;
  int flag = stem.left;
  int steps = 0;
  for (int i = 1; i <= glyph.height / 3; ++i) {
    if (rows[i].left >= stem.left) continue;
    if (rows[i].left > flag) return false;
    steps += rows[i].left < flag;
    flag = rows[i].left;
  }
  const Row& foot = rows.back();
  return rows[0].left >= stem.left && rows[0].right <= stem.right && steps >= 2 && foot.left < stem.left &&
         foot.right > stem.right;
}

// Each row of the glyph's ink one run, each run wholly left of the one
// above or level with it, the lowest wholly left of the highest: a slash
// (an "f" has its bar and its hook beside its stem).
bool slash(const Glyph& glyph) {
  if (glyph.height < kMinOneHeight) return false;
  int last_left = glyph.width;
  int last_right = glyph.width;
  int first_left = 0;
  for (int y = 0; y < glyph.height; ++y) {
    if (runs_in_row(glyph, y) != 1) return false;
    int left = 0;
    while (!glyph.at(left, y)) ++left;
    int right = left;
    while (right < glyph.width && glyph.at(right, y)) ++right;
    if (left > last_left || right > last_right) return false;
    if (y == 0) first_left = left;
    last_left = left;
    last_right = right;
  }
  return last_right <= first_left;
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

struct Symbol {
  std::string read;
  std::string meant;
};

// `texts`, taken in order as one text, made of `symbols`' readings in order
// with spaces between some: each reading made what it meant. False, and
// nothing changed, when they are not made so.
bool replaced(const std::vector<std::string*>& texts, const std::vector<Symbol>& symbols) {
  std::vector<std::string> out;
  std::size_t next = 0;
  for (const std::string* text : texts) {
    std::string mended;
    std::size_t i = 0;
    while (i < text->size()) {
      if (std::isspace(static_cast<unsigned char>((*text)[i]))) {
        mended += (*text)[i++];
        continue;
      }
      if (next >= symbols.size() || text->compare(i, symbols[next].read.size(), symbols[next].read) != 0) return false;
      mended += symbols[next].meant;
      i += symbols[next++].read.size();
    }
    out.push_back(std::move(mended));
  }
  if (next != symbols.size()) return false;
  for (std::size_t t = 0; t < texts.size(); ++t) *texts[t] = std::move(out[t]);
  return true;
}

}  // namespace

char look_alike(const LinePixels& pixels, const LineBox& box, char read) {
  const GreyImage& picture = pixels.grey;
  const std::optional<Glyph> glyph = glyph_at(pixels, box);
  if (!glyph) return 0;
  if (read != ':' && read != '.' && stacked_dots(picture, *glyph)) return ':';
  switch (read) {
    case 'n':
      return three_stems(*glyph) || 5 * middle_stem(*glyph, true) >= 2 * glyph->height ? 'm' : 0;
    case 'u':
      return three_stems(*glyph) || 3 * middle_stem(*glyph, false) >= glyph->height ? 'w' : 0;
    case 'o':
    case 'e':
      return open_on_the_right(*glyph) ? 'c' : 0;
    case '1':
      return serif_topped_bar(*glyph) ? 'l' : 0;
    case 'l':
      return flagged_one(*glyph) ? '1' : 0;
    case 'f':
      return slash(*glyph) ? '/' : 0;
    default:
      return 0;
  }
}

char look_alike_in_word(const LinePixels& pixels, const LineBox& box, char read, const std::string& word) {
  if (read == ',' && diamond_period(pixels.grey, box)) return '.';
  const char meant = look_alike(pixels, box, read);
  // A smooth font's one; a crisp glyph's "l" was told by look_alike, and a
  // terminal's "l" has a flag and a foot too.
  if (read == 'l' && meant == 0 && word_of_capitals_and_digits(word) && footed_one(pixels.grey, box) &&
      !crisp(pixels, box.left, box.top, box.right, box.bottom))
    return '1';
  return meant;
}

void mend_look_alikes(tesseract::TessBaseAPI& api, const LinePixels& pixels, LineReading& reading) {
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (!it) return;
  std::vector<Symbol> symbols;
  bool changed = false;
  const auto level = tesseract::RIL_SYMBOL;
  do {
    std::unique_ptr<char[]> raw(it->GetUTF8Text(level));
    if (!raw || raw[0] == 0) continue;
    Symbol symbol{raw.get(), raw.get()};
    LineBox box;
    if (symbol.read.size() == 1 && it->BoundingBox(level, &box.left, &box.top, &box.right, &box.bottom)) {
      std::string word;  // only an "l" needs it
      if (symbol.read[0] == 'l') {
        std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
        if (text) word = text.get();
      }
      const char meant = look_alike_in_word(pixels, box, symbol.read[0], word);
      if (meant != 0) {
        symbol.meant = std::string(1, meant);
        changed = true;
      }
    }
    symbols.push_back(std::move(symbol));
  } while (it->Next(level));
  if (!changed) return;
  // The line's text, its words and its pieces each hold the symbols in turn;
  // one that does not (an engine's text of its own) keeps its reading.
  replaced({&reading.text}, symbols);
  std::vector<std::string*> words;
  for (ReadWord& word : reading.words) words.push_back(&word.text);
  replaced(words, symbols);
  std::vector<std::string*> pieces;
  for (LinePiece& piece : reading.pieces) pieces.push_back(&piece.text);
  if (!pieces.empty()) replaced(pieces, symbols);
}

}  // namespace kiv::platform::linux_x11
