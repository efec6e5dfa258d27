#pragma once
// Ink beside a label's words that is no glyph: an icon in colours on a
// line of grey words (a folder, a file's kind, a checked box) and a hollow
// box (an unchecked box, an unfocused terminal's cursor). The engine reads
// such ink as a letter or a sign ("@", "B", "fi", "_ |", "0").

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "ground/colour_spread.hpp"
#include "ground/screen_grey.hpp"
#include "line_box.hpp"
#include "platform_names.hpp"
#include "readings/tesseract_second_reading.hpp"

namespace kiv::text_recognition {

// A run of inked columns of a line's picture (a column is inked when one
// of its pixels is darker than kIconInkLevel): [left, right).
inline constexpr int kIconInkLevel = 128;
struct InkRun {
  int left = 0;
  int right = 0;
};
std::vector<InkRun> ink_runs(const GreyImage& picture);

// Whether the ink of `run` in the line's `picture` is a hollow box: each
// of its bounding box's four sides inked along at least kBoxSideShare
// percent of its length within its outer kBoxBandShare percent, nothing
// inked inside, the box at least half the line's `height` high and a
// third of it wide. A round glyph ("0", "O") leaves its corners bare.
inline constexpr int kBoxSideShare = 88;
inline constexpr int kBoxBandShare = 22;
bool hollow_box(const GreyImage& picture, const InkRun& run, int height);

// Whether the line's first ink runs are an icon's coloured ink: the first
// run and those after it that are coloured too (an icon of coloured bars or
// cells on a pale page leaves paper between its parts), together at most
// kIconWidthHeights line heights wide, each with at least kColouredShare
// percent of its inked pixels coloured (a colour spread of kColourSpread or
// more in `spread`, the read image's), while the line's other runs,
// together at least as wide as the icon, have no more than kGreyShare
// percent. The icon's picture starts at `left`, `top` of the read image;
// `spread` is known. Its span, and how many runs it holds.
inline constexpr int kIconWidthHeights = 2;
inline constexpr int kColourSpread = 64;
inline constexpr int kColouredShare = 25;
inline constexpr int kGreyShare = 3;
struct PictureAt {
  const GreyImage& picture;
  int left = 0;
  int top = 0;
};
struct ColouredIcon {
  InkRun span;
  std::size_t parts = 0;
};
std::optional<ColouredIcon> coloured_icon(const PictureAt& at, const ColourSpread& spread,
                                          const std::vector<InkRun>& runs, int height);

// Which of `words` (read from `at.picture`, the line `height` high) lie on
// icon ink: wholly within a hollow box's run or a coloured icon's first
// run, or within its span with fewer characters than the icon's runs under
// it (a coloured keyword's letters stand apart: "for" over three runs).
// `spread` may be unknown.
std::vector<bool> words_on_icon_ink(const PictureAt& at, const ColourSpread& spread, const std::vector<ReadWord>& words,
                                    int height);

}  // namespace kiv::text_recognition
