#pragma once
// Punctuation of a bitmap font told by its ink: a colon's two dots, a
// semicolon's dot over a comma, an equals sign's two bars, a dollar's stem,
// an asterisk's arms, a parenthesis's bow.

#include "glyphs/glyph_ink.hpp"
#include "ground/screen_grey.hpp"

namespace kiv::text_recognition {

// A colon: two dots alike (each about as high as wide, round or square, its
// top and bottom rows no wider than its middle one, drawn evenly as
// diamond_period tells), one above the other with paper between. The bars
// of an equals sign two pixels thick are as flat as they are long.
bool stacked_dots(const GreyImage& picture, const Glyph& glyph);

// A semicolon: a dot over a comma (a piece whose lowest row reaches less far
// right than its top row, and as far left or further), the comma from as
// high as the dot to three times as high (a "j"'s stem is longer), the two
// sharing their columns.
bool dot_over_comma(const GreyImage& picture, const Glyph& glyph);

// An equals sign: two bars alike, one above the other with paper between,
// each solid and at least twice as wide as high.
bool stacked_bars(const Glyph& glyph);

// A dollar sign: a stem across an "S" from above its top to below its
// bottom; its top and bottom rows each that stem alone (one run, at most a
// third of the glyph's width, in its middle third), inked in every row
// between, the S's back left of it above its middle and right of it below.
// An "S" and a "5" have a bar across their top row, a "+" and a "*" their
// arms on both sides.
bool dollar(const Glyph& glyph);
// A smoothed font's dollar sign, whose thin stem fades inside the S but
// stands out above and below it: its top and bottom rows each one run at
// most a fifth of its width (two pixels at least) in its middle third, the
// rows next to them the S's arcs, half its width or more, the S's back left
// of the middle above it and right of it below. An "S" has its arcs in its
// top and bottom rows.
bool smoothed_dollar(const Glyph& glyph);

// An asterisk: one piece, the same mirrored left to right, one bar across
// its whole width with ink above and below it, arms apart in some row (two
// runs or more), and the same mirrored top to bottom or a stem alone atop
// its bar (its top row one run in its middle third: the 8x13bold font's,
// arms below its bar only). A "+" has no arms apart, an "x" no bar across,
// a "#" two bars, a "w" no stem atop.
bool asterisk(const Glyph& glyph);

// An opening parenthesis: every row one run of the same width, their left
// ends stepping left down to an upright middle a quarter of its height long
// at least (the 8x13bold font's rounder bow: three rows of eleven) and back
// right below it, the top and bottom rows a stroke's
// width or more right of the leftmost; at least twice as high as wide. A
// "C" has bars wider than its stroke, a "{" its hooks, a "<" no upright
// middle, a "[" a flat back, a "/" no way back.
bool opening_parenthesis(const Glyph& glyph);

// A closing parenthesis: an opening one mirrored left to right.
bool closing_parenthesis(const Glyph& glyph);

// A zero with a dot in its counter (a monospaced font's, told from an "O"):
// taller than wide by a fifth at least, its top and bottom rows closing it
// over its middle column, every row of its middle half reaching its left
// and right quarters, and in its middle third rows of three runs or more,
// the runs between the outer two (the dot) within the middle third of its
// width and on no more than a third of its rows. An "@" or a "©" holds a
// letter wider than that, an "O" nothing.
bool dotted_zero(const Glyph& glyph);

}  // namespace kiv::text_recognition
