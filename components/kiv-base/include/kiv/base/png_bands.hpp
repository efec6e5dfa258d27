#pragma once
// A PNG file of 8-bit RGBA pixels written in bands of rows: each band is
// filtered and compressed on its own, by whichever thread feeds it, and the
// bands join into one zlib stream. Rows may come in any number at a time,
// from RGBA pixels or from 32-bit BGRX ones (the X server's TrueColor
// layout), which are converted on the way.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kiv/base/result.hpp"

namespace kiv::base {

enum class PixelOrder {
  rgba,  // red, green, blue, alpha bytes
  bgrx,  // little-endian 32-bit words with blue in the low byte; alpha 255
};

class PngBands {
 public:
  // Bands for an image of `width` x `height` on `cores` threads: as many as
  // the image is worth, at most `cores` and 8. Fails for an empty image or
  // one too large for PNG.
  static Result<PngBands, std::string> plan(std::uint32_t width, std::uint32_t height, std::size_t cores);

  PngBands(PngBands&&) noexcept;
  PngBands& operator=(PngBands&&) noexcept;
  ~PngBands();

  std::size_t band_count() const;
  std::uint32_t first_row(std::size_t band) const;
  std::uint32_t end_row(std::size_t band) const;

  // The next `rows` rows of `band`, `stride` bytes apart, width pixels
  // each. One thread at a time per band; rows beyond the band are ignored.
  void add_rows(std::size_t band, const std::uint8_t* pixels, std::size_t stride, std::uint32_t rows,
                PixelOrder order);

  // The file, once every band has all its rows.
  Result<std::vector<std::uint8_t>, std::string> finish();

 private:
  struct Band;
  PngBands(std::uint32_t width, std::uint32_t height, std::vector<std::unique_ptr<Band>> bands);
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::vector<std::unique_ptr<Band>> bands_;
};

// The whole image in bands on up to `cores` threads.
Result<std::vector<std::uint8_t>, std::string> encode_png(std::uint32_t width, std::uint32_t height,
                                                          const std::uint8_t* pixels, std::size_t stride,
                                                          PixelOrder order, std::size_t cores);

}  // namespace kiv::base
