#pragma once
// Simplified or traditional: the form of a Chinese text told from its
// glyphs. The simplified pack reads a traditional glyph as its simplified
// form, and the traditional pack the reverse, both about as confidently;
// where their readings differ, the ink is compared with each character as
// a font of the system draws it.

#include <cstddef>
#include <vector>

#include "screen_grey.hpp"
#include "script_decision.hpp"

namespace kiv::platform::linux_x11 {

// How alike the ink of `picture` between columns `left` and `right` is to
// `character` drawn by the system's fonts, -1 to 1 (the correlation of the
// two, each scaled to the box of its ink); -1 when either has no ink or the
// character cannot be drawn.
double glyph_likeness(const GreyImage& picture, int left, int right, const std::string& character);

// Of the Chinese packs' readings of `picture` (one entry a character), the
// one whose characters its ink resembles most where they differ; the first
// when none differ. Index into `readings`.
std::size_t han_form_reading(const GreyImage& picture, const std::vector<InkColumns>& ink,
                             const std::vector<std::vector<PlacedText>>& readings);

}  // namespace kiv::platform::linux_x11
