#pragma once
// Glyphs of a bitmap font the engine reads as their look-alikes, told apart
// by their ink: a colon drawn as two small dots one above the other (read
// "t", "z" or "3"), an "m" whose middle stem joins its arches ("n"), a "w"
// with a middle stem ("u"), a "c" open on its right ("o", "e"), an "l" with
// a flat serif on top ("1") and a one whose flag leaves its stem below its
// top ("l"), a slash ("f"); besides the period and the one of
// bitmap_periods.

#include <string>

#include "screen_grey.hpp"
#include "tesseract_lines.hpp"

namespace tesseract {
class TessBaseAPI;
}

namespace kiv::platform::linux_x11 {

// A line's picture as read: its pixels (dark ink on white), where its
// origin lies in the read image (the screen enlarged twice) and the line's
// box in it.
struct LinePixels {
  const GreyImage& grey;
  int left = 0;
  int top = 0;
  LineBox line;
};

// The character the ink of the glyph read `read` at `box` in `picture`
// shows instead, or 0 when it shows no other. The glyph is the ink over the
// line's rows (ink above and below is another line's) of the run of inked
// columns that starts in the box; only a crisp glyph (a bitmap font's, its
// pixels enlarged twice) is told.
char look_alike(const LinePixels& picture, const LineBox& box, char read);

// look_alike, then the glyphs a word's reading tells: a period drawn as a
// diamond read ",", and a one with flag and foot in smooth ink read "l" in
// a word of capitals and digits ("Ql"); 0 when the reading stands.
char look_alike_in_word(const LinePixels& picture, const LineBox& box, char read, const std::string& word);

// The last reading on `api` of `picture`, its text, words and pieces, with
// each glyph that shows another character than the one read (see
// look_alike, diamond_period and footed_one) made that character.
void mend_look_alikes(tesseract::TessBaseAPI& api, const LinePixels& picture, LineReading& reading);

}  // namespace kiv::platform::linux_x11
