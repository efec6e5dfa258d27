#pragma once
// Small letters of a bitmap font told by their ink: an "m" whose middle
// stem joins its arches (read "n"), a "w" with a middle stem (read "u"), a
// "c" open on its right (read "o" or "e").

#include "glyphs/glyph_ink.hpp"

namespace kiv::text_recognition {

// An "m": legs apart and upright down its lower half, joined by arches in
// its upper half, three legs in its lower half or a middle stem down from
// its arches (xmessage's). An "n" has two legs; a "w" has its arms apart at
// its top.
bool em(const Glyph& glyph);

// A "w": arms apart and upright down its upper half, joined by a bowl in its
// lower half, three arms in its upper half or a middle stem up from two
// feet. A "u" has two arms, a "v" one foot; an "m" has its legs apart at its
// foot.
bool double_u(const Glyph& glyph);

// A "c": a bowl no higher than half again its width, its back on the left
// of the rows of its middle third and nothing in their right half (an "o"
// and an "e" close there), its top and bottom rows across its middle and
// into its right half. A bracket or a parenthesis is higher, an equals sign
// has no back, a "<" and an "r" no top across.
bool open_on_the_right(const Glyph& glyph);

}  // namespace kiv::text_recognition
