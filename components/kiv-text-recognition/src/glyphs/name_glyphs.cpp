#include "glyphs/name_glyphs.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "glyphs/glyph_marks.hpp"
#include "glyphs/upright_glyphs.hpp"  // kMinOneHeight

namespace kiv::text_recognition {

namespace {

bool one_of(const std::string& read, std::string_view set) {
  return read.size() == 1 && set.find(read[0]) != std::string_view::npos;
}

// The top and bottom of the small letters without ascenders in the word of
// `glyphs[i]`, and of its digits but zero; none found when `count` is 0.
struct Heights {
  int top = 0;
  int bottom = 0;
  int count = 0;
  void add(const Glyph& g) {
    top = count == 0 ? g.top : std::max(top, g.top);
    bottom = count == 0 ? g.top + g.height : std::max(bottom, g.top + g.height);
    ++count;
  }
};

bool mixed_word(const std::vector<NameGlyph>& glyphs, std::size_t i) {
  for (std::size_t k = 0; k < glyphs.size(); ++k) {
    if (k == i || glyphs[k].word != glyphs[i].word || glyphs[k].read.size() != 1) continue;
    const char c = glyphs[k].read[0];
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  }
  return false;
}

// Whether `glyphs[i]` stands where a name puts a digit: in a word with
// another digit, last in its word or before a point, or first before an
// "x" ("eth0", "file0.txt", "0xff"); a small "o" inside a word is no zero.
bool digit_place(const std::vector<NameGlyph>& glyphs, std::size_t i) {
  const auto in_word = [&](std::size_t k) { return k < glyphs.size() && glyphs[k].word == glyphs[i].word; };
  for (std::size_t k = 0; k < glyphs.size(); ++k)
    if (k != i && in_word(k) && one_of(glyphs[k].read, "0123456789")) return true;
  if (!in_word(i + 1) || glyphs[i + 1].read == ".") return true;
  return (i == 0 || !in_word(i - 1)) && glyphs[i + 1].read == "x";
}

// Whether the ring `glyphs[i]` stands as high as a digit of its word.
bool digit_high(const std::vector<NameGlyph>& glyphs, std::size_t i) {
  const Glyph& ring = *glyphs[i].glyph;
  Heights small;
  Heights digits;
  for (std::size_t k = 0; k < glyphs.size(); ++k) {
    if (k == i || glyphs[k].word != glyphs[i].word || !glyphs[k].glyph) continue;
    if (one_of(glyphs[k].read, "acemnrsuvwxz")) small.add(*glyphs[k].glyph);
    if (one_of(glyphs[k].read, "23456789")) digits.add(*glyphs[k].glyph);
  }
  const int ring_bottom = ring.top + ring.height;
  if (small.count > 0) {
    const int small_height = small.bottom - small.top;
    const int slack = std::max(2, small_height / kDigitTopOf);
    return small.top - ring.top >= slack && std::abs(ring_bottom - small.bottom) <= slack;
  }
  if (digits.count > 0) {
    const int slack = std::max(2, (digits.bottom - digits.top) / kDigitTopOf);
    return std::abs(ring.top - digits.top) <= slack && std::abs(ring_bottom - digits.bottom) <= slack;
  }
  return false;
}

// An upright bar's stem (the narrowest row of its middle third) and
// whether it has a serif or flag at its top (a row of its top third
// reaching left of the stem by half its width, two pixels at least; one
// reaching right of it too is an "I"'s serifs), a foot both ways (its last row past the stem on each side) and nothing past
// the stem by more than a pixel; none found when the glyph's rows of its
// middle are not one run each on the stem.
struct Bar {
  bool found = false;
  bool flag = false;
  bool foot = false;
  bool bare = true;
  bool right_at_top = false;  // a row of its top third past the stem on the right: an "I"'s serif
};
Bar bar_of(const Glyph& glyph) {
  Bar bar;
  if (glyph.height < kMinOneHeight) return bar;
  int stem_left = 0;
  int stem_right = glyph.width + 1;
  for (int y = glyph.height / 3; y < 2 * glyph.height / 3; ++y) {
    const auto [left, right] = row_run(glyph, y);
    if (right <= left) return bar;
    if (right - left < stem_right - stem_left) {
      stem_left = left;
      stem_right = right;
    }
  }
  const int reach = std::max(2, (stem_right - stem_left) / 2);
  for (int y = 0; y < glyph.height; ++y) {
    int left = glyph.width;
    int right = 0;
    for (int x = 0; x < glyph.width; ++x)
      if (glyph.at(x, y)) {
        left = std::min(left, x);
        right = std::max(right, x + 1);
      }
    if (right <= left) continue;
    bar.bare = bar.bare && left >= stem_left - 1 && right <= stem_right + 1;
    if (3 * y < glyph.height) {
      bar.flag = bar.flag || left <= stem_left - reach;
      bar.right_at_top = bar.right_at_top || right > stem_right + 1;
    }
    if (y == glyph.height - 1) bar.foot = left < stem_left && right > stem_right;
  }
  bar.found = true;
  return bar;
}

// The highest top of the glyphs of `glyphs[i]`'s word read as one of `set`,
// none when there is none.
std::optional<int> top_of(const std::vector<NameGlyph>& glyphs, std::size_t i, std::string_view set) {
  std::optional<int> top;
  for (std::size_t k = 0; k < glyphs.size(); ++k)
    if (k != i && glyphs[k].word == glyphs[i].word && glyphs[k].glyph && one_of(glyphs[k].read, set))
      top = std::min(top.value_or(glyphs[k].glyph->top), glyphs[k].glyph->top);
  return top;
}

// What an upright bar read as a letter or a one is, or 0 to keep it.
char upright_in_name(const std::vector<NameGlyph>& glyphs, std::size_t i, bool monospaced) {
  const NameGlyph& g = glyphs[i];
  const Glyph& glyph = *g.glyph;
  const Bar bar = bar_of(g.faint ? *g.faint : glyph);
  if (!bar.found) return 0;
  const std::optional<int> ascenders = top_of(glyphs, i, "bdfhk");
  const std::optional<int> digits = top_of(glyphs, i, "23456789");
  if (one_of(g.read, "lI|")) {
    if (!bar.flag || !bar.foot || bar.right_at_top) return 0;
    if (ascenders) return glyph.top > *ascenders ? '1' : 0;
    // a serif font's "l" may be as high as its digits: only beside a digit
    // or a point
    const auto digit_or_point = [&](std::size_t k) {
      return k < glyphs.size() && glyphs[k].word == g.word && one_of(glyphs[k].read, "0123456789.");
    };
    if (!digit_or_point(i + 1) && !(i > 0 && digit_or_point(i - 1))) return 0;
    return digits && std::abs(glyph.top - *digits) <= 1 ? '1' : 0;
  }
  // bare down to its faint edges, where a one's flag shows
  if (g.read != "1" || !g.faint || !bar.bare || monospaced) return 0;
  const std::optional<int> capitals = top_of(glyphs, i, "23456789ABDEFHKLMNPRTUVWXYZ");
  if (!capitals || std::abs(glyph.top - *capitals) > 1) return 0;
  // an "l" is as high as the letters with ascenders, higher than the capitals
  return ascenders && *ascenders < *capitals && glyph.top <= *ascenders ? 'l' : 'I';
}

}  // namespace

std::optional<Glyph> joined_ink(const GreyImage& picture, const LineBox& box, int top, int bottom, int below) {
  top = std::clamp(top, 0, picture.height);
  bottom = std::clamp(bottom, top, picture.height);
  const int reach = std::max(1, (box.right - box.left) / 4);
  const int left = std::clamp(box.left - reach, 0, picture.width);
  const int right = std::clamp(box.right + reach, left, picture.width);
  const int width = right - left;
  const int height = bottom - top;
  if (width <= 0 || height <= 0) return std::nullopt;
  const auto inked = [&](int x, int y) {
    return picture.pixels[static_cast<std::size_t>(y) * picture.width + x] < below;
  };
  std::vector<bool> seen(static_cast<std::size_t>(width) * height, false);
  std::vector<std::pair<int, int>> stack;
  const int third = (box.right - box.left) / 3;
  for (int y = top; y < bottom; ++y)
    for (int x = std::max(left, box.left + third); x < std::min(right, box.right - third); ++x)
      if (inked(x, y)) {
        seen[static_cast<std::size_t>(y - top) * width + (x - left)] = true;
        stack.emplace_back(x, y);
      }
  if (stack.empty()) return std::nullopt;
  int ink_left = right, ink_right = left, ink_top = bottom, ink_bottom = top;
  while (!stack.empty()) {
    const auto [x, y] = stack.back();
    stack.pop_back();
    ink_left = std::min(ink_left, x);
    ink_right = std::max(ink_right, x + 1);
    ink_top = std::min(ink_top, y);
    ink_bottom = std::max(ink_bottom, y + 1);
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int nx = x + dx;
        const int ny = y + dy;
        if (nx < left || nx >= right || ny < top || ny >= bottom) continue;
        const std::size_t at = static_cast<std::size_t>(ny - top) * width + (nx - left);
        if (seen[at] || !inked(nx, ny)) continue;
        seen[at] = true;
        stack.emplace_back(nx, ny);
      }
  }
  // reaching the edge of the search: glyphs that touch
  if ((ink_left == left && left > 0) || (ink_right == right && right < picture.width)) return std::nullopt;
  Glyph glyph{ink_left, ink_top, ink_right - ink_left, ink_bottom - ink_top, false, {}};
  for (int y = ink_top; y < ink_bottom; ++y)
    for (int x = ink_left; x < ink_right; ++x)
      glyph.ink.push_back(seen[static_cast<std::size_t>(y - top) * width + (x - left)]);
  return glyph;
}

std::vector<char> digits_in_names(const std::vector<NameGlyph>& glyphs, bool monospaced) {
  std::vector<char> out(glyphs.size(), 0);
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    const NameGlyph& g = glyphs[i];
    if (!g.glyph || !mixed_word(glyphs, i)) continue;
    if (one_of(g.read, "lI|1")) {
      out[i] = upright_in_name(glyphs, i, monospaced);
      continue;
    }
    if (!one_of(g.read, "Oo") || !digit_place(glyphs, i)) continue;
    const Glyph& ring = *g.glyph;
    // a ring round its counter (two runs across its middle row), half as
    // wide as high at least
    const bool ring_shape = runs_in_row(ring, ring.height / 2) == 2 && 2 * ring.width >= ring.height;
    const bool drawn = monospaced ? dotted_zero(ring)
                                  : ring_shape && kZeroWidthOf * ring.width <= kZeroWidthShare * ring.height &&
                                        ink_pieces(ring).size() == 1;
    if (drawn && digit_high(glyphs, i)) out[i] = '0';
  }
  return out;
}

}  // namespace kiv::text_recognition
