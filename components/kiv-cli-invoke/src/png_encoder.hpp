#pragma once
// A fast PNG encoder for screen captures: 8-bit RGBA, the "sub" filter on
// every row, zlib level 1 with run-length matching, the rows cut into bands
// that are compressed in parallel and joined into one zlib stream.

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
