#pragma once
// Strips one line high that a page layout misreads: a window's title bar,
// its title between the window's icon and its buttons, light text with a
// dark shadow on a shaded bar.

#include <cstddef>
#include <optional>
#include <vector>

#include "ground/screen_grey.hpp"
#include "line_box.hpp"

namespace kiv::text_recognition {

// The parts of `line` (a box of `image`) that hold ink, each as high as the
// line: a pixel is ink when it stands kInkContrast or more out of the
// commonest level of its row within the box (a bar's ground, shaded from
// top to bottom or not), and ink columns less than a line height apart
// belong to one part. A title with its window's icon before it and buttons
// after it has three parts; a line of text one.
std::vector<LineBox> ink_groups(const GreyImage& image, const LineBox& line);

// True when at most a kSparseInkDivisor-th of the pixels of `box` in a
// layout picture are ink.
inline constexpr long long kSparseInkDivisor = 5;
bool mostly_paper(const GreyImage& layout, const LineBox& box);
// The same, leaving out rows and columns of `box` that are ink over three
// quarters of its width or height: the rules beside a word (a selected
// menu title's bar, a window's edge) are no grain around it.
bool mostly_paper_beside_rules(const GreyImage& layout, const LineBox& box);

// The smallest box holding the ink of `box` in a layout picture; nothing
// when it holds none.
std::optional<LineBox> ink_box(const GreyImage& layout, const LineBox& box);

// `ink_box`, or `box` when it holds no ink. A title bar the page layout sets apart as a picture
// comes with rows of the window below it, whose flat ground would be taken
// for the line's.
LineBox inked_part(const GreyImage& layout, const LineBox& box);

// The shapes of ink of a layout picture (pixels joined across their sides),
// with how many pixels each holds.
struct InkShape {
  LineBox box;
  long long pixels = 0;
};
std::vector<InkShape> ink_shapes(const GreyImage& layout);

// Solid blocks of ink one line high in a layout picture (see layout_grey):
// from kMinStripHeight to kMaxStripHeight pixels high, at least half again
// as wide, and at least two thirds ink. Light text with a dark shadow
// on a shaded bar turns into such a block, the bar around the letters
// taken for ink and the letters left as holes in it; the page layout sets
// it aside as neither text nor picture. Touching glyphs of dark text cover
// less of their box, and icons and buttons are about as wide as high.
inline constexpr int kMinStripHeight = 10;
inline constexpr int kMaxStripHeight = 40;
std::vector<LineBox> solid_strips(const std::vector<InkShape>& shapes);

// Rows of glyphs the page layout left out (a label beside entry boxes,
// light words on buttons): shapes from kMinGlyphHeight to kMaxStripHeight
// pixels high and at most kMaxGlyphWidths heights wide that lie on none of
// the `found` lines, joined along a row while less than kRowGapShare
// halves of a glyph height apart (a bitmap font's space between words of
// short letters is wider than they are high). A row of at least kMinRowGlyphs glyphs, twice as wide as high,
// with little other ink around it (a photograph's grain is no row) is
// returned; at most kMaxLeftoverRows, the highest first. After them, a row
// of fewer glyphs with little ink around it that lies on the row of a
// `found` line or a returned row about as high as itself (a number in a
// table's cell beside its row's label); at most kMaxShortWords.
inline constexpr int kMinGlyphHeight = 6;
inline constexpr int kRowGapShare = 3;
inline constexpr int kMaxGlyphWidths = 8;
inline constexpr int kMinRowGlyphs = 3;
inline constexpr std::size_t kMaxLeftoverRows = 16;
inline constexpr std::size_t kMaxShortWords = 16;
std::vector<LineBox> leftover_rows(const GreyImage& layout, const std::vector<InkShape>& shapes,
                                   const std::vector<LineBox>& found);

}  // namespace kiv::text_recognition
