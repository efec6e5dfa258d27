#pragma once
// A fast PNG encoder for screen captures (see kiv/base/png_bands.hpp): the
// rows cut into bands compressed on the machine's cores.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kiv/base/result.hpp"

namespace kiv::cli_invoke::artifact {

// `rgba` holds exactly width * height * 4 bytes, rows top to bottom.
kiv::base::Result<std::vector<std::uint8_t>, std::string> encode_rgba_png(std::uint32_t width, std::uint32_t height,
                                                                          std::span<const std::uint8_t> rgba);

}  // namespace kiv::cli_invoke::artifact
