#pragma once
// The counts of a `diff --stat` row ("12 ++++--"): a number and a run of
// "+" and "-" that the noise rules take for symbols, no text.

#include <string>
#include <vector>

#include "ground/screen_grey.hpp"
#include "line_box.hpp"
#include "lines/layout_boxes.hpp"
#include "lines/tesseract_lines.hpp"

namespace kiv::text_recognition {

// A reading at least this sure may be counts.
inline constexpr double kSureCounts = 0.8;

// True when `text`, read with `confidence`, is a number, a space and a run
// of "+" and "-" (after a bar and a space, or not), and the last glyphs of the layout picture `ink` in `box`
// (runs of inked columns on its rows) draw those signs one by one (see
// drawn_sign), or "+" signs run together by their bars: each sign the
// reading counts is drawn as read.
bool change_counts(const std::string& text, double confidence, const GreyImage& ink, const LineBox& box);

// For each reading `dropped` marks (one flag per reading) that is a run of
// "+" and "-" alone, read at least kDoubtfulConfidence, whose ink in the
// layout picture `layout` (its box scaled by `scale`) draws those signs and
// nothing more: the kept reading on its row (the run's middle within its
// rows, the run no higher) that ends nearest before it, at most
// kPieceGapHeights of its heights before it (no further than a line's
// pieces stand apart), and ends with a number, ends with a space and the
// run, and its box takes the run in: a `diff --stat` row's count and its
// bar the layout set apart ("2" and "+-" of "| 2 +-").
void join_count_signs(std::vector<LineBatch::Read>& reads, const std::vector<bool>& dropped, const GreyImage& layout,
                      LayoutScale scale);

}  // namespace kiv::text_recognition
