#include "glyphs/bitmap_glyphs.hpp"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cstdlib>
#include <cctype>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "glyphs/bitmap_periods.hpp"
#include "glyphs/cell_readings.hpp"
#include "glyphs/column_spaces.hpp"
#include "glyphs/expanders.hpp"
#include "glyphs/glyph_ink.hpp"
#include "glyphs/glyph_marks.hpp"
#include "glyphs/grid_spaces.hpp"
#include "glyphs/ink_spaces.hpp"
#include "glyphs/name_glyphs.hpp"
#include "glyphs/unshown_glyphs.hpp"
#include "glyphs/small_letters.hpp"
#include "glyphs/unit_letters.hpp"
#include "readings/tesseract_noise.hpp"
#include "glyphs/upright_glyphs.hpp"

namespace kiv::text_recognition {

namespace {

constexpr std::uint8_t kInkLevel = 128;
// Ink a quarter of the way from paper, for a faint bar in paper alone.
constexpr std::uint8_t kFaintInkLevel = 192;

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

// The rows a glyph read at `box` is looked for in: the line's (ink above
// and below is another line's), down to the box's bottom (a semicolon's
// tail below a line's box cut at its baseline).
std::pair<int, int> glyph_rows(const LinePixels& pixels, const LineBox& box) {
  const int height = pixels.grey.height;
  const int top = std::clamp(pixels.line.top, 0, height);
  return {top, std::clamp(std::max(pixels.line.bottom, box.bottom), top, height)};
}

// Whether column `x` has ink in rows `top` to `bottom`.
bool inked_column(const GreyImage& picture, int x, int top, int bottom) {
  for (int y = top; y < bottom; ++y)
    if (picture.pixels[static_cast<std::size_t>(y) * picture.width + x] < kInkLevel) return true;
  return false;
}

// The columns of the one run of inked columns, over the glyph's rows (see
// glyph_rows), that lies mostly inside `box`. None when no run or more than
// one does (a box the engine gave one symbol over two glyphs).
struct Columns {
  int left = 0;
  int right = 0;
  bool operator==(const Columns&) const = default;
};
std::optional<Columns> glyph_columns(const LinePixels& pixels, const LineBox& box) {
  const GreyImage& picture = pixels.grey;
  const auto [top, bottom] = glyph_rows(pixels, box);
  const auto column_inked = [&](int x) { return inked_column(picture, x, top, bottom); };
  const int box_left = std::clamp(box.left, 0, picture.width);
  const int box_right = std::clamp(box.right, box_left, picture.width);
  // The box may start right of the glyph's first column (an "l"'s serif).
  int x = box_left;
  while (x > 0 && x < box_right && column_inked(x) && column_inked(x - 1)) --x;
  std::optional<Columns> run;
  while (x < box_right) {
    if (!column_inked(x)) {
      ++x;
      continue;
    }
    int end = x;
    while (end < picture.width && column_inked(end)) ++end;
    const int inside = std::min(end, box_right) - std::max(x, box_left);
    if (2 * inside > end - x) {
      if (run) return std::nullopt;
      run = Columns{x, end};
    }
    x = end;
  }
  return run;
}

// The runs of inked columns, over the glyph's rows (see glyph_rows), that
// hold ink within `box`, each whole.
std::vector<Columns> runs_touched(const LinePixels& pixels, const LineBox& box) {
  const GreyImage& picture = pixels.grey;
  const auto [top, bottom] = glyph_rows(pixels, box);
  const auto column_inked = [&](int x) { return inked_column(picture, x, top, bottom); };
  const int box_left = std::clamp(box.left, 0, picture.width);
  const int box_right = std::clamp(box.right, box_left, picture.width);
  std::vector<Columns> runs;
  for (int x = box_left; x < box_right;) {
    if (!column_inked(x)) {
      ++x;
      continue;
    }
    int start = x;
    while (start > 0 && column_inked(start - 1)) --start;
    int end = x;
    while (end < picture.width && column_inked(end)) ++end;
    runs.push_back(Columns{start, end});
    x = end;
  }
  return runs;
}

// The glyph of the symbol read at `box`: the ink over the glyph's rows of
// its columns (see glyph_columns).
std::optional<Glyph> glyph_at(const LinePixels& pixels, const LineBox& box) {
  const std::optional<Columns> columns = glyph_columns(pixels, box);
  if (!columns) return std::nullopt;
  const GreyImage& picture = pixels.grey;
  const auto [top, bottom] = glyph_rows(pixels, box);
  const auto inked = [&](int x, int y) {
    return picture.pixels[static_cast<std::size_t>(y) * picture.width + x] < kInkLevel;
  };
  const int left = columns->left;
  const int right = columns->right;
  int ink_top = bottom;
  int ink_bottom = top;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      if (!inked(x, y)) continue;
      ink_top = std::min(ink_top, y);
      ink_bottom = std::max(ink_bottom, y + 1);
    }
  }
  Glyph glyph{left, ink_top, right - left, ink_bottom - ink_top, crisp(pixels, left, ink_top, right, ink_bottom), {}};
  for (int y = ink_top; y < ink_bottom; ++y)
    for (int x = left; x < right; ++x) glyph.ink.push_back(inked(x, y));
  return glyph;
}

// Where a glyph from `top` to `bottom` lies on its line's heights: as high
// as a capital, as a small letter on the baseline, or as a dot on it. The
// engine's baseline and small letters' height tell; where it has none, a
// glyph more than three fifths of the line's box high is a capital's (a
// line's box may take in more, a cursor's row below: fewer are), and none
// is a small letter's or a dot's (a capital is as high as two thirds of a
// line with descenders).
struct OnLine {
  const LinePixels& pixels;
  int middle = 0;  // the glyph's middle column
  bool measured() const { return pixels.x_height > 0; }
  int baseline() const {
    const Baseline& b = pixels.baseline;
    return b.x2 == b.x1 ? b.y1 : b.y1 + (b.y2 - b.y1) * (middle - b.x1) / (b.x2 - b.x1);
  }
  int line_height() const { return pixels.line.bottom - pixels.line.top; }
  bool on_baseline(int bottom) const { return 4 * std::abs(bottom - baseline()) <= pixels.x_height; }
  bool capital_high(int top, int bottom) const {
    if (measured()) return 4 * (baseline() - top) >= 5 * pixels.x_height;
    return 5 * (bottom - top) > 3 * line_height();
  }
  bool small_letter_high(int top, int bottom) const {
    return measured() && 4 * (bottom - top) <= 5 * pixels.x_height && on_baseline(bottom);
  }
  bool dot_high(int top, int bottom) const {
    return measured() && 2 * (bottom - top) <= pixels.x_height && on_baseline(bottom);
  }
  // ending a quarter of a small letter's height above the baseline or more
  bool clear_of_baseline(int bottom) const { return measured() && 4 * (baseline() - bottom) >= pixels.x_height; }
};

// Whether the ink in `box` is one dot on the baseline (see OnLine), with
// no column of paper across it (a double quote's ticks, an asterisk's arms
// are high or apart).
bool low_dot(const LinePixels& pixels, const LineBox& box) {
  const GreyImage& picture = pixels.grey;
  const int left = std::clamp(box.left, 0, picture.width);
  const int right = std::clamp(box.right, left, picture.width);
  const int from = std::clamp(box.top, 0, picture.height);
  const int to = std::clamp(box.bottom, from, picture.height);
  const auto inked = [&](int x, int y) {
    return picture.pixels[static_cast<std::size_t>(y) * picture.width + x] < kInkLevel;
  };
  int top = to;
  int bottom = from;
  int ink_left = right;
  int ink_right = left;
  for (int y = from; y < to; ++y) {
    for (int x = left; x < right; ++x) {
      if (!inked(x, y)) continue;
      top = std::min(top, y);
      bottom = std::max(bottom, y + 1);
      ink_left = std::min(ink_left, x);
      ink_right = std::max(ink_right, x + 1);
    }
  }
  for (int x = ink_left; x < ink_right; ++x) {
    bool column_inked = false;
    for (int y = top; y < bottom && !column_inked; ++y) column_inked = inked(x, y);
    if (!column_inked) return false;
  }
  return bottom > top && OnLine{pixels, (ink_left + ink_right) / 2}.dot_high(top, bottom);
}

// What one symbol read as an upright glyph over several crisp glyphs side
// by side is, when each is told by its own ink ("Il" read "1"): the box
// reaches from the first glyph's left to the last one's right (within a
// pixel of the font) and every run of inked columns in it lies wholly in it.
// Empty when not.
std::string upright_glyphs_in(const LinePixels& pixels, const LineBox& box) {
  constexpr int kSlack = 2;
  const int box_left = std::clamp(box.left, 0, pixels.grey.width);
  const int box_right = std::clamp(box.right, box_left, pixels.grey.width);
  const std::vector<Columns> runs = runs_touched(pixels, box);
  for (const Columns& run : runs)
    if (run.left < box_left - kSlack || run.right > box_right + kSlack) return {};
  if (runs.size() < 2 || runs.front().left < box_left - kSlack || runs.front().left > box_left + kSlack ||
      runs.back().right < box_right - kSlack)
    return {};
  std::string out;
  for (const Columns& run : runs) {
    const std::optional<Glyph> glyph = glyph_at(pixels, LineBox{run.left, box.top, run.right, box.bottom});
    if (!glyph || !glyph->crisp || glyph->wide()) return {};
    const OnLine on_line{pixels, glyph->left + glyph->width / 2};
    if (!on_line.capital_high(glyph->top, glyph->top + glyph->height)) return {};
    const char upright = upright_glyph(*glyph);
    if (upright != '1' && upright != 'l' && upright != 'I') return {};
    out += upright;
  }
  return out;
}

struct Symbol {
  std::string read;
  std::string meant;
  bool joined = false;  // the space before it is none
  bool spaced = false;  // a space the engine left out lies before it
  std::size_t word = 0;  // which of the line's words it is in
  double confidence = 0;
  bool twice = false;  // a glyph the symbols beside it read already
};

// Where a symbol's box lies on the ink: the glyph it covers mostly (see
// glyph_columns), whether that is one crisp glyph the box covers whole, and
// the run of inked columns its ink lies wholly inside.
struct SymbolPlace {
  std::optional<Columns> glyph;
  bool whole_crisp_glyph = false;
  std::optional<Columns> inside;
};
SymbolPlace symbol_place(const LinePixels& pixels, const LineBox& box) {
  SymbolPlace place{glyph_columns(pixels, box), false, std::nullopt};
  // within a pixel of the font each side
  constexpr int kSlack = 2;
  if (const std::optional<Glyph> glyph = glyph_at(pixels, box))
    place.whole_crisp_glyph = glyph->crisp && !glyph->wide() && box.left <= glyph->left + kSlack &&
                              box.right >= glyph->left + glyph->width - kSlack;
  const GreyImage& picture = pixels.grey;
  const auto [top, bottom] = glyph_rows(pixels, box);
  const auto column_inked = [&](int x) { return inked_column(picture, x, top, bottom); };
  int left = std::clamp(box.left, 0, picture.width);
  int right = std::clamp(box.right, left, picture.width);
  while (left < right && !column_inked(left)) ++left;
  while (right > left && !column_inked(right - 1)) --right;
  if (right <= left) return place;
  for (int x = left; x < right; ++x)
    if (!column_inked(x)) return place;
  Columns run{left, right};
  while (run.left > 0 && column_inked(run.left - 1)) --run.left;
  while (run.right < picture.width && column_inked(run.right)) ++run.right;
  place.inside = run;
  return place;
}

// Whether two symbols of a word one after the other are one glyph read
// twice, and which of them stands for it: both over the same glyph and
// meant the same ("-l" read "-1l", its one an "l" by its serif), or one
// over the whole of a crisp glyph and the other's box inside it ("l" read
// "1l", the one's box on the "l"'s serif; not two capitals of the 12x24
// font, which touch).
enum class Twice { no, keep_first, keep_second };
Twice read_twice(const SymbolPlace& first, const std::string& first_meant, const SymbolPlace& second,
                 const std::string& second_meant) {
  if (first.glyph && first.glyph == second.glyph && first_meant == second_meant) return Twice::keep_first;
  if (first.whole_crisp_glyph && !second.glyph && second.inside == first.glyph) return Twice::keep_first;
  if (second.whole_crisp_glyph && !first.glyph && first.inside == second.glyph) return Twice::keep_second;
  return Twice::no;
}

// Whether a symbol's box, no crisp glyph of its own read whole, holds ink
// only of glyphs the symbols beside it in its word read whole: one glyph
// read as two symbols or more ("w" read "uw", the 8x13bold font's "(("
// read "¢€¢(", the "o" and "j" of "project" read "o,j"). `before` and
// `after` are the places of those symbols, none where they are not of its
// word.
bool read_by_neighbours(const LinePixels& pixels, const LineBox& box, const SymbolPlace& place,
                        const std::optional<SymbolPlace>& before, const std::optional<SymbolPlace>& after) {
  if (place.whole_crisp_glyph) return false;
  const auto read_whole = [](const std::optional<SymbolPlace>& side, const Columns& run) {
    return side && side->whole_crisp_glyph && side->glyph == run;
  };
  const std::vector<Columns> runs = runs_touched(pixels, box);
  return !runs.empty() && std::all_of(runs.begin(), runs.end(), [&](const Columns& run) {
    return read_whole(before, run) || read_whole(after, run);
  });
}

// Whether a symbol was read as one of the upright glyphs the engine reads
// twice over one glyph (an "l" read "1l"); round letters side by side in a
// proportional font ("ee") share inked columns and are two glyphs.
bool upright_read(const std::string& read) {
  return read.size() == 1 && std::string_view("1lI|").find(read[0]) != std::string_view::npos;
}

// `texts`, taken in order as one text, made of `symbols`' readings in order
// with spaces between some: each reading made what it meant, the spaces
// before a joined one left out, one put before a spaced one. False, and nothing changed, when they are
// not made so.
bool replaced(const std::vector<std::string*>& texts, const std::vector<Symbol>& symbols) {
  std::vector<std::string> out;
  std::size_t next = 0;
  for (const std::string* text : texts) {
    std::string mended;
    std::size_t i = 0;
    while (i < text->size()) {
      if (std::isspace(static_cast<unsigned char>((*text)[i]))) {
        if (next >= symbols.size() || !symbols[next].joined) mended += (*text)[i];
        ++i;
        continue;
      }
      if (next >= symbols.size() || text->compare(i, symbols[next].read.size(), symbols[next].read) != 0) return false;
      if (symbols[next].spaced && !mended.empty() && mended.back() != ' ') mended += ' ';
      mended += symbols[next].meant;
      i += symbols[next++].read.size();
    }
    out.push_back(std::move(mended));
  }
  if (next != symbols.size()) return false;
  for (std::size_t t = 0; t < texts.size(); ++t) *texts[t] = std::move(out[t]);
  return true;
}

// Each word of `words` whose first symbol is joined (see replaced) made
// one with the word before it.
void join_words(std::vector<ReadWord>& words, const std::vector<Symbol>& symbols) {
  std::vector<bool> joined(words.size(), false);
  for (std::size_t i = 0; i < symbols.size(); ++i)
    if (symbols[i].word < words.size() && (i == 0 || symbols[i - 1].word != symbols[i].word))
      joined[symbols[i].word] = symbols[i].joined;
  std::vector<ReadWord> out;
  for (std::size_t w = 0; w < words.size(); ++w) {
    ReadWord& word = words[w];
    if (!out.empty() && joined[w]) {
      ReadWord& before = out.back();
      before.text += word.text;
      before.confidence = std::min(before.confidence, word.confidence);
      before.from_dictionary = false;
      before.right = std::max(before.right, word.right);
    } else {
      out.push_back(std::move(word));
    }
  }
  words = std::move(out);
}

// Each word of `words` holding a spaced symbol (see replaced) made two,
// each over its symbols (`boxes`).
void split_words(std::vector<ReadWord>& words, const std::vector<Symbol>& symbols, const std::vector<LineBox>& boxes) {
  std::vector<ReadWord> out;
  for (std::size_t w = 0; w < words.size(); ++w) {
    const std::size_t space = words[w].text.find(' ');
    if (space == std::string::npos) {
      out.push_back(std::move(words[w]));
      continue;
    }
    std::size_t part = out.size();
    std::size_t pieces = 0;
    for (std::size_t i = 0; i < symbols.size(); ++i) {
      if (symbols[i].word != w || symbols[i].twice) continue;
      if (pieces == 0 || symbols[i].spaced) {
        part = out.size();
        out.push_back(ReadWord{"", words[w].confidence, false, boxes[i].left, boxes[i].right});
        ++pieces;
      }
      out[part].right = std::max(out[part].right, boxes[i].right);
    }
    // the parts' texts, as the word's split at its spaces
    std::size_t from = 0;
    for (std::size_t k = out.size() - pieces; k < out.size(); ++k) {
      const std::size_t to = words[w].text.find(' ', from);
      out[k].text = words[w].text.substr(from, to == std::string::npos ? std::string::npos : to - from);
      from = to == std::string::npos ? words[w].text.size() : to + 1;
    }
  }
  words = std::move(out);
}

// A word one of whose glyphs the engine read twice doubted the symbols it
// read over ink already read (see read_by_neighbours): it is as sure as the
// least sure of the symbols it keeps, where that is surer. The line, whose
// confidence is that of its words together, follows.
void trust_words_read_twice(LineReading& reading, const std::vector<Symbol>& symbols) {
  std::vector<double> least(reading.words.size(), 1.0);
  std::vector<bool> read_twice(reading.words.size(), false);
  for (const Symbol& symbol : symbols) {
    if (symbol.word >= reading.words.size()) return;
    if (symbol.twice) {
      read_twice[symbol.word] = true;
    } else if (!symbol.meant.empty()) {
      least[symbol.word] = std::min(least[symbol.word], symbol.confidence);
    }
  }
  bool changed = false;
  double sum = 0;
  for (std::size_t w = 0; w < reading.words.size(); ++w) {
    ReadWord& word = reading.words[w];
    if (read_twice[w] && least[w] > word.confidence) {
      word.confidence = least[w];
      changed = true;
    }
    sum += word.confidence;
  }
  if (changed) reading.confidence = sum / static_cast<double>(reading.words.size());
}

// The symbols `first` to `end` of a word read over more symbols than the
// runs of inked columns their boxes touch read some glyphs twice: as many
// as there are too many, each symbol over glyphs the symbols beside it read
// whole (see read_by_neighbours) is left out. The engine's boxes drift in a
// proportional font ("Continue" in bold helvetica, the box of its "t" over
// its "n"), where no symbol is too many. False when none is left out.
bool drop_glyphs_read_again(const LinePixels& pixels, const std::vector<LineBox>& boxes,
                            const std::vector<std::optional<SymbolPlace>>& places, std::vector<Symbol>& symbols,
                            std::size_t first, std::size_t end) {
  std::vector<Columns> glyphs;
  std::size_t read = 0;
  for (std::size_t i = first; i < end; ++i) {
    if (!places[i]) return false;
    if (symbols[i].twice) continue;
    ++read;
    for (const Columns& run : runs_touched(pixels, boxes[i]))
      if (std::find(glyphs.begin(), glyphs.end(), run) == glyphs.end()) glyphs.push_back(run);
  }
  if (read <= glyphs.size()) return false;
  std::size_t extra = read - glyphs.size();
  const auto beside = [&](std::size_t j) -> std::optional<SymbolPlace> {
    if (j < first || j >= end || symbols[j].twice) return std::nullopt;
    return places[j];
  };
  bool dropped = false;
  for (std::size_t i = first + 1; i < end && extra > 0; ++i) {
    if (symbols[i].twice || !read_by_neighbours(pixels, boxes[i], *places[i], beside(i - 1), beside(i + 1))) continue;
    symbols[i].meant.clear();
    symbols[i].twice = true;
    --extra;
    dropped = true;
  }
  return dropped;
}

// The parenthesis a crisp glyph as high as a capital is, read as another
// curve or bracket (the 8x13bold font's read "{", "¢" or "€" for "(", "}",
// ">" or "»" for ")"); 0 when it is none or was not read so.
char parenthesis(const Glyph& glyph, const OnLine& on_line, std::string_view read) {
  constexpr std::string_view kReadForOpening[] = {"C", "{", "<", "¢", "€"};
  constexpr std::string_view kReadForClosing[] = {"}", ">", "»"};
  const auto among = [&](const auto& reads) {
    return std::find(std::begin(reads), std::end(reads), read) != std::end(reads);
  };
  if (!glyph.crisp || !on_line.capital_high(glyph.top, glyph.top + glyph.height)) return 0;
  if (among(kReadForOpening) && opening_parenthesis(glyph)) return '(';
  if (among(kReadForClosing) && closing_parenthesis(glyph)) return ')';
  return 0;
}

// Whether `text` is one character (UTF-8).
bool one_character(const std::string& text) {
  if (text.empty()) return false;
  std::size_t i = 0;
  next_character(text, i);
  return i == text.size();
}

// The line's one row read cell by cell; none where there is none or the
// line's box took in several.
const CellRow* one_row(const LinePixels& pixels) {
  return pixels.cells && pixels.cells->size() == 1 ? &pixels.cells->front() : nullptr;
}

// The character the cells tell the symbol read `read` at `box` is: the
// glyph of the one cell its box lies on (a cell and a half at most); 0 when
// they tell none.
char told_by_cell(const LinePixels& pixels, const LineBox& box, const std::string& read) {
  if (!one_row(pixels)) return 0;
  const CellRow& row = *one_row(pixels);
  const int left = (box.left + pixels.left) / 2;
  const int right = (box.right + pixels.left + 1) / 2;
  if (2 * (right - left) > 3 * row.width) return 0;
  const CellRow::Cell* cell = row.at((left + right) / 2);
  if (!cell || cell->characters.empty()) return 0;
  if (read.size() == 1 && cell->characters.find(read[0]) != std::string::npos) return read[0];
  return cell->characters.size() == 1 ? cell->characters[0] : 0;
}

// The cell of the glyph a symbol's box lies on (a cell and a half at most),
// -1 where it lies on none.
long cell_of(const LinePixels& pixels, const LineBox& box) {
  const CellRow& row = *one_row(pixels);
  const int left = (box.left + pixels.left) / 2;
  const int right = (box.right + pixels.left + 1) / 2;
  const int middle = (left + right) / 2;
  if (2 * (right - left) > 3 * row.width || middle < row.left) return -1;
  const long cell = (middle - row.left) / row.width;
  return cell < static_cast<long>(row.cells.size()) && row.cells[static_cast<std::size_t>(cell)].inked ? cell : -1;
}

// Spaces the cells of the line's row show (see line_cells): a symbol starting
// a word in the cell after the one before is joined to it, and one inside a
// word with empty cells between it and the one before is spaced. False when
// none is.
bool spaces_of_cells(const LinePixels& pixels, const std::vector<LineBox>& boxes, std::vector<Symbol>& symbols) {
  if (!one_row(pixels)) return false;
  bool changed = false;
  long previous = -1;
  std::size_t before = 0;
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    if (symbols[i].twice) continue;
    const long cell = cell_of(pixels, boxes[i]);
    if (cell >= 0 && previous >= 0 && cell > previous) {
      const bool starts_word = symbols[i].word != symbols[before].word;
      bool empty_between = cell > previous + 1;
      for (long c = previous + 1; c < cell; ++c)
        empty_between = empty_between && !one_row(pixels)->cells[static_cast<std::size_t>(c)].inked;
      if (starts_word && cell == previous + 1 && !symbols[i].joined) {
        symbols[i].joined = true;
        changed = true;
      } else if (!starts_word && empty_between) {
        symbols[i].spaced = true;
        changed = true;
      }
    }
    previous = cell;
    before = i;
  }
  return changed;
}

// The glyph of the symbol read at `box` where the box lies over it alone:
// the one run of inked columns the box touches, within two pixels of the
// box each side. None where the engine's box drifts over the glyphs beside,
// as it does in a proportional font.
std::optional<Glyph> glyph_boxed(const LinePixels& pixels, const LineBox& box) {
  const std::vector<Columns> runs = runs_touched(pixels, box);
  if (runs.size() != 1 || runs[0].left < box.left - 2 || runs[0].right > box.right + 2) return std::nullopt;
  return glyph_at(pixels, box);
}

// Whether a glyph's rows down to `rows` hold ink in its left and right
// thirds: a round capital's arc or a "U"'s arms, where a stem or a dot
// rising above the small letters beside it ("io" taken as one glyph) stands
// on one side.
bool top_across(const Glyph& glyph, int rows) {
  const int third = std::max(1, glyph.width / 3);
  bool left = false;
  bool right = false;
  for (int y = 0; y < std::min(rows, glyph.height); ++y)
    for (int x = 0; x < glyph.width; ++x)
      if (glyph.at(x, y)) {
        left = left || x < third;
        right = right || x >= glyph.width - third;
      }
  return left && right;
}

// Small letters drawn as capitals ("Q1" read "q1", "O2" read "o2"): a "c",
// "o", "q", "s", "u", "v", "w", "x" or "z" whose glyph (see glyph_boxed; no
// other symbol's box over it, in one piece, half as wide as high or more)
// starts as high as a digit other than zero or a capital unlike its small
// letter of its word (within a kCapitalTopOf-th of that glyph's height, a
// pixel at least) and ends on its baseline (within a sixth of its height,
// two pixels at least; a "Q"'s tail below it), where no small letter of
// its word without an ascender starts as high (within a pixel) and its ink
// above the small letters' top (else its top fifth) spans it (see
// top_across). A small letter's top lies a quarter of a capital's height
// lower. False when none is.
constexpr int kCapitalTopOf = 8;
bool capitals_read_small(const LinePixels& pixels, const std::vector<LineBox>& boxes, std::vector<Symbol>& symbols) {
  const auto one_of = [&](std::size_t k, std::string_view set) {
    const std::string& meant = symbols[k].meant;
    return !symbols[k].twice && meant.size() == 1 && set.find(meant[0]) != std::string_view::npos;
  };
  std::vector<std::optional<Glyph>> glyphs(symbols.size());
  for (std::size_t k = 0; k < symbols.size() && k < boxes.size(); ++k)
    if (one_of(k, "123456789ABDEFGHIJKLMNPRTYacemnoqrsuvwxz")) glyphs[k] = glyph_boxed(pixels, boxes[k]);
  // a glyph another symbol's box reaches into is glyphs that touch ("io")
  for (std::size_t k = 0; k < glyphs.size(); ++k)
    for (std::size_t j = 0; j < symbols.size() && j < boxes.size() && glyphs[k]; ++j)
      if (j != k && !symbols[j].twice &&
          std::min(boxes[j].right, glyphs[k]->left + glyphs[k]->width) - std::max(boxes[j].left, glyphs[k]->left) > 2)
        glyphs[k].reset();
  bool changed = false;
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    if (!glyphs[i] || !one_of(i, "coqsuvwxz")) continue;
    const Glyph& small = *glyphs[i];
    // such a capital is half as wide as high or more, and in one piece
    // (an "i" under a drifting box has its dot apart)
    if (2 * small.width < small.height || ink_pieces(small).size() != 1) continue;
    const auto in_word = [&](std::size_t k) { return k != i && glyphs[k] && symbols[k].word == symbols[i].word; };
    bool low = false;  // as high as the small letters
    bool capital = false;
    int small_top = small.top + std::max(1, small.height / 5);  // the small letters' top, else a fifth down
    for (std::size_t k = 0; k < glyphs.size(); ++k) {
      if (!in_word(k)) continue;
      const Glyph& other = *glyphs[k];
      if (one_of(k, "acemnorsuvwxz")) {
        low = low || std::abs(other.top - small.top) <= 1;
        small_top = std::max(small_top, other.top);
        continue;
      }
      const int below = (small.top + small.height) - (other.top + other.height);
      const int slack = std::max(2, other.height / 6);
      capital = capital || (std::abs(other.top - small.top) <= std::max(1, other.height / kCapitalTopOf) &&
                            below >= -slack && (below <= slack || symbols[i].meant == "q"));
    }
    if (low || !capital || !top_across(small, small_top - small.top)) continue;
    symbols[i].meant = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(symbols[i].meant[0]))));
    changed = true;
  }
  return changed;
}

// A unit's small "s" read "5" after a number (see small_s_after_number)
// made an "s"; false when there is none.
bool units_after_numbers(const std::vector<LineBox>& boxes, std::vector<Symbol>& symbols) {
  bool changed = false;
  for (std::size_t i = 1; i < symbols.size(); ++i) {
    Symbol& s = symbols[i];
    const Symbol& before = symbols[i - 1];
    // a word of its own, as read or as the paper shows (see spaces_of_gaps)
    const bool alone = (s.word != before.word || s.spaced) &&
                       (i + 1 == symbols.size() || symbols[i + 1].word != s.word || symbols[i + 1].spaced);
    if (!alone || s.read != "5" || s.meant != "5" || before.meant.size() != 1 ||
        !std::isdigit(static_cast<unsigned char>(before.meant[0])) || !small_s_after_number(boxes[i], boxes[i - 1]))
      continue;
    s.meant = "s";
    changed = true;
  }
  return changed;
}

// Whether `symbol` may start a unit after `before`, the last glyph of a
// number: a letter or a percent sign after a digit.
bool unit_after_digit(const std::string& before, const std::string& symbol) {
  return before.size() == 1 && std::isdigit(static_cast<unsigned char>(before[0])) && symbol.size() == 1 &&
         (std::isalpha(static_cast<unsigned char>(symbol[0])) || symbol[0] == '%');
}

// Whether `symbol` is a capital after `before`, a small letter.
bool capital_after_small(const std::string& before, const std::string& symbol) {
  return before.size() == 1 && std::islower(static_cast<unsigned char>(before[0])) && symbol.size() == 1 &&
         std::isupper(static_cast<unsigned char>(symbol[0]));
}

// Spaces the paper between glyphs of a word shows (see spaces_in_words);
// false when it shows none.
bool spaces_of_gaps(const LinePixels& pixels, const std::vector<LineBox>& boxes, std::vector<Symbol>& symbols) {
  const auto [top, bottom] = glyph_rows(pixels, LineBox{0, pixels.line.top, 0, pixels.line.bottom});
  std::vector<SymbolGap> gaps;
  std::vector<std::size_t> of;
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    if (symbols[i].twice) continue;
    const int middle = (boxes[i].left + boxes[i].right) / 2;
    SymbolGap gap{middle, 0, of.empty() || symbols[i].word != symbols[of.back()].word};
    gap.unit_after_digit = !of.empty() && unit_after_digit(symbols[of.back()].meant, symbols[i].meant);
    gap.capital_after_small = !of.empty() && capital_after_small(symbols[of.back()].meant, symbols[i].meant);
    gap.left = boxes[i].left;
    if (!of.empty()) {
      // the widest run of paper between the two middles
      int run = 0;
      for (int x = std::max(0, gaps.back().middle); x < std::min(middle, pixels.grey.width); ++x) {
        run = inked_column(pixels.grey, x, top, bottom) ? 0 : run + 1;
        gap.gap = std::max(gap.gap, run);
      }
      if (gap.capital_after_small && pixels.x_height > 0) {
        const Baseline& b = pixels.baseline;
        const int base = b.x2 == b.x1 ? b.y1 : b.y1 + (b.y2 - b.y1) * (middle - b.x1) / (b.x2 - b.x1);
        const int band_top = std::max(top, base - pixels.x_height);
        const int band_bottom = std::min(bottom, base);
        run = 0;
        for (int x = std::max(0, gaps.back().middle); x < std::min(middle, pixels.grey.width) && band_top < band_bottom;
             ++x) {
          run = inked_column(pixels.grey, x, band_top, band_bottom) ? 0 : run + 1;
          gap.body_gap = std::max(gap.body_gap, run);
        }
      }
    }
    gaps.push_back(gap);
    of.push_back(i);
  }
  std::vector<bool> spaced = spaces_in_words(gaps, pixels.x_height);
  // and where evenly set columns show them (see spaces_of_columns)
  for (std::size_t k = 0; k < gaps.size(); ++k) {
    const Symbol& symbol = symbols[of[k]];
    gaps[k].starts_word = (gaps[k].starts_word && !symbol.joined) || symbol.spaced || spaced[k];
  }
  const std::vector<bool> columns = spaces_of_columns(gaps);
  for (std::size_t k = 0; k < gaps.size(); ++k) spaced[k] = spaced[k] || columns[k];
  bool changed = false;
  for (std::size_t k = 0; k < of.size(); ++k) {
    if (!spaced[k] || symbols[of[k]].spaced) continue;
    symbols[of[k]].spaced = true;
    changed = true;
  }
  return changed;
}

// Underscores the engine read as spaces ("load config" for "load_config"
// in a monospaced font, its bar drawn faint across two rows): between two
// words, a bar below the baseline over most of the paper between their
// glyphs' ink above it, no thicker than half a small letter, and under the
// glyphs beside for less than half their width (an underline runs on
// under the words). False when there is none.
bool underscores_of_spaces(const LinePixels& pixels, const std::vector<LineBox>& boxes, std::vector<Symbol>& symbols) {
  if (pixels.x_height <= 0) return false;
  const GreyImage& picture = pixels.grey;
  const auto [top, line_bottom] = glyph_rows(pixels, LineBox{0, pixels.line.top, 0, pixels.line.bottom});
  const int bottom = std::min(picture.height, line_bottom + pixels.x_height / 2);
  const auto inked = [&](int x, int y) {
    return picture.pixels[static_cast<std::size_t>(y) * picture.width + x] < kInkLevel;
  };
  // a bar one pixel of the screen thick, drawn across two rows, is half as
  // dark as the glyphs: the engine leaves it out
  const auto faintly_inked = [&](int x, int y) {
    return picture.pixels[static_cast<std::size_t>(y) * picture.width + x] < kFaintInkLevel;
  };
  // how many columns from `from` to `to` hold ink in rows `first` to `end`
  const auto columns_inked = [&](int from, int to, int first, int end) {
    int count = 0;
    for (int x = std::max(0, from); x < std::min(to, picture.width); ++x) {
      for (int y = first; y < end; ++y) {
        if (!faintly_inked(x, y)) continue;
        ++count;
        break;
      }
    }
    return count;
  };
  bool changed = false;
  std::optional<std::size_t> before;
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    if (symbols[i].twice) continue;
    const std::optional<std::size_t> previous = std::exchange(before, i);
    if (!previous || symbols[i].word == symbols[*previous].word || symbols[i].joined) continue;
    const LineBox& left = boxes[*previous];
    const LineBox& right = boxes[i];
    // the paper between the glyphs' ink above the baseline: a symbol's box
    // may take in the bar
    const int baseline = OnLine{pixels, (left.right + right.left) / 2}.baseline();
    const int upper = baseline - pixels.x_height / 4;
    const auto upper_ink = [&](int x) {
      for (int y = top; y < upper; ++y)
        if (inked(x, y)) return true;
      return false;
    };
    int gap_left = std::clamp(left.right, 0, picture.width);
    while (gap_left > std::max(0, left.left) && !upper_ink(gap_left - 1)) --gap_left;
    int gap_right = std::clamp(right.left, gap_left, picture.width);
    while (gap_right < std::min(picture.width, right.right) && !upper_ink(gap_right)) ++gap_right;
    if (gap_right - gap_left < 3) continue;
    // the bar: one run of columns with ink below the baseline (the glyphs
    // beside end on it), over two thirds of the paper
    int ink_top = bottom;
    int ink_bottom = top;
    int run_start = -1;
    int run_end = -1;
    bool one_run = true;
    for (int x = gap_left; x < gap_right; ++x) {
      int first = -1;
      int last = -1;
      for (int y = baseline + 1; y < bottom; ++y) {
        if (!faintly_inked(x, y)) continue;
        if (first < 0) first = y;
        last = y;
      }
      if (first < 0) continue;
      if (run_end >= 0 && x != run_end) one_run = false;
      if (run_start < 0) run_start = x;
      run_end = x + 1;
      ink_top = std::min(ink_top, first);
      ink_bottom = std::max(ink_bottom, last + 1);
    }
    if (!one_run || run_start < 0 || 3 * (run_end - run_start) < 2 * (gap_right - gap_left) ||
        2 * (ink_bottom - ink_top) > pixels.x_height)
      continue;
    // the glyphs beside, without the gap their boxes took in
    const auto under_half = [&](int from_x, int to_x) {
      return 2 * columns_inked(from_x, to_x, ink_top, ink_bottom) < to_x - from_x;
    };
    if (!under_half(left.left, std::min(left.right, gap_left)) || !under_half(std::max(right.left, gap_right), right.right))
      continue;
    symbols[i].joined = true;
    symbols[i].meant = "_" + symbols[i].meant;
    changed = true;
  }
  return changed;
}

// How many columns the ink around the symbol `i` spans between its
// neighbours' boxes, from its first inked column to its last (two glyphs
// the engine read as one symbol span two cells).
int ink_between_neighbours(const LinePixels& pixels, const std::vector<LineBox>& boxes, std::size_t i) {
  const GreyImage& picture = pixels.grey;
  const int from = std::clamp(i > 0 ? boxes[i - 1].right : 0, 0, picture.width);
  const int to = std::clamp(i + 1 < boxes.size() ? boxes[i + 1].left : picture.width, from, picture.width);
  const auto [top, bottom] = glyph_rows(pixels, boxes[i]);
  int first = to, last = from - 1;
  for (int x = from; x < to; ++x) {
    if (!inked_column(picture, x, top, bottom)) continue;
    first = std::min(first, x);
    last = x;
  }
  return last >= first ? last - first + 1 : 0;
}

// A closing square bracket: reaching below the baseline (a "J" stands on
// it), at least three times as high as wide (a "J" is wider), its top and
// foot rows bars across half its width or more that reach its right side,
// where its stem stands.
bool closing_bracket(const Glyph& glyph, const OnLine& on_line) {
  if (!on_line.measured() || glyph.top + glyph.height <= on_line.baseline() || 3 * glyph.width > glyph.height)
    return false;
  const auto bar = [&](int y) {
    const auto [left, right] = row_run(glyph, y);
    return right > left && 2 * (right - left) >= glyph.width && right + 1 >= glyph.width;
  };
  return bar(0) && bar(glyph.height - 1);
}

// Whether a symbol of the word `symbols[i]` is in, next to it, is a digit
// (other than a one drawn as `flat` says: "ll" read "11"): a small font's
// one draws its flag flat, and among digits stays a one.
bool beside_a_digit(const std::vector<Symbol>& symbols, const std::vector<bool>& flat, std::size_t i) {
  const auto digit = [&](std::size_t k) {
    return k < symbols.size() && symbols[k].word == symbols[i].word && symbols[k].meant.size() == 1 &&
           std::isdigit(static_cast<unsigned char>(symbols[k].meant[0])) && !flat[k];
  };
  return (i > 0 && digit(i - 1)) || digit(i + 1);
}

// Look-alikes a monospaced font's line (smoothed or crisp) tells apart by
// their ink, the glyphs standing evenly apart: an "o" or "e" open on its
// right is a "c" ("wc" read "we"), a one or a bar with a flat serif on top
// and a tail on the right an "l" ("ls" read "1s"), so is a one with a flat
// serif over a foot both ways and no digit beside it ("ls -l" read
// "1s -1"), and an oval with a dot in
// its counter read as a letter or a sign a zero ("0x4f" read "Ox4f", "0"
// read "©"; an "@" read so is one), a "J" reaching below the baseline with
// bars across its top and foot a closing bracket ("[]int" read "[Jint"),
// and one ampersand whose ink between its neighbours spans a cell and a
// half two ("&&" read "&"). A
// proportional font's smoothed "e" may lose its bar and its one draw a flat
// serif, so only evenly standing glyphs are told so. False when none is.
bool look_alikes_of_a_monospaced_font(const LinePixels& pixels, const std::vector<LineBox>& boxes,
                                      std::vector<Symbol>& symbols) {
  std::vector<SymbolGap> steps;
  for (std::size_t i = 0; i < symbols.size(); ++i)
    if (!symbols[i].twice)
      steps.push_back(SymbolGap{(boxes[i].left + boxes[i].right) / 2, 0,
                                steps.empty() || symbols[i].word != symbols[i - 1].word});
  const int pitch = monospaced_pitch(steps);
  if (pitch <= 0) return false;
  const auto among = [](const std::string& read, std::initializer_list<std::string_view> reads) {
    return std::find(reads.begin(), reads.end(), read) != reads.end();
  };
  // the ones and capital "I"s drawn as an "l" with a flat serif over a foot,
  // on a line whose words keep to the grid
  std::vector<bool> flat(symbols.size(), false);
  const bool on_grid = words_on_the_grid(steps, pitch);
  for (std::size_t i = 0; i < symbols.size() && on_grid; ++i) {
    const Symbol& symbol = symbols[i];
    if (symbol.twice || symbol.meant != symbol.read || !among(symbol.read, {"1", "I"})) continue;
    const std::optional<Glyph> glyph = glyph_at(pixels, boxes[i]);
    flat[i] = glyph && OnLine{pixels, glyph->left + glyph->width / 2}.capital_high(glyph->top, glyph->top + glyph->height) &&
              flat_topped_l(*glyph);
  }
  bool changed = false;
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    Symbol& symbol = symbols[i];
    if (symbol.twice || symbol.meant != symbol.read) continue;
    const auto ampersand = [&](std::size_t k) { return k < symbols.size() && symbols[k].read == "&"; };
    if (symbol.read == "&" && !(i > 0 && ampersand(i - 1)) && !ampersand(i + 1) &&
        2 * ink_between_neighbours(pixels, boxes, i) >= 3 * pitch) {
      symbol.meant = "&&";
      changed = true;
      continue;
    }
    const std::optional<Glyph> glyph = glyph_at(pixels, boxes[i]);
    if (!glyph) continue;
    const OnLine on_line{pixels, glyph->left + glyph->width / 2};
    const int bottom = glyph->top + glyph->height;
    char meant = 0;
    if (among(symbol.read, {"o", "e"}) && on_line.small_letter_high(glyph->top, bottom) && open_on_the_right(*glyph))
      meant = 'c';
    else if (symbol.read == "J" && on_line.capital_high(glyph->top, bottom) && closing_bracket(*glyph, on_line))
      meant = ']';
    else if (among(symbol.read, {"1", "I", "|"}) && on_line.capital_high(glyph->top, bottom) && serif_topped_l(*glyph))
      meant = 'l';
    else if (flat[i] && !beside_a_digit(symbols, flat, i))
      meant = 'l';
    else if (among(symbol.read, {"O", "o", "Q", "D", "\u00a9", "\u00ae"}) &&
             on_line.capital_high(glyph->top, bottom) && dotted_zero(*glyph))
      meant = '0';
    if (meant == 0) continue;
    symbol.meant = std::string(1, meant);
    changed = true;
  }
  return changed;
}

// The line read from its cells where the font tells every glyph of it (see
// read_from_cells); false when it does not.
bool read_whole_from_cells(tesseract::TessBaseAPI& api, const LinePixels& pixels, LineReading& reading) {
  if (!pixels.cells || pixels.cells->empty()) return false;
  std::vector<ToldCells> rows;
  for (const CellRow& row : *pixels.cells) {
    std::optional<ToldCells> cells = told_cells(row);
    if (!cells) return false;
    rows.push_back(std::move(*cells));
  }
  std::vector<ReadSymbol> symbols;
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (it) {
    const auto level = tesseract::RIL_SYMBOL;
    do {
      std::unique_ptr<char[]> raw(it->GetUTF8Text(level));
      LineBox box;
      if (!raw || raw[0] == 0 || !it->BoundingBox(level, &box.left, &box.top, &box.right, &box.bottom)) continue;
      symbols.push_back(ReadSymbol{raw.get(), box.left, box.right, it->Confidence(level) / 100.0});
    } while (it->Next(level));
  }
  const LineBox line{pixels.line.left + pixels.left, pixels.line.top + pixels.top, pixels.line.right + pixels.left,
                     pixels.line.bottom + pixels.top};
  // each row its own reading; rows taken together (a terminal's tightly set
  // rows) come back as pieces, a row a piece (or its own pieces)
  LineReading whole = reading;
  whole.pieces.clear();
  whole.words.clear();
  whole.text.clear();
  double confidence = 0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const CellRow& cells = (*pixels.cells)[r];
    const LineBox box{std::max(line.left, 2 * rows[r].left), 2 * cells.top,
                      std::max(line.right, 2 * (rows[r].left + rows[r].width * static_cast<int>(rows[r].cells.size()))),
                      2 * (cells.top + cells.height)};
    LineReading row = reading;
    row.pieces.clear();
    read_from_cells(rows[r], pixels.left, rows.size() == 1 ? line : box, symbols, row);
    if (rows.size() == 1) {
      whole = std::move(row);
      break;
    }
    if (row.pieces.empty()) row.pieces.push_back(LinePiece{box, row.text, row.confidence});
    for (LinePiece& piece : row.pieces) whole.pieces.push_back(std::move(piece));
    whole.words.insert(whole.words.end(), row.words.begin(), row.words.end());
    whole.text += (whole.text.empty() ? "" : " ") + row.text;
    confidence += row.confidence;
  }
  if (rows.size() > 1) whole.confidence = confidence / static_cast<double>(rows.size());
  const CellRow& first = pixels.cells->front();
  const CellRow& last = pixels.cells->back();
  const ToldCells& told = rows.front();
  reading = std::move(whole);
  reading.told = true;
  reading.told_cell_width = first.width;
  reading.told_cell_height = first.height;
  reading.told_box = LineBox{2 * told.left, 2 * first.top,
                             2 * (told.left + told.width * static_cast<int>(told.cells.size())),
                             2 * (last.top + last.height)};
  // told_cells keeps no empty cell at either end
  const int last_left = told.left + told.width * (static_cast<int>(told.cells.size()) - 1);
  reading.told_ink_left = 2 * (told.left + told.cells.front().ink_left);
  reading.told_ink_right = 2 * (last_left + told.cells.back().ink_right);
  return true;
}

}  // namespace

bool crisp_line(const GreyImage& picture, int left, int top) {
  const auto inked = [&](int x, int y) {
    return picture.pixels[static_cast<std::size_t>(y) * picture.width + x] < kInkLevel;
  };
  long long ink = 0;
  long long astray = 0;  // pixels inked otherwise than their block's first
  for (int y = 0; y < picture.height; ++y) {
    const int block_y = even_below(top + y) - top;
    for (int x = 0; x < picture.width; ++x) {
      ink += inked(x, y);
      const int block_x = even_below(left + x) - left;
      if (block_x >= 0 && block_y >= 0) astray += inked(x, y) != inked(block_x, block_y);
    }
  }
  return ink > 0 && astray * kCrispSlackDivisor <= ink;
}

char look_alike(const LinePixels& pixels, const LineBox& box, std::string_view read) {
  if (read.size() == 1) return look_alike(pixels, box, read[0]);
  // beyond ASCII, only parentheses are told
  const std::optional<Glyph> glyph = glyph_at(pixels, box);
  if (!glyph || glyph->wide()) return 0;
  return parenthesis(*glyph, OnLine{pixels, glyph->left + glyph->width / 2}, read);
}

char look_alike(const LinePixels& pixels, const LineBox& box, char read) {
  if (read == ',') {
    const bool crisp_box = crisp(pixels, box.left, box.top, box.right, box.bottom);
    return crisp_box && low_dot(pixels, box) && diamond_period(pixels.grey, box) ? '.' : 0;
  }
  const std::optional<Glyph> glyph = glyph_at(pixels, box);
  if (!glyph) return 0;
  if (read != '=' && glyph->crisp && stacked_bars(*glyph)) return '=';
  if (glyph->wide()) return 0;
  if (glyph->crisp && read != ':' && read != '.' && stacked_dots(pixels.grey, *glyph)) return ':';
  if (glyph->crisp && read != ';' && read != ',' && dot_over_comma(pixels.grey, *glyph)) return ';';
  // The upright glyphs the engine takes for one another are told by their
  // serifs, flag and foot (a one read "4" by its flag, an "I" read "T" by
  // its foot, an "i" has its dot apart).
  const OnLine on_line{pixels, glyph->left + glyph->width / 2};
  const int glyph_bottom = glyph->top + glyph->height;
  if (const char told = parenthesis(*glyph, on_line, std::string_view(&read, 1)); told != 0) return told;
  // an asterisk read "#" stands above the baseline; one read "x" or "+" is
  // no higher than a small letter (an "H" has a bar across too)
  if (glyph->crisp && ((read == '#' && on_line.clear_of_baseline(glyph_bottom)) ||
                       ((read == 'x' || read == '+') && !on_line.capital_high(glyph->top, glyph_bottom))) &&
      asterisk(*glyph))
    return '*';
  // a dollar reaches as high as a capital at least
  if (glyph->crisp && read == 'S' && on_line.capital_high(glyph->top, glyph_bottom) && dollar(*glyph)) return '$';
  if (!glyph->crisp && read == 'S' && smoothed_dollar(*glyph)) return '$';
  if (std::string_view("1lI|[]4TiC").find(read) != std::string_view::npos) {
    const char upright = upright_glyph(*glyph);
    // a bracket reaches over the line's whole height, below the baseline too
    const bool bracket = upright == '[' || upright == ']';
    // an "i" or "l" over ink drawn as a one (flag and foot, no dot apart)
    // as high as a capital of the line's box: the engine's heights of a
    // short line ("Q1") may be a capital's
    const bool drawn_one = (read == 'i' || read == 'l') && upright == '1' && 5 * glyph->height > 3 * on_line.line_height();
    if (bracket ? 5 * glyph->height <= 3 * on_line.line_height()
                : !on_line.capital_high(glyph->top, glyph_bottom) && !drawn_one)
      return 0;
    // a "4", a "T" and an "i" are told from what is not an upright bar, a
    // "C" from a bracket ("[  5.120]" read "C 5.120]")
    const bool told = upright != 0 && upright != read && (read != '4' || upright == '1') &&
                      (read != 'T' || upright == 'I') && (read != 'C' || upright == '[');
    return told ? upright : 0;
  }
  if (!glyph->crisp) return 0;
  if (read == 'f') return slash(*glyph) ? '/' : 0;
  // "m", "w" and "c" are small letters
  if (!on_line.small_letter_high(glyph->top, glyph_bottom)) return 0;
  switch (read) {
    case 'n':
      return em(*glyph) ? 'm' : 0;
    case 'u':
      return double_u(*glyph) ? 'w' : 0;
    case 'o':
    case 'e':
      return open_on_the_right(*glyph) ? 'c' : 0;
    default:
      return 0;
  }
}

namespace {

// Digits in names the engine read as letters (see digits_in_names); false
// when there are none.
bool name_digits(const LinePixels& pixels, const std::vector<LineBox>& boxes, std::vector<Symbol>& symbols) {
  std::vector<NameGlyph> glyphs;
  std::vector<SymbolGap> steps;
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    const Symbol& symbol = symbols[i];
    NameGlyph glyph{symbol.twice ? std::string() : symbol.meant, symbol.word, std::nullopt, std::nullopt};
    if (!symbol.twice && symbol.meant.size() == 1) {
      const auto [top, bottom] = glyph_rows(pixels, boxes[i]);
      glyph.glyph = joined_ink(pixels.grey, boxes[i], top, bottom);
      if (upright_read(symbol.meant)) glyph.faint = joined_ink(pixels.grey, boxes[i], top, bottom, kFlagInkBelow);
    }
    glyphs.push_back(std::move(glyph));
    if (!symbol.twice)
      steps.push_back(SymbolGap{(boxes[i].left + boxes[i].right) / 2, 0,
                                steps.empty() || symbol.word != symbols[i - 1].word});
  }
  const int pitch = monospaced_pitch(steps);
  const std::vector<char> digits = digits_in_names(glyphs, pitch > 0 && words_on_the_grid(steps, pitch));
  bool changed = false;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (digits[i] == 0) continue;
    symbols[i].meant = std::string(1, digits[i]);
    changed = true;
  }
  return changed;
}

// A line's first word drawn as a tree view's expander (see
// expander_triangle), one glyph under its symbols' boxes, left out before
// the words after it; false when it is none.
bool expander_left_out(const LinePixels& pixels, const std::vector<LineBox>& boxes, std::vector<Symbol>& symbols) {
  std::size_t end = 0;
  while (end < symbols.size() && symbols[end].word == symbols[0].word) ++end;
  if (end == 0 || end == symbols.size() || end > boxes.size()) return false;
  LineBox box = boxes[0];
  for (std::size_t i = 1; i < end; ++i)
    box = LineBox{std::min(box.left, boxes[i].left), std::min(box.top, boxes[i].top),
                  std::max(box.right, boxes[i].right), std::max(box.bottom, boxes[i].bottom)};
  // a dim mark's edges are faint
  const auto [top, bottom] = glyph_rows(pixels, box);
  const std::optional<Glyph> glyph = joined_ink(pixels.grey, box, top, bottom, kFlagInkBelow);
  if (!glyph || !expander_triangle(*glyph)) return false;
  for (std::size_t i = 0; i < end; ++i) {
    symbols[i].meant.clear();
    symbols[i].twice = true;
  }
  return true;
}

}  // namespace

// The height of the small letters of the row `it` is on, and its
// baseline; 0 when the engine has none.
int x_height_of_row(const tesseract::ResultIterator& it, Baseline& baseline) {
  if (!it.Baseline(tesseract::RIL_TEXTLINE, &baseline.x1, &baseline.y1, &baseline.x2, &baseline.y2)) return 0;
  float row_height = 0;
  float descenders = 0;  // below the baseline: negative
  float ascenders = 0;
  it.RowAttributes(&row_height, &descenders, &ascenders);
  return std::max(0, static_cast<int>(row_height - ascenders + descenders + 0.5f));
}

void mend_look_alikes(tesseract::TessBaseAPI& api, const LinePixels& pixels, LineReading& reading) {
  if (read_whole_from_cells(api, pixels, reading)) return;
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (!it) return;
  // the line's heights as the engine measured them, from its first symbol
  LinePixels measured = pixels;
  bool heights_taken = false;
  std::vector<Symbol> symbols;
  bool changed = false;
  // where each symbol lies, when it is one character
  std::vector<std::optional<SymbolPlace>> places;
  std::vector<LineBox> boxes;
  std::vector<SymbolSpan> spans;
  bool all_boxed = true;
  std::size_t word = 0;
  const auto level = tesseract::RIL_SYMBOL;
  do {
    std::unique_ptr<char[]> raw(it->GetUTF8Text(level));
    if (!raw || raw[0] == 0) continue;
    Symbol symbol{raw.get(), raw.get()};
    if (!heights_taken && !it->Empty(tesseract::RIL_TEXTLINE)) {
      heights_taken = true;
      measured.x_height = x_height_of_row(*it, measured.baseline);
    }
    const bool starts_word = it->IsAtBeginningOf(tesseract::RIL_WORD);
    if (starts_word && !symbols.empty()) ++word;
    symbol.word = word;
    symbol.confidence = it->Confidence(level) / 100.0;
    LineBox box;
    std::optional<SymbolPlace> place;
    const bool boxed = it->BoundingBox(level, &box.left, &box.top, &box.right, &box.bottom);
    spans.push_back(SymbolSpan{box.left, box.right, starts_word});
    all_boxed = all_boxed && boxed;
    if (boxed && (symbol.read.size() == 1 || one_character(symbol.read))) {
      const char told = told_by_cell(pixels, box, symbol.read);
      const char meant = told != 0 ? (told == symbol.read[0] && symbol.read.size() == 1 ? 0 : told)
                                   : look_alike(measured, box, symbol.read);
      if (meant != 0) {
        symbol.meant = std::string(1, meant);
        changed = true;
      } else if (told == 0 && upright_read(symbol.read)) {
        if (std::string glyphs = upright_glyphs_in(measured, box); !glyphs.empty()) {
          symbol.meant = std::move(glyphs);
          changed = true;
        }
      }
      // a capital the ink does not show is left out
      if (capital_over_low_ink(pixels.grey, box, symbol.read)) {
        symbol.meant.clear();
        symbol.twice = true;
        changed = true;
      }
      place = symbol_place(pixels, box);
      if (!places.empty() && places.back() && !starts_word && upright_read(symbols.back().read) &&
          upright_read(symbol.read)) {
        switch (read_twice(*places.back(), symbols.back().meant, *place, symbol.meant)) {
          case Twice::no:
            break;
          case Twice::keep_first:
            symbol.meant.clear();
            symbol.twice = true;
            changed = true;
            break;
          case Twice::keep_second:
            symbols.back().meant.clear();
            symbols.back().twice = true;
            changed = true;
            break;
        }
      }
    }
    places.push_back(place);
    boxes.push_back(box);
    symbols.push_back(std::move(symbol));
  } while (it->Next(level));
  const bool left_out_first = expander_left_out(pixels, boxes, symbols);
  changed = left_out_first || changed;
  for (std::size_t first = 0; first < symbols.size();) {
    std::size_t end = first + 1;
    while (end < symbols.size() && symbols[end].word == symbols[first].word) ++end;
    changed = drop_glyphs_read_again(pixels, boxes, places, symbols, first, end) || changed;
    first = end;
  }
  if (all_boxed) {
    // the grid of the glyphs read once
    std::vector<SymbolSpan> once;
    std::vector<std::size_t> of;
    for (std::size_t i = 0; i < symbols.size(); ++i) {
      if (symbols[i].twice) continue;
      once.push_back(spans[i]);
      of.push_back(i);
    }
    const std::vector<bool> joined = spaces_without_cells(once);
    for (std::size_t k = 0; k < once.size(); ++k) {
      symbols[of[k]].joined = joined[k];
      changed = changed || joined[k];
    }
    changed = spaces_of_cells(pixels, boxes, symbols) || changed;
    changed = spaces_of_gaps(measured, boxes, symbols) || changed;
    changed = underscores_of_spaces(measured, boxes, symbols) || changed;
    changed = look_alikes_of_a_monospaced_font(measured, boxes, symbols) || changed;
  }
  {
    // a zero the ink draws as small as a letter is an "o"
    std::vector<std::string> reads;
    for (const Symbol& symbol : symbols) reads.push_back(symbol.twice ? std::string() : symbol.meant);
    for (const std::size_t zero : small_zeros(pixels.grey, reads, boxes)) {
      symbols[zero].meant = "o";
      changed = true;
    }
  }
  changed = name_digits(pixels, boxes, symbols) || changed;
  changed = units_after_numbers(boxes, symbols) || changed;
  changed = capitals_read_small(pixels, boxes, symbols) || changed;
  if (!changed) return;
  // The line's text, its words and its pieces each hold the symbols in turn;
  // one that does not (an engine's text of its own) keeps its reading.
  replaced({&reading.text}, symbols);
  std::vector<std::string*> words;
  for (ReadWord& w : reading.words) words.push_back(&w.text);
  if (replaced(words, symbols)) {
    trust_words_read_twice(reading, symbols);
    join_words(reading.words, symbols);
    split_words(reading.words, symbols, boxes);
  }
  std::vector<std::string*> pieces;
  for (LinePiece& piece : reading.pieces) pieces.push_back(&piece.text);
  if (!pieces.empty()) replaced(pieces, symbols);
  // a line's first word left out leaves no space before the next
  if (left_out_first) {
    const auto trim = [](std::string& text) { text.erase(0, text.find_first_not_of(' ')); };
    trim(reading.text);
    for (std::string* piece : pieces) trim(*piece);
    std::erase_if(reading.words, [](const ReadWord& w) { return w.text.find_first_not_of(' ') == std::string::npos; });
    for (ReadWord& w : reading.words) trim(w.text);
  }
}

}  // namespace kiv::text_recognition
