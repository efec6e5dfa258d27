#pragma once
// Fixture directories made by the tests: manifests as text, PNG images of
// a given size.

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <png.h>

namespace kiv::scan::testing {

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kiv-scan-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A grey PNG of the given size.
inline std::string png_bytes(std::uint32_t width, std::uint32_t height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_GRAY;
  std::vector<std::uint8_t> pixels(std::size_t{width} * height, 0x80);
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) std::abort();
  std::string bytes(size, '\0');
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr)) std::abort();
  bytes.resize(size);
  return bytes;
}

inline std::string bounds_text(long x, long y, long width, long height) {
  return "{\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) + ",\"width\":" + std::to_string(width) +
         ",\"height\":" + std::to_string(height) + "}";
}

// One entry of a multi-frame manifest.
inline std::string entry_text(const std::string& frame_id, unsigned sequence_index, const std::string& file_name) {
  return "{\"frame_id\":\"" + frame_id + "\",\"sequence_index\":" + std::to_string(sequence_index) +
         ",\"captured_at_millis\":" + std::to_string(100 * sequence_index) +
         ",\"window_bounds\":" + bounds_text(0, 0, 640, 480) + ",\"image\":{\"file_name\":\"" + file_name + "\"}}";
}

}  // namespace kiv::scan::testing
