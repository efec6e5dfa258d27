#pragma once
// Images as the native layer handles them: tightly packed RGBA, 8 bits per
// component, colour premultiplied by alpha, rows from the top down.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kiv::driver_macos::native {

struct NativeImage {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes

  bool operator==(const NativeImage&) const = default;
};

// The image the bytes describe; none unless width and height are positive
// and there are exactly width * height * 4 bytes.
std::optional<NativeImage> nativeImageFromRgbaBytes(std::int64_t width, std::int64_t height,
                                                    std::span<const std::uint8_t> bytes);
// The same, keeping `bytes` rather than a copy of them.
std::optional<NativeImage> nativeImageFromRgbaBytes(std::int64_t width, std::int64_t height,
                                                    std::vector<std::uint8_t>&& bytes);

// The image's bytes in the same layout; none for an image without pixels or
// whose bytes do not match its size.
std::optional<std::vector<std::uint8_t>> nativeRgbaBytes(const NativeImage& image);

// The first image of a PNG file, or none when it cannot be read or decoded.
std::optional<NativeImage> loadImage(const std::string& path);

// "{width}x{height}" of a PNG file that `loadImage` refuses for its size
// (above 64 megapixels); none for any other file.
std::optional<std::string> oversizedImage(const std::string& path);

// A rectangle in image pixels, origin top-left.
struct NativeRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  bool operator==(const NativeRect&) const = default;
};

// The smallest rectangle with whole-number origin and size that contains
// `rect` (a negative size is first turned round to start at the other edge).
NativeRect nativeIntegralRect(const NativeRect& rect);

// "(x, y, width, height)", each value with at least one decimal digit.
std::string nativeRectText(const NativeRect& rect);

// The part of `image` inside `rect` (clipped to the image); none when they
// do not overlap.
std::optional<NativeImage> nativeCropImage(const NativeImage& image, const NativeRect& rect);
// The same; a crop that covers the whole image is `image` itself, not a copy.
std::optional<NativeImage> nativeCropImage(NativeImage&& image, const NativeRect& rect);

}  // namespace kiv::driver_macos::native
