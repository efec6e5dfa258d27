#pragma once
// Glyphs inside names that mix small letters and digits ("eth0", "node1",
// "/dev/sda1", "0xff"), which the engine reads as the letters they look
// like: a glyph is made the digit its ink draws, against the glyphs of its
// word; where the ink does not tell, it stays as read.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "glyphs/glyph_ink.hpp"
#include "ground/screen_grey.hpp"
#include "line_box.hpp"

namespace kiv::text_recognition {

// The ink of the glyph a symbol was read at `box` of `picture` (dark ink
// on white): the pixels darker than kNameInkBelow joined (edges or
// corners) to those in the middle third of the box's columns, within the
// rows `top` to `bottom`; none where that ink reaches past the box by more
// than a quarter of its width on a side (glyphs that touch) or there is
// none. Glyphs side by side in a proportional font share columns, so a
// glyph is its joined ink, not its run of columns.
inline constexpr int kNameInkBelow = 128;
inline constexpr int kFlagInkBelow = 200;
std::optional<Glyph> joined_ink(const GreyImage& picture, const LineBox& box, int top, int bottom,
                                int below = kNameInkBelow);

struct NameGlyph {
  std::string read;  // as read and mended so far; empty when left out
  std::size_t word = 0;
  std::optional<Glyph> glyph;  // its ink, alone under its box (see joined_ink)
  std::optional<Glyph> faint;  // of an upright bar, its ink down to kFlagInkBelow
};

// A ring read "O" or "o" in a word with a small letter or another digit,
// where a name puts a digit (in a word with another digit, last in its
// word or before a point, or first before an "x"), is a zero where it stands as high as a digit (its top a kDigitTopOf-th of
// the small letters' height, two pixels at least, above theirs, on their
// baseline; or, with no small letter to measure, within that of a digit's
// top) and is narrow: no wider than kZeroWidthShare / kZeroWidthOf of its
// height and half as wide at least, two runs across its middle row (a
// proportional font's "O" is nine tenths as wide as high or more,
// its zero three quarters at most). A monospaced font (`monospaced`) draws
// its "O" as narrow: there a ring is told only by a dot or a slash inside
// (see dotted_zero). Each glyph's digit, or 0 to keep it.
inline constexpr int kDigitTopOf = 5;
inline constexpr int kZeroWidthShare = 4;
inline constexpr int kZeroWidthOf = 5;
//
// An upright bar read "l", "I" or "|" in such a word is a one where it
// stands on a foot reaching both ways under a serif or flag reaching left
// only at its top (a sans font's one and a serif or monospaced font's "l"
// alike) and is lower than the word's letters with ascenders ("b", "d",
// "f", "h", "k": an "l" is as high), or, with none of them in the word,
// stands beside a digit or a point as high as its digits (within a pixel).
// A one read for a bare bar (no row of it reaching a pixel past its stem)
// on a proportional line (a monospaced font's one and "I" both have serifs)
// as high as the word's digits and capitals is the "I" or "l" its height
// tells (an "l" as high as the letters with ascenders, higher than the
// capitals), a one always having its flag.
std::vector<char> digits_in_names(const std::vector<NameGlyph>& glyphs, bool monospaced);

}  // namespace kiv::text_recognition
