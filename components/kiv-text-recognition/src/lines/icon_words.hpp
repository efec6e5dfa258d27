#pragma once
// Words read from icons: a window's icon and buttons on its title bar, a
// dialog's picture, a stippled grip. Glyphs are drawn with strokes; an
// icon holds filled areas (a button's face, the dark pane of a window's
// icon, a stipple the enlargement greys over), which the engine reads as
// short unsure words ("000" and "25 ®" for a title bar's buttons, "[om"
// for a window's icon).

#include <cstddef>
#include <vector>

#include "ground/screen_grey.hpp"
#include "line_box.hpp"
#include "readings/tesseract_second_reading.hpp"

namespace kiv::text_recognition {

// A line's picture as read (dark ink on white), and the squares of filled
// ink in it: pixels darker than kIconInkBelow within kFlatStep levels of
// the pixels left of and above them. An icon fills areas so; a glyph's
// strokes are narrow between their edges, however bold, and a bitmap
// font's enlarged strokes alternate with the grey of their blurred gaps.
class FilledInk {
 public:
  explicit FilledInk(const GreyImage& picture);
  // The side of the largest square of ink lying within the columns `left`
  // to `right` (exclusive).
  int largest_square(int left, int right) const;

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<int> sides_;  // per pixel: the square ending there, bottom right
};

inline constexpr int kIconInkBelow = 224;
inline constexpr int kFlatStep = 32;

// A word over columns of `ink` that hold a square of filled ink at least a
// kIconShare-th of the line's `height` on a side is read from an icon when
// it is read with less confidence than kSureIconWord or holds no letter
// or digit (a window's icon read "=", "Os"); not a word of kLongWord
// characters or more whose square spans less than a kIconWidthShare-th of
// its width: a bold bitmap font fills the gaps of its "m", one glyph of a
// prompt's "mail@relay:/var/log$".
inline constexpr double kSureIconWord = 0.8;
inline constexpr int kIconShare = 3;
inline constexpr std::size_t kLongWord = 8;
inline constexpr int kIconWidthShare = 4;
bool read_from_icon(const FilledInk& ink, const ReadWord& word, int height);

// A word of two characters or more read with less confidence than
// kSureIconWord from ink with no column of paper in it, at most a quarter
// wider than the line's `height`, is read from an icon: glyphs that narrow
// stand apart, and a window's icon beside its title, read alone, comes
// back as letters ("ray"). A column is paper when none of its pixels in
// the line's `picture` is darker than kBlotInkBelow.
inline constexpr int kBlotInkBelow = 128;
bool letters_from_one_blot(const GreyImage& picture, const ReadWord& word, int height);

// A word read with less confidence than kSureIconWord beside other words
// is read from an icon when the run of inked columns it lies in (columns
// with a pixel darker than kBlotInkBelow in the line's `picture`), which
// holds no other word, has ink at least kIconHeights times as high as the
// tallest ink of the other words: a dialog's icon set apart left of its
// message, read "A" or "9". A line's glyphs, descenders and capitals
// included, are about as high as one another.
inline constexpr int kIconHeights = 2;
bool taller_than_its_words(const GreyImage& picture, const std::vector<ReadWord>& words, std::size_t index);

// Which of `words` (read from a line's picture whose origin lies at `left`
// of the read image `image`; `line` the line's box there) are a window's
// buttons beside its title: the longest run of words at either end of the
// line, each read with less confidence than kSureIconWord, whose ink is
// nothing but boxes and what they hold (see boxes_at): the signs of the
// buttons, each in its square frame.
std::vector<bool> words_on_buttons(const GreyImage& image, const LineBox& line, int left,
                                   const std::vector<ReadWord>& words);

// Which of `words`, read from a line's `picture`, were read from icons:
// each word read_from_icon or taller_than_its_words takes, the words on
// buttons, and the line's one word when letters_from_one_blot takes it (a
// window's icon the layout set apart from its title).
std::vector<bool> words_from_icons(const GreyImage& picture, const GreyImage& image, const LineBox& line, int left,
                                   const std::vector<ReadWord>& words);

}  // namespace kiv::text_recognition
