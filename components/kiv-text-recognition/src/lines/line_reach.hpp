#pragma once
// How far a text line of the page layout reaches: tesseract's line boxes
// leave out glyphs it set apart (a word's capitals taken for a picture, a
// first glyph beside a window's edge, the end of a line past a picture),
// and it lists some words of a line as large as the page. The ink of the
// layout picture tells where the line's glyphs really end and where its
// words stand apart.

#include "ground/screen_grey.hpp"
#include "line_box.hpp"

namespace kiv::text_recognition {

// The longest run of columns from `from` to `to` (exclusive) with no ink
// of the layout picture `ink` in the rows of `line`.
int longest_paper_run(const GreyImage& ink, const LineBox& line, int from, int to);

// `line` (a box of the layout picture `ink`) reaching over the ink beside
// its left and right ends that continues it: columns with ink in the
// line's rows, across gaps of paper no wider than the line is high (a
// word's space, a monospaced font's too). It stops before a column whose ink runs on above or
// below the line (a window's edge or a frame's side beside the line, the
// glyphs of the rows above and below), but not at a descender, ink below
// the line for at most half its height ("juliet" beside "zulu = "); a glyph it reached part of is taken
// whole up to such a column that is ink in all the line's rows ("$" whose
// top touches the ink picture's shadow of a terminal's window corner).
LineBox reach_of(const GreyImage& ink, const LineBox& line);

}  // namespace kiv::text_recognition
