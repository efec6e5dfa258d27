#include "native/image.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

namespace kiv::driver_macos::native {

namespace {

// The byte count of a width x height image, or none when it does not fit.
std::optional<std::size_t> rgbaSize(std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  constexpr auto kMax = static_cast<std::uint64_t>(SIZE_MAX / 4);
  const auto w = static_cast<std::uint64_t>(width);
  const auto h = static_cast<std::uint64_t>(height);
  if (w > kMax / h) return std::nullopt;
  return static_cast<std::size_t>(w * h * 4);
}

std::string numberText(double value) {
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e16) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
  }
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::optional<NativeImage> nativeImageFromRgbaBytes(std::int64_t width, std::int64_t height,
                                                    std::span<const std::uint8_t> bytes) {
  auto size = rgbaSize(width, height);
  if (!size || bytes.size() != *size) return std::nullopt;
  return NativeImage{width, height, std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
}

std::optional<NativeImage> nativeImageFromRgbaBytes(std::int64_t width, std::int64_t height,
                                                    std::vector<std::uint8_t>&& bytes) {
  auto size = rgbaSize(width, height);
  if (!size || bytes.size() != *size) return std::nullopt;
  return NativeImage{width, height, std::move(bytes)};
}

std::optional<std::vector<std::uint8_t>> nativeRgbaBytes(const NativeImage& image) {
  auto size = rgbaSize(image.width, image.height);
  if (!size || image.rgba.size() != *size) return std::nullopt;
  return image.rgba;
}

NativeRect nativeIntegralRect(const NativeRect& rect) {
  double x = rect.x;
  double y = rect.y;
  double width = rect.width;
  double height = rect.height;
  if (width < 0) {
    x += width;
    width = -width;
  }
  if (height < 0) {
    y += height;
    height = -height;
  }
  const double left = std::floor(x);
  const double top = std::floor(y);
  return NativeRect{left, top, std::ceil(x + width) - left, std::ceil(y + height) - top};
}

std::string nativeRectText(const NativeRect& rect) {
  return "(" + numberText(rect.x) + ", " + numberText(rect.y) + ", " + numberText(rect.width) + ", " +
         numberText(rect.height) + ")";
}

std::optional<NativeImage> nativeCropImage(const NativeImage& image, const NativeRect& rect) {
  const double left = std::max(rect.x, 0.0);
  const double top = std::max(rect.y, 0.0);
  const double right = std::min(rect.x + rect.width, static_cast<double>(image.width));
  const double bottom = std::min(rect.y + rect.height, static_cast<double>(image.height));
  if (!(right > left) || !(bottom > top)) return std::nullopt;
  // Whole-pixel bounds: the part of every pixel the rectangle touches.
  const auto x0 = static_cast<std::int64_t>(std::floor(left));
  const auto y0 = static_cast<std::int64_t>(std::floor(top));
  const auto x1 = static_cast<std::int64_t>(std::ceil(right));
  const auto y1 = static_cast<std::int64_t>(std::ceil(bottom));
  NativeImage cropped{x1 - x0, y1 - y0, {}};
  cropped.rgba.resize(static_cast<std::size_t>(cropped.width * cropped.height * 4));
  const auto row_bytes = static_cast<std::size_t>(cropped.width * 4);
  for (std::int64_t row = 0; row < cropped.height; ++row) {
    const auto source = static_cast<std::size_t>(((y0 + row) * image.width + x0) * 4);
    std::memcpy(cropped.rgba.data() + static_cast<std::size_t>(row) * row_bytes, image.rgba.data() + source, row_bytes);
  }
  return cropped;
}

std::optional<NativeImage> nativeCropImage(NativeImage&& image, const NativeRect& rect) {
  if (image.width > 0 && image.height > 0 && image.rgba.size() == static_cast<std::size_t>(image.width * image.height * 4) &&
      rect.x <= 0 && rect.y <= 0 && rect.x + rect.width >= static_cast<double>(image.width) &&
      rect.y + rect.height >= static_cast<double>(image.height)) {
    return std::move(image);
  }
  return nativeCropImage(static_cast<const NativeImage&>(image), rect);
}

}  // namespace kiv::driver_macos::native
