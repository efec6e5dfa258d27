#pragma once
// A grey level from a pixel's weighted sum without a division.

namespace kiv::text_recognition {

// Turns `sum` into min(255, sum / 1000), for every sum up to 511000 (the
// largest a pixel's 299 R + 587 G + 114 B + 500 comes to, each channel up
// to 510 with white added): sum / 1000 is (sum / 8) / 125, and sum / 8 over 125 is
// sum / 8 * 33555 / 2^22 wherever the level is under 256 (the product's
// error stays under one 125th); larger sums come out 256 or more. `Sum`
// is an unsigned 32-bit word or a vector of them (taken by reference: a
// wide vector is no value to pass).
template <typename Sum>
void to_grey_level(Sum& sum) {
  sum = ((sum >> 3) * 33555u) >> 22;
  sum = sum > 255u ? 255u : sum;
}

}  // namespace kiv::text_recognition
