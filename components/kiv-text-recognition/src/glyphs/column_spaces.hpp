#pragma once
// Spaces a row of evenly set columns shows: words set close in narrow
// columns (a calendar's day names) that the engine read as one word
// stand apart where the other words' columns say a column starts and the
// paper there is as wide as any inside the word.

#include <vector>

#include "glyphs/ink_spaces.hpp"

namespace kiv::text_recognition {

// At least this many words on a grid show columns.
inline constexpr int kColumnWords = 4;
// Steps within a kColumnSlackOf-th of the column's width are even.
inline constexpr int kColumnSlackOf = 8;
// A joined word's parts stand a column apart within a kStraddleSlackOf-th
// of it.
inline constexpr int kStraddleSlackOf = 4;

// For each of `symbols` (in reading order, starts_word true where a space
// lies before it, left where its box starts), whether a space the engine
// left out lies before it: on a line whose words stand on a grid of
// columns (kColumnWords of them, most neighbours a column apart, each
// within a kColumnSlackOf-th of a column of its place; a word's place its
// middle in centred columns, its first glyph's left side in columns set
// from the left; no monospaced line, whose words all start on its grid of
// cells), inside a word whose two parts stand a column apart on the grid,
// one of them a column from the word beside, before a capital after a
// small letter (capital_after_small) where the paper is as wide as any
// other inside that word (before the capital, the paper over the small
// letters' rows counts: a "T"'s bar reaches over the paper before it). A
// word a wide glyph pushed off its column is split so too where the
// joined word lies half a column off the grid, a column and a half from
// its neighbours, its parts about a column apart (within a
// kStraddleSlackOf-th) and each as long as every other word of the line.
std::vector<bool> spaces_of_columns(const std::vector<SymbolGap>& symbols);

}  // namespace kiv::text_recognition
