#pragma once
// Buttons drawn as a thin outline (rounded or square) around a short word:
// the page layout takes the outline's arcs for glyphs of the word ("(Save)"
// read "Gave)"), or the outline joins the word into one shape it leaves
// out. Each such word is read as a line of its own, its outline painted as
// paper.

#include <cstdint>
#include <memory>
#include <vector>

#include "ground/screen_grey.hpp"
#include "lines/layout_boxes.hpp"

namespace kiv::text_recognition {

// A closed outline from kMinButtonHeight to kMaxButtonHeight pixels high,
// at least kButtonWidthShare-fifths as wide as high, drawn in lines at most
// kMaxOutlineWidth thick, with paper inside it and ink on that paper with
// paper above and below it. Its straight edges run kMinButtonEdge pixels or more (shorter
// ones would be the strokes of large glyphs).
inline constexpr int kMinButtonHeight = 12;
inline constexpr int kMaxButtonHeight = 40;
inline constexpr int kButtonWidthShare = 6;
inline constexpr int kMaxOutlineWidth = 3;
inline constexpr int kMinButtonEdge = 8;

struct OutlinedButton {
  LineBox outline;  // the outline's box
  LineBox inner;    // the paper it closes in
  LineBox word;     // the ink on that paper
  // Row by row over `outline`: 1 where a pixel lies inside the outline and
  // is no part of it.
  std::vector<std::uint8_t> inside;
};

// The outlined buttons of a layout picture (black ink on white paper, see
// layout_grey), top to bottom.
std::vector<OutlinedButton> outlined_buttons(const GreyImage& layout);

// What a button's word is read from: its box in the read image (the word's
// ink with a pixel of the layout picture around it, scaled by `scale`),
// and the mask that paints its outline as paper.
LineBox button_line(const OutlinedButton& button, LayoutScale scale, int width, int height);
std::shared_ptr<const LineMask> button_mask(const OutlinedButton& button, LayoutScale scale);

// True when the layout's `line` is a misreading of `button`: it lies
// mostly on the button's outline and takes in some of it (a word read with
// the outline's arcs, a word and its neighbour's arc). A line with every
// pixel inside the outline was found cleanly.
bool reads_outline(const LineBox& line, const OutlinedButton& button);
// True when `line`, no higher than the button, holds most of its word (a
// line of two rows loses one of them when read).
bool reads_word(const LineBox& line, const OutlinedButton& button);

// The parts of the layout's `line` beside the buttons it crosses (it takes
// in one of a button's sides and reaches past it: a row of buttons read as
// one line, a label with its button), each cut to the ink of `layout` on
// the line's rows and left out where that is narrower than half the line
// is high; `line` itself where it crosses none.
std::vector<LineBox> beside_buttons(const GreyImage& layout, const LineBox& line,
                                    const std::vector<OutlinedButton>& buttons);

}  // namespace kiv::text_recognition
