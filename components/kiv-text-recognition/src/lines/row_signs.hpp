#pragma once
// A lone sign at a row's start, a few cells before the row's text (the
// "-" or "+" of a diff's removed or added row): the layout sets it apart
// as a line of its own, which alone reads as a symbol, no text. It is the
// row's first character.

#include <optional>
#include <vector>

#include "ground/screen_grey.hpp"
#include "line_box.hpp"
#include "lines/layout_boxes.hpp"
#include "lines/tesseract_lines.hpp"

namespace kiv::text_recognition {

// A sign read at least this surely is taken for what it reads.
inline constexpr double kSureSign = 0.8;
// The row's text starts at most this many of its heights after the sign.
inline constexpr int kSignGapHeights = 8;

// The sign the ink of `ink` from `left` to `right` and `top` to `bottom`
// (inclusive, the ink's bounds) draws: '-' for a bar at least twice as
// wide as thick, one of its rows ink across; '+' for a bar across and one
// upright through its middle, about as high as wide, its corners paper; 0
// for anything else.
char drawn_sign(const GreyImage& ink, int left, int top, int right, int bottom);

// The box of a lone sign before `line` (a box of the layout picture
// `ink`), as high as the line: the nearest ink on the line's rows left of
// it, past more paper than a word's space (the line's height) and within
// kSignGapHeights of its heights, drawn as a sign (see drawn_sign),
// narrower than the line is high, in the line's rows only (no ink right
// above or below), with paper before it for a line height or up to the
// picture's edge. None when there is no such sign.
std::optional<LineBox> leading_sign(const GreyImage& ink, const LineBox& line);

// For each reading `dropped` marks (one flag per reading) that is a lone
// "-", "+" or "=" read surely, whose ink in the layout picture `layout`
// (its box scaled by `scale`) draws the sign read, or a "-" read as "="
// (a thick hyphen alone reads so), or one character read unsure whose ink
// is the lone sign before that line's text (see leading_sign; a grey "-"
// on a dark ground reads "7"): the nearest kept reading on its row
// (the sign's middle within that line's height, the sign no higher than it) that
// starts right of the sign's start, within kSignGapHeights of the line's
// heights, when no kept reading on the row at most half again as high as
// the line starts at or before the sign and ends less than kSignGapHeights
// of the line's heights before it: that line's text starts with the drawn
// sign and a space, and its box takes the sign in; one sign a line. The
// sign's own reading stays dropped (its box may reach over the line's first
// glyph).
void join_row_signs(std::vector<LineBatch::Read>& reads, const std::vector<bool>& dropped, const GreyImage& layout,
                    LayoutScale scale);

}  // namespace kiv::text_recognition
