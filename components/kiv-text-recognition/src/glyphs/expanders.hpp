#pragma once
// Ink beside a line's words that draws no letter: a tree view's expander,
// a solid triangle pointing down (open) or right (closed), which the engine
// reads as a "v", a "y" or a ">".

#include "glyphs/glyph_ink.hpp"

namespace kiv::text_recognition {

// A glyph lower than this is too small to tell a triangle from a letter.
inline constexpr int kLeastExpander = 6;
inline constexpr int kSolidShare = 2;
inline constexpr int kSolidOf = 5;

// Whether `glyph` is a solid triangle: pointing down, each row one run, its
// widest in its top third as wide as the glyph (within a pixel each side),
// each after it narrower than or as wide as the one above, the last a third of the glyph's width or
// less, its ink kSolidShare / kSolidOf of its box or more; or pointing
// right, so by columns. A stroked "v" opens between its
// arms, a ">" between its strokes, a "D", "b" or "P" round its counter.
bool expander_triangle(const Glyph& glyph);

}  // namespace kiv::text_recognition
