#pragma once
// A grey icon at a line's start (a file chooser's places: a clock, a
// house, a folder drawn in the label's own grey), read as a sign or a
// letter glued to its label ("@ Home"). Its colour does not tell it; its
// size and the paper after it do.

#include <vector>

#include "ground/screen_grey.hpp"
#include "readings/tesseract_second_reading.hpp"

namespace kiv::text_recognition {

// Whether the first of `words`, read from a line's `picture` (dark ink on
// white), lies on a grey icon: one or two characters over the
// line's first run of inked columns (see ink_runs) and read from its ink
// alone (ending before the next ink), other words after it;
// the run's ink as high as all the ink after it (within a pixel of the
// screen) and at least kIconXHeights / kIconXHeightsOf of its x-height
// (its columns' commonest top to their commonest bottom: a capital, an "@"
// or an accented capital stand lower; a line of digits, whose ones' feet
// make that height small, stands as high), at least
// kSquareShare / kSquareOf of its height wide (a bracket, a bar and a
// dollar are narrow), and paper at least kGapShare / kGapOf of its height
// wide before the next ink (more than a word's space after a glyph as
// high: a Chinese character before Latin words).
inline constexpr int kIconXHeights = 9;
inline constexpr int kIconXHeightsOf = 5;
inline constexpr int kSquareShare = 3;
inline constexpr int kSquareOf = 4;
inline constexpr int kGapShare = 2;
inline constexpr int kGapOf = 5;
bool first_word_on_grey_icon(const GreyImage& picture, const std::vector<ReadWord>& words);

}  // namespace kiv::text_recognition
