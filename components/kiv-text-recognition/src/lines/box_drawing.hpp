#pragma once
// A terminal's box drawing beside a line's words (a prompt's "└──╼", a
// tree's "├─"): strokes that run on into the rows above or below, which
// the engine reads as letters ("L—") or glues to the word beside them.

#include "ground/screen_grey.hpp"

namespace kiv::text_recognition {

// Paints as paper, in a line's `picture` (dark ink on white) whose line
// with its margin lies on rows `top` to `bottom` (exclusive), each upright
// stroke of ink through all those rows (going on into the rows above and
// below, as no glyph of the line does), at most a kStrokeShare-th of them
// wide, that has an arm: ink on one band of rows reaching from its side at
// least a kArmShare-th of them, as a tee ("├─") does. The arm is painted
// out up to the first column holding ink away from its band (a glyph it
// touches), with its band's thickness again above and below. A corner
// ("└──╼", "┌─[") is painted out the same way: an upright as narrow that
// comes in through the line's top row (or bottom row) and stops short of
// the other, at least a kCornerShare-th of the rows on, with an arm from
// its foot, where a letter ("L") stands clear of the margin above and
// below its line. An upright without an arm (a table's rule, bars of "|"
// touching across rows) is left as it is.
inline constexpr int kStrokeShare = 6;
inline constexpr int kArmShare = 4;
inline constexpr int kCornerShare = 3;
void paint_box_drawing(GreyImage& picture, int top, int bottom);

}  // namespace kiv::text_recognition
