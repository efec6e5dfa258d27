#pragma once
// What stands beside a text line and is no text: a stippled box (a scroll
// bar's thumb, a pattern no font draws) drawn in a label's frame beside its
// first word; an entry's edge and its text cursor, read as letters; a
// window's buttons and icon, read as "000" or Chinese characters.

#include "ground/screen_grey.hpp"
#include "line_box.hpp"

namespace kiv::text_recognition {

// A pixel of a stipple: ink with paper on its four sides (a checkerboard's
// pixels touch only at their corners). A column of a line holding at least
// kMinStipplePixels of them is patterned; kMinStippleColumns patterned
// columns side by side are a stippled block.
inline constexpr int kMinStipplePixels = 4;
inline constexpr int kMinStippleColumns = 3;

// `line` (a box of the layout picture `layout`) without a stippled block at
// its left or right end: a block about a line high (it ends within half a
// line height above and below the line) that starts within its own height
// of the end, inside the box or just outside, is cut off with what lies between
// it and the end (a frame's edge) and, after it, its last column, the
// upright bars beside it and the paper up to the first glyph. A line
// without one comes back as it is.
LineBox without_stippled_ends(const GreyImage& layout, const LineBox& line);

// True when every shape of ink in `box` of `image` (pixels kInkContrast or
// more out of the box's commonest level, joined across their sides; specks
// of at most kSpeckPixels left out) is an upright bar, at least
// kBarHeightToWidth times as high as wide, and there is one: an entry's
// edge and its text cursor, a frame's sides.
inline constexpr int kBarHeightToWidth = 3;
inline constexpr long long kSpeckPixels = 4;
bool upright_bars_only(const GreyImage& image, const LineBox& box);

// True when every shape of ink in `box` of the layout picture `layout`
// (beyond specks, and lines at most kEdgeThickness thick along its top or
// bottom: the edges of a bar) is a box or lies within one, and there is
// one: a box is a shape at least kMinBoxSide pixels each way, no more than
// a kBoxSquareness-th wider than high or higher than wide, whose ink runs
// round its edges, missing at most a kFrameShare-th of them (a window's
// buttons, each an icon in a square frame, a window's icon). Glyphs are
// round or open on some side.
inline constexpr int kMinBoxSide = 8;
inline constexpr int kBoxSquareness = 4;
inline constexpr int kFrameShare = 10;
inline constexpr int kEdgeThickness = 2;
bool boxes_only(const GreyImage& layout, const LineBox& box);
// True when the shapes of ink of `line` (a box of a read image: pixels
// kFrameContrast or more out of the ground of their row, a bar shaded from
// top to bottom, or of the box, joined across their sides; specks left
// out, and so are the bar's border and what lies beyond it: shapes within a
// quarter of its height from its top or bottom, or more than kEdgeWidths
// times as wide as it is high) that reach into the columns `left` to
// `right` (exclusive) are boxes, as boxes_only takes them, or lie within
// one, and there is one: a title bar's buttons, whose frames stand out of
// the bar less than text does. A frame holding a sign is a box too where
// a row of its blurred corners stands out a pixel beyond its sides (its
// ink within kEnlargedFrameEdge pixels of them).
inline constexpr int kFrameContrast = 20;
inline constexpr int kEnlargedFrameEdge = 2;
inline constexpr int kEdgeWidths = 3;
bool boxes_at(const GreyImage& image, const LineBox& line, int left, int right);

}  // namespace kiv::text_recognition
