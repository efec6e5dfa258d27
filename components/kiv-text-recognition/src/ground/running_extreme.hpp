#pragma once
// The largest or smallest sample within a span along every row or column
// of a grey picture.

#include "ground/screen_grey.hpp"

namespace kiv::text_recognition {

// The largest (or smallest, with `larger` false) of the `span` samples
// centred on each sample of every row (`along_rows`) or column of `in`.
// Samples beyond the image count as absent.
GreyImage running_extreme(const GreyImage& in, int span, bool larger, bool along_rows);

}  // namespace kiv::text_recognition
