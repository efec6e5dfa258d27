#include "kiv/platform/capture.hpp"

#include "kiv/base/cores.hpp"
#include "kiv/base/png_bands.hpp"

namespace kiv::platform {

Result<PngImage> ScreenCapture::capture_region_png(Rect region) {
  auto image = capture_region(region);
  if (!image.ok()) return kiv::base::err(image.error());
  if (image->width <= 0 || image->height <= 0 ||
      image->rgba.size() != static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height) * 4) {
    return kiv::base::err(Error{ErrorKind::failed, "the capture's pixels do not match its size", ""});
  }
  auto png = kiv::base::encode_png(static_cast<std::uint32_t>(image->width), static_cast<std::uint32_t>(image->height),
                                   image->rgba.data(), static_cast<std::size_t>(image->width) * 4,
                                   kiv::base::PixelOrder::rgba, kiv::base::usable_cores());
  if (!png) return kiv::base::err(Error{ErrorKind::failed, "cannot encode the capture: " + png.error(), ""});
  return PngImage{image->width, image->height, std::move(*png)};
}

}  // namespace kiv::platform
