#pragma once
// Scan frames from hermetic fixture directories: a manifest.json and the
// PNG images it names (relative names joined to the directory, an absolute
// name standing by itself). Nothing is written: only regular files are
// opened, a manifest is read up to 4 MiB, and an image's chunks are
// followed by seeking, never read whole.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kiv/base/file_stamp.hpp"
#include "kiv/base/result.hpp"
#include "kiv/base/unique_fd.hpp"
#include "kiv/scan/frame.hpp"
#include "kiv/scan/producer/error.hpp"

namespace kiv::scan {

// The most the chunks before a PNG's first image data may hold: a file
// whose header chunks pass it is refused (64 MiB).
inline constexpr std::uint64_t kHeaderChunksLimit = std::uint64_t{64} << 20;

// A fixture image as it was checked: still open, with its length and the
// file's stamp from before it was read (so a later copy can tell that the
// file is still what was checked).
struct FixtureImageFile {
  kiv::base::UniqueFd file;
  std::uint64_t length = 0;
  kiv::base::FileStamp stamp;
};

// The SHA-256 digest of the first `length` bytes of the open image file
// `fd`; Io with the system's text, or "the file changed after it was read"
// when it holds fewer.
kiv::base::Result<std::array<std::uint8_t, 32>, ScanProducerError> digest_image_file(int fd, std::uint64_t length);

struct LoadedFrameFixture {
  ScanFrame frame;
  FixtureImageFile image;
};

struct LoadedFrame {
  ScanFrame frame;
};

// Width and height from a PNG's header chunks (pixels are never decoded);
// any other content fails with Io and the decoder's text.
kiv::base::Result<ScanImageDimensions, ScanProducerError> png_dimensions(std::span<const std::uint8_t> bytes);

// Zero dimensions first, then the frame's own checks.
kiv::base::Result<ScanFrame, ScanProducerError> build_scan_frame(std::string frame_id, std::uint32_t sequence_index,
                                                                 std::uint64_t captured_at_millis,
                                                                 ScanBounds window_bounds,
                                                                 std::optional<ScanBounds> viewport_bounds,
                                                                 std::uint32_t width, std::uint32_t height);

kiv::base::Result<LoadedFrameFixture, ScanProducerError> load_frame_fixture(const std::filesystem::path& fixture_dir);
// The frames in ascending sequence_index.
kiv::base::Result<std::vector<LoadedFrame>, ScanProducerError> load_multi_frame_fixture(
    const std::filesystem::path& fixture_dir);

}  // namespace kiv::scan
