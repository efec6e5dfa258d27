#pragma once
// UTF-8 sequence decoding.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kiv::base {

struct Utf8Step {
  // Bytes taken: the whole sequence when valid, else the maximal invalid
  // subpart (at least one byte), as replacement-character decoders count it.
  std::size_t length;
  bool valid;
  std::uint32_t code_point;  // meaningful only when valid
};

// Decodes the sequence at the start of `s` (which must not be empty).
inline Utf8Step decode_utf8_step(std::string_view s) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(0);
  if (b0 < 0x80) return {1, true, b0};
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  std::uint32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {1, false, 0};
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (k >= s.size()) return {k, false, 0};
    unsigned char b = byte(k);
    unsigned char low_bound = k == 1 ? lo : 0x80;
    unsigned char high_bound = k == 1 ? hi : 0xBF;
    if (b < low_bound || b > high_bound) return {k, false, 0};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {need + 1, true, cp};
}

// Length of the valid sequence at the start of `s`, or 0 when invalid.
inline std::size_t valid_utf8_sequence_length(std::string_view s) {
  Utf8Step step = decode_utf8_step(s);
  return step.valid ? step.length : 0;
}

}  // namespace kiv::base
