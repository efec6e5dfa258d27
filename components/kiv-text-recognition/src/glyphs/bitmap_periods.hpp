#pragma once
// Glyphs tesseract reads as their look-alikes. A bitmap font's period is a
// small diamond that hangs a pixel below the baseline, as a comma's tail
// does, and tesseract reads it as a comma
// ("notes,txt", "4,12"). A comma's tail runs down to the left; the diamond
// is as wide as high and even on both sides.

#include "ground/screen_grey.hpp"
#include "line_box.hpp"

namespace kiv::text_recognition {

// True when the ink of `box` in `picture` (dark ink on white) is a period
// drawn as a diamond: one dot, at least kMinPeriodSide pixels each way, no
// higher than wide and at least two thirds as high, and the ink of its
// lowest third centred under that of its top third within a
// kPeriodEvenDivisor-th of its width.
inline constexpr int kMinPeriodSide = 4;
inline constexpr int kPeriodEvenDivisor = 6;
bool diamond_period(const GreyImage& picture, const LineBox& box);

}  // namespace kiv::text_recognition
