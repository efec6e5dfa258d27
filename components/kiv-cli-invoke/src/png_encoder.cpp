#include "png_encoder.hpp"

#include "kiv/base/cores.hpp"
#include "kiv/base/png_bands.hpp"

namespace kiv::cli_invoke::artifact {

kiv::base::Result<std::vector<std::uint8_t>, std::string> encode_rgba_png(std::uint32_t width, std::uint32_t height,
                                                                          std::span<const std::uint8_t> rgba) {
  return kiv::base::encode_png(width, height, rgba.data(), std::size_t{width} * 4, kiv::base::PixelOrder::rgba,
                               kiv::base::usable_cores());
}

}  // namespace kiv::cli_invoke::artifact
