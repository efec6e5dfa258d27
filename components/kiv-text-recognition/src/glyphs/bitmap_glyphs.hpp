#pragma once
// Glyphs the engine reads as their look-alikes, told apart by their ink
// and rewritten only where the ink shows what they are, never for the word
// around them.

#include <string_view>

#include "glyphs/font_cells.hpp"
#include "ground/screen_grey.hpp"
#include "line_box.hpp"
#include "readings/line_reading.hpp"

namespace tesseract {
class TessBaseAPI;
}

namespace kiv::text_recognition {

// A line's picture as read: its pixels (dark ink on white), where its
// origin lies in the read image (the screen enlarged twice) and the line's
// box in it; the line's baseline (through two points) and the height of its
// small letters as the engine measured them, a height of 0 when unknown.
struct Baseline {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
struct LinePixels {
  const GreyImage& grey;
  int left = 0;
  int top = 0;
  LineBox line;
  Baseline baseline{};
  int x_height = 0;
  // the line's rows read cell by cell in a bitmap font (see line_cells), in
  // the screen's pixels; none when a font tells none of its glyphs
  const std::vector<CellRow>* cells = nullptr;
};

// The character the ink of the symbol read `read` at `box` in `picture`
// shows instead, or 0 when it shows no other; only a crisp glyph (a bitmap
// font's, its pixels enlarged twice) is told, but a one and an "I" in any
// ink. A comma drawn as a period's diamond low on the line (see
// diamond_period) is told by the ink in the box. The others are told by
// the symbol's glyph, the ink over the line's rows of the one run of inked
// columns lying mostly inside the box: a one, an "l" and an "I" by their
// serifs, flag and foot where the glyph is as high as a capital, a square
// bracket read as one of them where it reaches over the line's height (see
// upright_glyphs), a slash read "f", a colon, a semicolon and an equals
// sign read as anything else, a parenthesis read as another curve or
// bracket, an asterisk read "#", "x" or "+", a dollar read "S" (see
// glyph_marks), and small letters: an "m" read "n", a "w" read "u", a "c"
// read "o" or "e" (see small_letters).
// Heights are the engine's baseline and small letters' height where
// `picture` has them; without them no small letter or dot is told.
char look_alike(const LinePixels& picture, const LineBox& box, char read);
// The same for a symbol read as `read`, one character in UTF-8: beyond
// ASCII only a parenthesis is told (the 8x13bold font's read "¢" or "»").
char look_alike(const LinePixels& picture, const LineBox& box, std::string_view read);

// Whether a line's `picture`, its origin at (`left`, `top`) of the read
// image, is drawn in a bitmap font enlarged twice: all but a
// kCrispSlackDivisor-th of its ink pixels are inked as the pixel their block
// of two by two starts at (at even pixels of the read image). Smoothed text
// has grey edges, over a tenth of its ink at the sizes of screen text and a
// twentieth still at 40 px.
inline constexpr int kCrispSlackDivisor = 50;
bool crisp_line(const GreyImage& picture, int left, int top);

// The last reading on `api` of `picture`, its text, words and pieces, with
// each glyph that shows another character than the one read (see
// look_alike) made that character, and a glyph read as two symbols of a
// word (the same character twice, one symbol over the whole of a crisp
// glyph and another within it, or, where a word has more symbols than runs
// of inked columns, a symbol over glyphs the symbols beside it read whole)
// read once; a word that loses a symbol so is as sure as the symbols it
// keeps, and the line as its words together. A space read where a
// terminal's grid has no empty cell is none (see spaces_without_cells),
// and one over a faint bar below the baseline between two words is an
// underscore. A capital over ink that does not show it is left out, and a
// zero no taller than the small letter beside it is an "o" (see
// unshown_glyphs).
// Where a bitmap font tells every glyph of the line, the reading is made of
// its cells (see read_from_cells); where it tells some, a symbol over a
// glyph it tells is that glyph, whatever its look.
void mend_look_alikes(tesseract::TessBaseAPI& api, const LinePixels& picture, LineReading& reading);

}  // namespace kiv::text_recognition
