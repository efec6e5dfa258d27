#pragma once
// Spaces the engine leaves out where the ink shows them: between a number
// and its unit in a proportional font ("27 d" read "27d", "63.1 %" read
// "63.1%"), the paper between two glyphs of one word is as wide as a
// space, which no two letters of a word leave.

#include <vector>

namespace kiv::text_recognition {

// A symbol of a line as read: where its middle lies across the picture,
// the widest run of paper between its ink and that of the symbol before
// it, and whether it starts a word.
struct SymbolGap {
  int middle = 0;
  int gap = 0;
  bool starts_word = false;
  bool unit_after_digit = false;  // a letter or a percent sign after a digit
  bool capital_after_small = false;  // a capital after a small letter
  int left = 0;  // where its box starts across the picture
  // before a capital after a small letter: the widest paper between the
  // two over the small letters' rows alone (a "T"'s bar reaches over it)
  int body_gap = 0;
};

// For each of `symbols` (in reading order), whether a space the engine left
// out lies before it: inside a word, paper at least kSpaceShare x-heights
// of the line (`x_height`) wide, and at least kSpaceOverGaps times as wide
// as the middle one of the other gaps inside its word (the lower of two
// middle ones; "-0X", a window's
// buttons read as one word, stays). On a line whose neighbours inside
// words stand evenly apart, at least kLeastSteps of them (a monospaced
// font, where a narrow glyph leaves wide paper in its cell), only before a
// unit after a digit whose step from the digit's middle is also
// kEmptyCellSteps / kEmptyCellOf of the common one or more: a cell of its
// own ("3 bytes" in a small proportional font whose glyphs happen to step
// evenly).
// A unit after a number (unit_after_digit) needs paper only kUnitSpaceShare
// x-heights wide: a small font's narrow space ("2.4 MB" at 9 pt), where no
// digit and letter of one word ("64bit", "x86") stand so far apart. So
// does a capital after a small letter (capital_after_small) on a line that
// does not step evenly: words set close in narrow columns ("Sun Mon" in a
// calendar's header), where a proportional font's joined words ("JavaScript",
// "PayPal") keep their glyphs closer.
inline constexpr double kSpaceShare = 0.75;
inline constexpr double kUnitSpaceShare = 0.5;
inline constexpr int kSpaceOverGaps = 2;
inline constexpr int kLeastSteps = 3;
inline constexpr int kEvenStepDivisor = 7;
inline constexpr int kOddStepsDivisor = 5;
inline constexpr int kEmptyCellSteps = 3;
inline constexpr int kEmptyCellOf = 2;
std::vector<bool> spaces_in_words(const std::vector<SymbolGap>& symbols, int x_height);

// Whether the neighbours inside words of `symbols` stand evenly apart, at
// least kLeastSteps of them: a monospaced font's line.
bool monospaced(const std::vector<SymbolGap>& symbols);
// Whether each word of a monospaced line with glyphs `pitch` apart starts
// on its grid: the step from the glyph before a whole number of pitches,
// two at least, within a kGridSlackOf-th of one. A proportional font whose
// glyphs step evenly (its digits) sets a space narrower than a glyph.
inline constexpr int kGridSlackOf = 4;
bool words_on_the_grid(const std::vector<SymbolGap>& symbols, int pitch);

// The step of a monospaced line's glyphs (the middle one of the steps
// inside its words); 0 where the line is not monospaced.
int monospaced_pitch(const std::vector<SymbolGap>& symbols);

}  // namespace kiv::text_recognition
