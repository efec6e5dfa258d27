#pragma once
// The counts of a `diff --stat` row ("12 ++++--"): a number and a run of
// "+" and "-" that the noise rules take for symbols, no text.

#include <string>

#include "ground/screen_grey.hpp"
#include "line_box.hpp"

namespace kiv::text_recognition {

// A reading at least this sure may be counts.
inline constexpr double kSureCounts = 0.8;

// True when `text`, read with `confidence`, is a number, a space and a run
// of "+" and "-" (after a bar and a space, or not), and the last glyphs of the layout picture `ink` in `box`
// (runs of inked columns on its rows) draw those signs one by one (see
// drawn_sign), or "+" signs run together by their bars: each sign the
// reading counts is drawn as read.
bool change_counts(const std::string& text, double confidence, const GreyImage& ink, const LineBox& box);

}  // namespace kiv::text_recognition
