#pragma once
// What reading a text line gave: its text and confidence, its pieces, and
// whether it asks to be read again.

#include <string>
#include <vector>

#include "line_box.hpp"
#include "readings/tesseract_second_reading.hpp"

namespace kiv::text_recognition {

// Words of a line read further apart than kPieceGapHeights line heights.
struct LinePiece {
  LineBox box;
  std::string text;
  double confidence = 0;
};

struct LineReading {
  std::string text;  // empty when nothing legible was found
  double confidence = 0;
  // When the line's words were read far apart (a window's title between
  // its icon and its buttons, taken as one line by the layout): its pieces,
  // each with its own box. Empty otherwise.
  std::vector<LinePiece> pieces = {};
  // Why the line asks to be read again on the engine for unsure words, and
  // its words.
  ReadAgain read_again = ReadAgain::no;
  std::vector<ReadWord> words = {};
  // Every glyph told by a bitmap font's cells (see read_from_cells): text,
  // however doubtful the engine was; the box of the cells in the read
  // image, which may reach past the line's ends (a word's end its box left
  // out) and whose rows are the line's where its box takes in more.
  bool told = false;
  LineBox told_box = {};
  // the columns the told glyphs' ink spans in the read image, from the
  // first glyph's first inked column to the last one's last: the line's
  // ends, which its cells may reach past (a period fills no cell)
  int told_ink_left = 0;
  int told_ink_right = 0;
  // and the size of its cells, in the screen's pixels
  int told_cell_width = 0;
  int told_cell_height = 0;
};

// Words further apart than this many line heights belong to separate
// pieces of a line (the buttons of a dialog's row, a table's columns).
inline constexpr int kPieceGapHeights = 2;

}  // namespace kiv::text_recognition
