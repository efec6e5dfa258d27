#pragma once
// Checks shared by the text recognition tests.

#include <gtest/gtest.h>

#include "kiv/driver_macos/native/bridge.hpp"

namespace kiv::driver_macos::native {

// Every entry column of the response has `n` elements.
inline void expectOcrColumnsOfLength(const NativeOcrTextResponse& r, std::size_t n) {
  EXPECT_EQ(r.match_indices.size(), n);
  EXPECT_EQ(r.texts.size(), n);
  EXPECT_EQ(r.confidences.size(), n);
  EXPECT_EQ(r.x_values.size(), n);
  EXPECT_EQ(r.y_values.size(), n);
  EXPECT_EQ(r.width_values.size(), n);
  EXPECT_EQ(r.height_values.size(), n);
}

}  // namespace kiv::driver_macos::native
