#pragma once
// Simplified or traditional: the form of a Chinese text told from its
// glyphs. The simplified pack reads a traditional glyph as its simplified
// form, and the traditional pack the reverse, both about as confidently;
// where their readings differ, the ink is compared with each character as
// a font of the system draws it.

#include <cstddef>
#include <vector>

#include "ground/screen_grey.hpp"
#include "scripts/script_decision.hpp"

namespace kiv::text_recognition {

// How alike the ink of `picture` between columns `left` and `right` is to
// `character` drawn by the system's fonts, -1 to 1 (the correlation of the
// two, each scaled to the box of its ink); -1 when either has no ink or the
// character cannot be drawn.
double glyph_likeness(const GreyImage& picture, int left, int right, const std::string& character);

// The Chinese packs' readings of `picture` (one entry a character) as one,
// word by word: their characters placed on the ink (see placed_on_ink), each
// word of Chinese characters of the first reading takes the characters
// another reads in its place when the ink resembles those more where they
// differ (會議 beside 价格 on one line).
std::vector<PlacedText> han_form_reading(const GreyImage& picture, const std::vector<InkColumns>& ink,
                                         std::vector<std::vector<PlacedText>> readings);

}  // namespace kiv::text_recognition
