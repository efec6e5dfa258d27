#include "scripts/script_decision.hpp"

#include "readings/tesseract_noise.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <numeric>

namespace kiv::text_recognition {

namespace {

constexpr std::uint8_t kInkLevel = 128;

bool inked(const GreyImage& picture, int x, int y) {
  return picture.pixels[static_cast<std::size_t>(y) * picture.width + x] < kInkLevel;
}

bool letter_or_digit(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}

int letters_of(std::string_view text) {
  int letters = 0;
  for (std::size_t i = 0; i < text.size();) letters += letter_or_digit(next_character(text, i));
  return letters;
}

int centre(int left, int right) { return (left + right) / 2; }

// The height of the tallest run of columns: a Chinese character's, or a
// Latin letter's with an ascender or a descender (not both: the line's
// whole height, from ascenders to descenders, is more than any glyph's).
int line_height(const std::vector<InkColumns>& ink) {
  int tallest = 0;
  for (const InkColumns& c : ink) tallest = std::max(tallest, c.bottom - c.top);
  return tallest;
}

// Runs of ink columns whose middle lies in the word.
int runs_under(const PlacedText& word, const std::vector<InkColumns>& ink) {
  return static_cast<int>(std::count_if(ink.begin(), ink.end(), [&](const InkColumns& c) {
    const int middle = centre(c.left, c.right);
    return middle >= word.left && middle < word.right;
  }));
}

// More letters than the word's ink has runs of columns: letters of a Latin
// reading stand apart, kerned pairs aside, so such a reading is of ink of
// another script ("FAP" over two Chinese characters).
bool too_many_letters(const PlacedText& word, const std::vector<InkColumns>& ink) {
  const int runs = runs_under(word, ink);
  return letters_of(word.text) > runs + runs / 4;
}

// Every cell of the word's ink (see han_cells) as wide and high as a
// Chinese character: Latin capitals are narrower and lower than Chinese
// characters on their line, so such a reading is of another script's ink
// ("FF" over 下午).
bool han_sized_ink(const PlacedText& word, const std::vector<InkColumns>& ink) {
  const int height = line_height(ink);
  int runs = 0;
  for (const InkColumns& c : han_cells(ink)) {
    const int middle = centre(c.left, c.right);
    if (middle < word.left || middle >= word.right) continue;
    if (!han_sized(c, height)) return false;
    ++runs;
  }
  return runs > 0;
}

// The word's ink is `count` cells (see han_cells), each shaped like a
// Chinese character (see looks_han): strokes crossed in most columns, where
// Latin capitals as wide and high cross fewer.
bool han_shaped_cells(const PlacedText& word, std::size_t count, const std::vector<InkColumns>& ink) {
  const int height = line_height(ink);
  std::size_t cells = 0;
  for (const InkColumns& c : han_cells(ink)) {
    const int middle = centre(c.left, c.right);
    if (middle < word.left || middle >= word.right) continue;
    if (!looks_han(c, height)) return false;
    ++cells;
  }
  return cells == count;
}

// A reading no word is spelled with: a sign that stands only beside words
// or numbers ("#hF", "act&", "i@%" read over Chinese characters).
bool no_latin_word(const std::string& text) { return text.find_first_of("#&@%") != std::string::npos; }

// Half of the cell's columns or more in the boxes of words: the ink of the
// words on either side of a space ("p" of "group" and "i" of "into" stand
// as close as the parts of a Chinese character), which the reading read.
bool read_by_words_beside(const InkColumns& cell, const std::vector<PlacedText>& words) {
  int read = 0;
  for (const PlacedText& w : words) read += std::max(0, std::min(w.right, cell.right) - std::max(w.left, cell.left));
  return 2 * read >= cell.right - cell.left;
}

double mean_confidence(const std::vector<const PlacedText*>& entries) {
  double sum = 0;
  for (const PlacedText* e : entries) sum += e->confidence;
  return entries.empty() ? 0 : sum / static_cast<double>(entries.size());
}

}  // namespace

// Ink a third of the line's rows high at most can be another row's.
constexpr int kBesideRowShare = 3;

std::vector<InkColumns> ink_columns(const GreyImage& picture) {
  // A row inked over three quarters of the ink's width or more is a rule
  // (a title bar's edge below its title, an underline), no glyph's: it would
  // join the line's glyphs into one run.
  int ink_left = picture.width;
  int ink_right = 0;
  std::vector<int> row_ink(static_cast<std::size_t>(picture.height), 0);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      if (!inked(picture, x, y)) continue;
      ++row_ink[static_cast<std::size_t>(y)];
      ink_left = std::min(ink_left, x);
      ink_right = std::max(ink_right, x + 1);
    }
  }
  std::vector<bool> rule(static_cast<std::size_t>(picture.height), false);
  for (int y = 0; y < picture.height; ++y)
    rule[static_cast<std::size_t>(y)] = 4 * row_ink[static_cast<std::size_t>(y)] >= 3 * (ink_right - ink_left);
  // The topmost or bottommost ink, with paper between it and the line's
  // rows and at most a third as high, is the feet or heads of the glyphs
  // of the rows beside (a tightly set Chinese dialog's), no glyph's of the
  // line: left in, it would make every column as high as two rows.
  struct Band {
    int top = 0;
    int bottom = 0;
    long long ink = 0;
  };
  std::vector<Band> bands;
  for (int y = 0; y < picture.height; ++y) {
    const int count = rule[static_cast<std::size_t>(y)] ? 0 : row_ink[static_cast<std::size_t>(y)];
    if (count == 0) continue;
    if (bands.empty() || bands.back().bottom != y) bands.push_back(Band{y, y, 0});
    bands.back().bottom = y + 1;
    bands.back().ink += count;
  }
  if (bands.size() > 1) {
    const Band& body = *std::max_element(bands.begin(), bands.end(),
                                         [](const Band& a, const Band& b) { return a.ink < b.ink; });
    for (const Band& band : bands) {
      const bool outermost = &band == &bands.front() || &band == &bands.back();
      if (&band == &body || !outermost || kBesideRowShare * (band.bottom - band.top) > body.bottom - body.top) continue;
      for (int y = band.top; y < band.bottom; ++y) rule[static_cast<std::size_t>(y)] = true;
    }
  }
  std::vector<InkColumns> runs;
  bool in_run = false;
  double crossings = 0;
  for (int x = 0; x <= picture.width; ++x) {
    int top = picture.height;
    int bottom = 0;
    int strokes = 0;
    if (x < picture.width) {
      bool in_stroke = false;
      for (int y = 0; y < picture.height; ++y) {
        const bool ink = !rule[static_cast<std::size_t>(y)] && inked(picture, x, y);
        if (ink) {
          top = std::min(top, y);
          bottom = y + 1;
          strokes += !in_stroke;
        }
        in_stroke = ink;
      }
    }
    if (strokes > 0) {
      if (!in_run) {
        runs.push_back(InkColumns{x, x + 1, top, bottom, 0});
        crossings = 0;
      }
      InkColumns& run = runs.back();
      run.right = x + 1;
      run.top = std::min(run.top, top);
      run.bottom = std::max(run.bottom, bottom);
      crossings += strokes;
      run.crossings = crossings / (run.right - run.left);
    }
    in_run = strokes > 0;
  }
  return runs;
}

bool han_sized(const InkColumns& columns, int height) {
  return columns.right - columns.left >= kHanWidthShare * height &&
         columns.bottom - columns.top >= kHanHeightShare * height;
}

int letter_runs(const std::vector<InkColumns>& ink) {
  const int height = line_height(ink);
  return static_cast<int>(std::count_if(ink.begin(), ink.end(), [&](const InkColumns& c) {
    return c.right - c.left < kHanWidthShare * height && c.bottom - c.top >= kLetterHeightShare * height;
  }));
}

bool looks_han(const InkColumns& columns, int height) {
  return han_sized(columns, height) && columns.crossings >= kHanCrossings;
}

std::vector<InkColumns> han_cells(const std::vector<InkColumns>& ink) {
  const int height = line_height(ink);
  if (std::none_of(ink.begin(), ink.end(), [&](const InkColumns& c) { return looks_han(c, height); })) return ink;
  const auto part_of_one = [&](const InkColumns& c) {
    return !han_sized(c, height) && c.bottom - c.top >= kHanPartHeightShare * height;
  };
  std::vector<InkColumns> cells;
  for (std::size_t i = 0; i < ink.size();) {
    InkColumns cell = ink[i];
    std::size_t next = i + 1;
    if (part_of_one(ink[i])) {
      InkColumns joined = ink[i];
      int inked = joined.right - joined.left;
      double strokes = joined.crossings * inked;
      for (std::size_t j = i + 1;
           j < ink.size() && part_of_one(ink[j]) && ink[j].right - ink[i].left <= kHanCellWidthShare * height;
           ++j) {
        const InkColumns& next_part = ink[j];
        inked += next_part.right - next_part.left;
        strokes += next_part.crossings * (next_part.right - next_part.left);
        joined = InkColumns{joined.left, next_part.right, std::min(joined.top, next_part.top),
                            std::max(joined.bottom, next_part.bottom), strokes / inked};
        if (looks_han(joined, height)) {
          cell = joined;
          next = j + 1;
        }
      }
    }
    cells.push_back(cell);
    i = next;
  }
  return cells;
}

bool is_han_text(std::string_view text) {
  bool any = false;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = next_character(text, i);
    if (c == ' ') continue;
    if (!unspaced(c)) return false;
    any = true;
  }
  return any;
}

bool has_han(std::string_view text) {
  for (std::size_t i = 0; i < text.size();)
    if (unspaced(next_character(text, i))) return true;
  return false;
}

bool wants_han_reading(const std::vector<PlacedText>& words, const std::vector<InkColumns>& ink) {
  const int height = line_height(ink);
  const std::vector<InkColumns> cells = han_cells(ink);
  const auto han_like =
      std::count_if(cells.begin(), cells.end(), [&](const InkColumns& c) { return looks_han(c, height); });
  if (han_like < kLeastHanRuns) return false;
  for (const InkColumns& c : cells) {
    if (!looks_han(c, height)) continue;
    const int middle = centre(c.left, c.right);
    const auto word = std::find_if(words.begin(), words.end(),
                                   [&](const PlacedText& w) { return middle >= w.left && middle < w.right; });
    if (word == words.end() && read_by_words_beside(c, words)) continue;
    if (word == words.end() || word->confidence < kSureScript || (too_many_letters(*word, ink) && !word->listed))
      return true;
  }
  return false;
}

std::vector<PlacedText> placed_on_ink(std::vector<PlacedText> han, const std::vector<InkColumns>& columns) {
  constexpr double kTieShare = 0.001;
  const int height = line_height(columns);
  const std::vector<InkColumns> ink = han_cells(columns);
  std::vector<std::size_t> chars;
  for (std::size_t i = 0; i < han.size(); ++i)
    if (is_han_text(han[i].text)) chars.push_back(i);
  // Any cell of a Chinese character's size: simple ones (下, 十) cross few
  // strokes.
  std::vector<std::size_t> runs;
  for (std::size_t r = 0; r < ink.size(); ++r)
    if (han_sized(ink[r], height)) runs.push_back(r);
  // Characters read one after the other, as many as the cells their boxes
  // span, take those cells in order, whatever their boxes (the engine's
  // boxes of a long run drift by a character).
  std::vector<bool> taken(ink.size(), false);
  std::vector<bool> in_order(han.size(), false);
  for (std::size_t first = 0; first < chars.size();) {
    std::size_t end = first + 1;
    while (end < chars.size() && chars[end] == chars[end - 1] + 1) ++end;
    const int from = han[chars[first]].left - height / 2;
    const int to = han[chars[end - 1]].right + height / 2;
    std::vector<std::size_t> spanned;
    for (const std::size_t r : runs) {
      const int middle = centre(ink[r].left, ink[r].right);
      if (middle >= from && middle < to) spanned.push_back(r);
    }
    if (spanned.size() == end - first) {
      for (std::size_t k = 0; k < spanned.size(); ++k) {
        PlacedText& c = han[chars[first + k]];
        c.left = ink[spanned[k]].left;
        c.right = ink[spanned[k]].right;
        in_order[chars[first + k]] = true;
        taken[spanned[k]] = true;
      }
    }
    first = end;
  }
  // the others by distance
  std::erase_if(chars, [&](std::size_t c) { return in_order[c]; });
  std::erase_if(runs, [&](std::size_t r) { return taken[r]; });
  const std::size_t n = chars.size();
  const std::size_t m = runs.size();
  if (n == 0 || m == 0) return han;
  // cost[i][j]: the least cost of placing the first i characters on runs
  // before the j-th; how[i][j] how it was reached.
  constexpr double kNever = 1e18;
  enum class Step : std::uint8_t { none, skip_run, unplaced, placed };
  std::vector<std::vector<double>> cost(n + 1, std::vector<double>(m + 1, kNever));
  std::vector<std::vector<Step>> how(n + 1, std::vector<Step>(m + 1, Step::none));
  cost[0][0] = 0;
  const double unplaced = kUnplacedHeights * height;
  for (std::size_t i = 0; i <= n; ++i) {
    for (std::size_t j = 0; j <= m; ++j) {
      const double here = cost[i][j];
      if (here >= kNever) continue;
      const auto relax = [&](std::size_t a, std::size_t b, double c, Step step) {
        if (c < cost[a][b]) {
          cost[a][b] = c;
          how[a][b] = step;
        }
      };
      if (j < m) relax(i, j + 1, here, Step::skip_run);
      if (i < n) relax(i + 1, j, here + unplaced, Step::unplaced);
      if (i < n && j < m) {
        const PlacedText& c = han[chars[i]];
        const InkColumns& run = ink[runs[j]];
        // from the box the engine gave (which may span several cells), ties
        // to the nearest centre
        const int middle = centre(run.left, run.right);
        const double distance = std::max({0, c.left - middle, middle - c.right + 1});
        const double tie = kTieShare * std::abs(middle - centre(c.left, c.right));
        if (distance <= kSnapHeights * height) relax(i + 1, j + 1, here + distance + tie, Step::placed);
      }
    }
  }
  std::size_t i = n;
  std::size_t j = m;
  while (i > 0 || j > 0) {
    switch (how[i][j]) {
      case Step::skip_run:
        --j;
        break;
      case Step::unplaced:
        --i;
        break;
      case Step::placed:
        --i;
        --j;
        han[chars[i]].left = ink[runs[j]].left;
        han[chars[i]].right = ink[runs[j]].right;
        break;
      case Step::none:
        return han;
    }
  }
  return han;
}

namespace {

// A word the Chinese reading reads as Chinese characters, each on a cell
// of a Chinese character's size, then Latin letters that end the word as
// it was read (or the other way round): "Kin" over 點 and "in", read
// "點in". The characters take their ink's part of the word, and the word's
// own letters stay; none when the word is not so.
std::optional<std::vector<PlacedText>> han_part_taken(const PlacedText& word,
                                                      const std::vector<const PlacedText*>& chars,
                                                      const std::vector<InkColumns>& ink) {
  const int height = line_height(ink);
  const std::vector<InkColumns> cells = han_cells(ink);
  const auto on_a_cell = [&](const PlacedText* c) {
    return std::any_of(cells.begin(), cells.end(), [&](const InkColumns& cell) {
      return cell.left == c->left && cell.right == c->right && han_sized(cell, height);
    });
  };
  // the characters in two parts, one Chinese, one Latin
  const auto is_han = [](const PlacedText* c) { return is_han_text(c->text); };
  if (chars.empty()) return std::nullopt;
  const bool han_first = is_han(chars.front());
  const auto parts_meet =
      std::find_if(chars.begin(), chars.end(), [&](const PlacedText* c) { return is_han(c) != han_first; });
  if (parts_meet == chars.end() ||
      std::any_of(parts_meet, chars.end(), [&](const PlacedText* c) { return is_han(c) == han_first; })) {
    return std::nullopt;
  }
  const std::vector<const PlacedText*> han = han_first ? std::vector<const PlacedText*>(chars.begin(), parts_meet)
                                                       : std::vector<const PlacedText*>(parts_meet, chars.end());
  std::string latin;
  for (auto c = han_first ? parts_meet : chars.begin(); c != (han_first ? chars.end() : parts_meet); ++c)
    latin += (*c)->text;
  if (mean_confidence(han) < kLeastHanConfidence || !std::all_of(han.begin(), han.end(), on_a_cell)) return std::nullopt;
  // the letters' ink is no Chinese character's
  const int latin_left = han_first ? han.back()->right : word.left;
  const int latin_right = han_first ? word.right : han.front()->left;
  if (std::any_of(cells.begin(), cells.end(), [&](const InkColumns& cell) {
        const int middle = centre(cell.left, cell.right);
        return middle >= latin_left && middle < latin_right && han_sized(cell, height);
      })) {
    return std::nullopt;
  }
  const std::string& text = word.text;
  if (latin.empty() || text.size() <= latin.size() ||
      text.compare(han_first ? text.size() - latin.size() : 0, latin.size(), latin) != 0) {
    return std::nullopt;
  }
  PlacedText characters{"", mean_confidence(han), han.front()->left, han.back()->right};
  for (const PlacedText* c : han) characters.text += c->text;
  if (han_first) {
    characters.left = word.left;
    return std::vector<PlacedText>{characters, PlacedText{latin, word.confidence, characters.right, word.right}};
  }
  characters.right = word.right;
  return std::vector<PlacedText>{PlacedText{latin, word.confidence, word.left, characters.left}, characters};
}

}  // namespace

std::optional<std::vector<PlacedText>> merged_han_words(const std::vector<PlacedText>& words,
                                                       const std::vector<PlacedText>& read_han,
                                                       const std::vector<InkColumns>& ink) {
  const std::vector<PlacedText> han = placed_on_ink(read_han, ink);
  std::vector<PlacedText> items;
  std::vector<bool> used(han.size(), false);
  bool changed = false;
  const auto inside = [](const PlacedText& e, const PlacedText& w) {
    const int middle = centre(e.left, e.right);
    return middle >= w.left && middle < w.right;
  };
  for (std::size_t i = 0; i < han.size(); ++i)
    used[i] = std::any_of(words.begin(), words.end(), [&](const PlacedText& w) { return inside(han[i], w); });
  std::vector<PlacedText> replaced;
  std::vector<bool> taken(han.size(), false);
  for (const PlacedText& word : words) {
    // The engine's word boxes may overlap: a word within one whose ink the
    // Chinese characters took is part of that ink.
    if (std::any_of(replaced.begin(), replaced.end(), [&](const PlacedText& r) { return inside(word, r); })) continue;
    // a character in the boxes of two words goes to the first
    std::vector<const PlacedText*> chars;
    for (const PlacedText& c : han)
      if (inside(c, word) && !taken[static_cast<std::size_t>(&c - han.data())]) chars.push_back(&c);
    const auto take = [&] {
      for (const PlacedText* c : chars) taken[static_cast<std::size_t>(c - han.data())] = true;
    };
    const bool all_han = !chars.empty() && std::all_of(chars.begin(), chars.end(), [](const PlacedText* c) {
      return is_han_text(c->text);
    });
    const double confidence = mean_confidence(chars);
    const bool han_ink = han_sized_ink(word, ink);
    const bool sure = confidence >= kLeastHanConfidence &&
                      (confidence > word.confidence || too_many_letters(word, ink) || han_ink);
    const bool surer_on_han_ink = han_ink && confidence >= kLeastHanOnHanInk && confidence > word.confidence;
    // the next of a run of characters (鼠 after 滑), however unsure, where
    // the word's letters outnumber its ink's runs
    const bool after_a_character = !items.empty() && is_han_text(items.back().text) &&
                                   word.left - items.back().right <= line_height(ink);
    const bool next_in_a_run =
        after_a_character && han_ink && too_many_letters(word, ink) && confidence > word.confidence;
    // a word's characters led by one read surely (相 at 0.92, then 簿 at
    // 0.0), where the Latin word over them is less sure than that one
    const bool led_by_a_sure_one = han_ink && chars.size() >= 2 &&
                                   chars.front()->confidence >= kLeastHanConfidence &&
                                   chars.front()->confidence > word.confidence;
    // characters however unsure, one on each cell shaped like one, where
    // the Latin reading over them spells no word
    const bool over_no_word = chars.size() >= 2 && no_latin_word(word.text) && han_shaped_cells(word, chars.size(), ink);
    if (all_han && (sure || surer_on_han_ink || next_in_a_run || led_by_a_sure_one || over_no_word)) {
      PlacedText item{"", confidence, word.left, word.right};
      for (const PlacedText* c : chars) item.text += c->text;
      take();
      replaced.push_back(item);
      items.push_back(std::move(item));
      changed = true;
      continue;
    }
    if (auto parts = han_part_taken(word, chars, ink)) {
      take();
      for (PlacedText& part : *parts) {
        if (is_han_text(part.text)) replaced.push_back(part);
        items.push_back(std::move(part));
      }
      changed = true;
      continue;
    }
    items.push_back(word);
  }
  // Words kept before a later word's characters took their place go too.
  std::erase_if(items, [&](const PlacedText& item) {
    return !is_han_text(item.text) &&
           std::any_of(replaced.begin(), replaced.end(), [&](const PlacedText& r) { return inside(item, r); });
  });
  // Characters the first reading left out, on ink shaped like them.
  const int height = line_height(ink);
  const std::vector<InkColumns> cells = han_cells(ink);
  for (std::size_t i = 0; i < han.size(); ++i) {
    if (used[i] || !is_han_text(han[i].text)) continue;
    const int middle = centre(han[i].left, han[i].right);
    // one between two words the Chinese characters took, a line height
    // from each at most, is of their run
    const auto beside = [&](bool before) {
      return std::any_of(replaced.begin(), replaced.end(), [&](const PlacedText& r) {
        return before ? r.right <= middle && middle - r.right <= height : r.left > middle && r.left - middle <= height;
      });
    };
    const bool in_a_run = beside(true) && beside(false);
    if (han[i].confidence < (in_a_run ? kLeastHanConfidence : kSureScript)) continue;
    const bool on_han_ink = std::any_of(cells.begin(), cells.end(), [&](const InkColumns& c) {
      return looks_han(c, height) && middle >= c.left - height / 2 && middle < c.right + height / 2;
    });
    if (!on_han_ink) continue;
    items.push_back(han[i]);
    changed = true;
  }
  if (!changed) return std::nullopt;
  std::stable_sort(items.begin(), items.end(), [](const PlacedText& a, const PlacedText& b) { return a.left < b.left; });
  return items;
}

namespace {

struct Shape {
  int left, top, right, bottom;  // right and bottom exclusive
  int pixels;
};

// The 8-connected shapes of the pixels between columns `from` and `to` at
// `level` or darker; `labels`, where given, takes each pixel's shape (-1 for
// paper), a row of `to - from` a picture's row.
std::vector<Shape> shapes_in(const GreyImage& picture, int from, int to, int level = kInkLevel - 1,
                             std::vector<int>* labels = nullptr) {
  const int width = to - from;
  const auto dark = [&](int x, int y) {
    return picture.pixels[static_cast<std::size_t>(y) * picture.width + x] <= level;
  };
  std::vector<int> label(static_cast<std::size_t>(width) * picture.height, -1);
  std::vector<Shape> shapes;
  std::vector<std::pair<int, int>> stack;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = from; x < to; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * width + (x - from);
      if (label[at] >= 0 || !dark(x, y)) continue;
      const int id = static_cast<int>(shapes.size());
      shapes.push_back(Shape{x, y, x + 1, y + 1, 0});
      Shape& s = shapes.back();
      stack.assign(1, {x, y});
      label[at] = id;
      while (!stack.empty()) {
        const auto [px, py] = stack.back();
        stack.pop_back();
        ++s.pixels;
        s.left = std::min(s.left, px);
        s.right = std::max(s.right, px + 1);
        s.top = std::min(s.top, py);
        s.bottom = std::max(s.bottom, py + 1);
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = px + dx;
            const int ny = py + dy;
            if (nx < from || nx >= to || ny < 0 || ny >= picture.height) continue;
            const std::size_t n = static_cast<std::size_t>(ny) * width + (nx - from);
            if (label[n] >= 0 || !dark(nx, ny)) continue;
            label[n] = id;
            stack.push_back({nx, ny});
          }
        }
      }
    }
  }
  if (labels) *labels = std::move(label);
  return shapes;
}

// Marks a reading's characters account for: dots of i and j (and of "?",
// "!" and ";"), the two dots of an umlaut, one for any other accented
// letter; 0 for the rest.
int marks_of(char32_t c) {
  if (c == 'i' || c == 'j' || c == '?' || c == '!' || c == ';' || c == 0xA1 || c == 0xBF) return 1;
  static constexpr char32_t kTwoDots[] = {0xC4, 0xCB, 0xCF, 0xD6, 0xDC, 0xE4, 0xEB, 0xEF, 0xF6, 0xFC, 0xFF, 0x178};
  if (std::find(std::begin(kTwoDots), std::end(kTwoDots), c) != std::end(kTwoDots)) return 2;
  if (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7 && c != 0x131) return 1;
  return 0;
}


}  // namespace

int unexplained_marks(const GreyImage& picture, const PlacedText& word) {
  const int from = std::clamp(word.left, 0, picture.width);
  const int to = std::clamp(word.right, from, picture.width);
  const std::vector<Shape> shapes = shapes_in(picture, from, to);
  // the same ink with the grey that joins faint strokes, found for the
  // first shape that may be a mark
  std::vector<int> joined_labels;
  std::vector<Shape> joined;
  const auto joined_to_a_body = [&](const Shape& mark) {
    if (joined_labels.empty()) joined = shapes_in(picture, from, to, kJoinedLevel, &joined_labels);
    for (int y = mark.top; y < mark.bottom; ++y) {
      for (int x = mark.left; x < mark.right; ++x) {
        if (!inked(picture, x, y)) continue;
        const int id = joined_labels[static_cast<std::size_t>(y) * (to - from) + (x - from)];
        return id >= 0 && joined[static_cast<std::size_t>(id)].bottom - joined[static_cast<std::size_t>(id)].top >=
                              3 * (mark.bottom - mark.top);
      }
    }
    return false;
  };
  int tallest = 0;
  for (const Shape& s : shapes) tallest = std::max(tallest, s.bottom - s.top);
  int marks = 0;
  for (const Shape& mark : shapes) {
    const int height = mark.bottom - mark.top;
    const int width = mark.right - mark.left;
    // one row of ink is the faded edge of a stroke (an "o" or "e"'s rim),
    // no mark: a picture read is enlarged twice
    if (3 * height > tallest || 2 * width > tallest || height < kLeastMarkRows) continue;
    // A larger shape under (or over) it, across most of the mark's width,
    // apart from it: a letter's body.
    const bool on_a_body = std::any_of(shapes.begin(), shapes.end(), [&](const Shape& body) {
      const int shared = std::min(body.right, mark.right) - std::max(body.left, mark.left);
      const bool larger = body.bottom - body.top >= 2 * height;
      const bool apart = body.top >= mark.bottom || body.bottom <= mark.top;
      return &body != &mark && larger && apart && 2 * shared >= width;
    });
    marks += on_a_body && !joined_to_a_body(mark);
  }
  int accounted = 0;
  for (std::size_t i = 0; i < word.text.size();) accounted += marks_of(next_character(word.text, i));
  return std::max(0, marks - accounted);
}

}  // namespace kiv::text_recognition
