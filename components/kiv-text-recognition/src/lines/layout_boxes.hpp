#pragma once
// A line's box between the layout picture and the read image, and which
// pixels of its picture hold its words.

#include <cstdint>
#include <vector>

#include "ground/screen_grey.hpp"
#include "line_box.hpp"

namespace kiv::text_recognition {

// The pixels of a line's picture that hold its words (the word inside a
// button's outline): the rest of the picture is paper. Row by row over
// `box`, a box of the layout picture, 1 where kept; `scale` is how many
// pixels of the read image one of its pixels spans.
struct LineMask {
  LineBox box;
  LayoutScale scale;
  std::vector<std::uint8_t> keep;
  // Whether the pixel at (x, y) of the read image is kept.
  bool keeps(int x, int y) const;
};

// `box`, in the layout picture's pixels, as a box of an image `width` x
// `height`: its edges moved outwards to whole pixels, kept within the image.
LineBox scaled_box(const LineBox& box, LayoutScale scale, int width, int height);
// `box`, in the read image's pixels, as a box of the layout picture: its
// edges moved outwards to whole pixels.
LineBox layout_box(const LineBox& box, LayoutScale scale);

}  // namespace kiv::text_recognition
