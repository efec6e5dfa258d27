#pragma once
// Small PNG fixtures written by the tests themselves.

#include <png.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

namespace kiv::driver_macos::native::image_fixtures {

struct Rgba {
  std::uint8_t r, g, b, a;
};

// A width x height canvas of straight (not premultiplied) RGBA.
class Canvas {
 public:
  Canvas(int width, int height, Rgba fill) : width_(width), height_(height) {
    pixels_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    fillRect(0, 0, width, height, fill);
  }

  // Fills columns x .. x+w-1 of rows y .. y+h-1.
  Canvas& fillRect(int x, int y, int w, int h, Rgba colour) {
    for (int row = y; row < y + h; ++row)
      for (int col = x; col < x + w; ++col) {
        auto* p = &pixels_[(static_cast<std::size_t>(row) * static_cast<std::size_t>(width_) +
                            static_cast<std::size_t>(col)) *
                           4];
        p[0] = colour.r;
        p[1] = colour.g;
        p[2] = colour.b;
        p[3] = colour.a;
      }
    return *this;
  }

  bool writePng(const std::filesystem::path& path) const {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width_);
    image.height = static_cast<png_uint_32>(height_);
    image.format = PNG_FORMAT_RGBA;
    const bool ok = png_image_write_to_file(&image, path.c_str(), 0, pixels_.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
  }

  const std::vector<std::uint8_t>& pixels() const { return pixels_; }

 private:
  int width_;
  int height_;
  std::vector<std::uint8_t> pixels_;
};

inline constexpr Rgba kWhite{255, 255, 255, 255};
inline constexpr Rgba kRed{255, 0, 0, 255};

// A private directory for one test, removed afterwards.
class FixtureDirectory {
 public:
  FixtureDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kiv-native-img-XXXXXX").string();
    if (char* made = ::mkdtemp(pattern.data())) path_ = made;
  }
  ~FixtureDirectory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  FixtureDirectory(const FixtureDirectory&) = delete;
  FixtureDirectory& operator=(const FixtureDirectory&) = delete;
  std::filesystem::path operator/(const char* name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace kiv::driver_macos::native::image_fixtures
