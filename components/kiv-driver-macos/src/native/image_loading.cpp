// Reading image files (PNG) into the native image layout.

#include <png.h>

#include <cstring>
#include <string>

#include "native/image.hpp"

namespace kiv::driver_macos::native {

namespace {

// Larger images are refused rather than allocated (64 megapixels).
constexpr std::uint64_t kMaxPixels = 64ull * 1024 * 1024;

struct PngRead {
  png_image image;
  PngRead() {
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
  }
  ~PngRead() { png_image_free(&image); }
  PngRead(const PngRead&) = delete;
  PngRead& operator=(const PngRead&) = delete;
};

void premultiply(std::vector<std::uint8_t>& rgba) {
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const unsigned alpha = rgba[i + 3];
    if (alpha == 255) continue;
    for (std::size_t c = 0; c < 3; ++c) rgba[i + c] = static_cast<std::uint8_t>((rgba[i + c] * alpha + 127) / 255);
  }
}

}  // namespace

std::optional<NativeImage> loadImage(const std::string& path) {
  PngRead read;
  if (!png_image_begin_read_from_file(&read.image, path.c_str())) return std::nullopt;
  read.image.format = PNG_FORMAT_RGBA;
  const std::uint64_t pixels = std::uint64_t{read.image.width} * read.image.height;
  if (read.image.width == 0 || read.image.height == 0 || pixels > kMaxPixels) return std::nullopt;
  NativeImage loaded{read.image.width, read.image.height, {}};
  loaded.rgba.resize(static_cast<std::size_t>(pixels * 4));
  if (!png_image_finish_read(&read.image, nullptr, loaded.rgba.data(), 0, nullptr)) return std::nullopt;
  premultiply(loaded.rgba);
  return loaded;
}

std::optional<std::string> oversizedImage(const std::string& path) {
  PngRead read;
  if (!png_image_begin_read_from_file(&read.image, path.c_str())) return std::nullopt;
  const std::uint64_t pixels = std::uint64_t{read.image.width} * read.image.height;
  if (pixels <= kMaxPixels) return std::nullopt;
  return std::to_string(read.image.width) + "x" + std::to_string(read.image.height);
}

}  // namespace kiv::driver_macos::native
