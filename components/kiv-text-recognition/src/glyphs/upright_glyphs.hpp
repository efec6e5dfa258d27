#pragma once
// Upright glyphs the engine takes for one another, told by their ink: a
// one, an "l" and an "I" by their serifs, flag and foot; a slash from an
// "f".

#include "glyphs/glyph_ink.hpp"

namespace kiv::text_recognition {

// A glyph lower than this is no "l", one or slash to tell.
inline constexpr int kMinOneHeight = 8;
// A smooth one's flag as thick as its stem is wide is a sixth of its
// height deep or more (a bold sans font's); an "l"'s serif is shallower.
inline constexpr int kBoldFlagDepthOf = 6;
// A bold sans one's stem is this share of its height wide or more.
inline constexpr int kBoldStemOf = 5;
// A bold sans one's flag drawn as a flat block reaches this share of its
// stem's width left of it (a bold serif "l"'s serif about half).
inline constexpr int kBlockReachOf = 3;
inline constexpr int kBlockReachShare = 4;

// What an upright glyph is: a one (a flag reaching left of its stem
// furthest below its top row, the rows down to its tip reaching further and
// further left in two steps or more, in smooth ink its tip apart from the
// stem or the flag thicker than the stem is wide (or as thick and deep, see
// kBoldFlagDepthOf) or, on a stem a kBoldStemOf-th of its height wide, two
// rows thick, its tip as far left as the foot, which reaches about as far
// each way (a bold sans one's block; a monospaced "l"'s serif stops short
// of its foot, or its stem is thin), or a flat block from the top row so
// (see kBlockReachOf), nothing right of the stem
// down to it, a foot wider than the stem on both sides or, in smooth ink,
// none at all: its last row on the stem, where an "l"'s tail, a "J"'s hook
// and a bracket's bar reach out; such a one's flag stands apart from the
// stem or is thick, and if only as thick as the stem is wide, its top row
// reaches at most half as far left as its tip or the tip no further than
// the stem is wide: a bold monospaced "l"'s flat serif fills its cell), an
// "I" (its top and bottom rows reaching out both ways, about as far each
// way and as far as each other, its serifs within a fifth of its height,
// its stem between them), and in crisp ink an "l" (a flat
// serif reaching left at its top, from the top row or the row below it, and
// a foot or a tail reaching right) and a square bracket (its flat top and
// bottom bars reaching one way only); 0 when none. In smooth ink a sans
// font's small one draws its flag as a flat serif over a foot, as a
// monospace font's "l" does; a bare bar is a bar, or a sans font's "l" or
// "I". The rows from half to three
// quarters down are one run each, on the stem (no bowl, no cross).
char upright_glyph(const Glyph& glyph);

// An "l" in any ink: a flat serif reaching left at its top and a tail
// reaching right only, and no one's flag (see upright_glyph); a one's foot
// reaches both ways, and a small smooth one's flag may look flat. A
// proportional sans font's smooth one draws so too: only a monospaced
// font's glyph is told so.
bool serif_topped_l(const Glyph& glyph);

// An "l" with a flat serif over a foot both ways (a monospaced font's, as
// Liberation Mono draws it): the serif's rows reach left of the stem from
// its top row, each as far (see serif_topped_bar), no row below the top
// further, the rows left of the stem fewer than a kFlatSerifDepthOf-th of
// its height, and no one's flag. A one's flag reaches further left row by
// row down to its tip, or stands deeper (a bold or large one's block).
inline constexpr int kFlatSerifDepthOf = 6;
bool flat_topped_l(const Glyph& glyph);

// Each row of the glyph's ink one run, each run wholly left of the one
// above or level with it, the lowest wholly left of the highest, no more
// than a third of the rows level with each other: a slash (an "f" has its
// bar and its hook beside its stem, a "J" its stem upright).
bool slash(const Glyph& glyph);

}  // namespace kiv::text_recognition
