#pragma once
// A row of isolated characters, as a terminal shows "; i j : l 1 I | /":
// the engine runs them together into one word it reads with little
// confidence, yet their ink is a row of separate glyphs, each read as one
// character, which no icon, button or grain of a picture gives.

#include <string_view>

#include "ground/screen_grey.hpp"
#include "line_box.hpp"

namespace kiv::text_recognition {

// True when the ink of `box` in `image` (pixels kInkContrast or more out of
// the box's commonest level; rules across it left out, see ink_columns)
// lies in at least kLeastRowGlyphs runs of columns, each no wider than the
// box is high, and `text` holds about one character (spaces aside) for
// each run, as many give or take a kRowCountSlack-th, mostly letters and
// digits: at most a kRowMarksDivisor-th punctuation and symbols (a
// window's buttons, a frame round an icon each, read "G2) (2) be)"), or a
// kGridRowMarksDivisor-th where the runs stand one every other cell of a
// grid, each two apart by at least the wider one's width and their middles
// evenly apart (a terminal's "; i j : l 1 I | / f", read ";ij:lil|sf"; a
// button's frame stands close to its icon). On such a grid the text may
// hold more characters than runs, up to one for each cell the runs span
// (twice as many less one): the engine splits narrow glyphs alone in their
// wide paper ("; i j : l 1 I | / f n m u w o c e" read
// "trigjgrlilIl/¢fnmuuwoce").
inline constexpr int kLeastRowGlyphs = 8;
inline constexpr int kRowCountSlack = 4;
inline constexpr int kRowMarksDivisor = 4;
inline constexpr int kGridRowMarksDivisor = 3;
bool glyphs_read_one_by_one(const GreyImage& image, const LineBox& box, std::string_view text);

}  // namespace kiv::text_recognition
