#pragma once
// The box of a text line, the place every stage looks at.

namespace kiv::text_recognition {

// A text line's box in the image's pixels.
struct LineBox {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

}  // namespace kiv::text_recognition
