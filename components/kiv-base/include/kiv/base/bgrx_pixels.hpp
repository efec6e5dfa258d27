#pragma once
// 32-bit little-endian pixels with blue in the low byte (the X server's
// usual 24- and 32-bit TrueColor layout) to RGBA bytes.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kiv::base {

// `pixels` pixels from `src` to `dst`, four at a time in a vector register,
// the rest one by one. Without `with_alpha` every alpha byte is 255.
inline void bgrx_to_rgba(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels, bool with_alpha) {
  using Lanes = std::uint32_t __attribute__((vector_size(16)));
  const std::uint32_t alpha = with_alpha ? 0 : 0xff000000u;
  const auto swap = [alpha](auto p) { return (p & 0xff00ff00u) | ((p >> 16) & 0xffu) | ((p & 0xffu) << 16) | alpha; };
  std::size_t i = 0;
  for (; i + 4 <= pixels; i += 4) {
    Lanes p;
    std::memcpy(&p, src + i * 4, sizeof p);
    const Lanes rgba = swap(p);
    std::memcpy(dst + i * 4, &rgba, sizeof rgba);
  }
  for (; i < pixels; ++i) {
    std::uint32_t p;
    std::memcpy(&p, src + i * 4, 4);
    const std::uint32_t rgba = swap(p);
    std::memcpy(dst + i * 4, &rgba, 4);
  }
}

}  // namespace kiv::base
