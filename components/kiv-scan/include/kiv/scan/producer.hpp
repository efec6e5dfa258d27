#pragma once
// Scan frames from hermetic fixture directories: a manifest.json and the
// PNG images it names. Nothing else is read and nothing is written.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kiv/base/result.hpp"
#include "kiv/scan/frame.hpp"
#include "kiv/scan/producer/error.hpp"

namespace kiv::scan {

struct LoadedFrameFixture {
  ScanFrame frame;
  std::vector<std::uint8_t> png_bytes;  // the file's bytes, unchanged
};

struct LoadedFrame {
  ScanFrame frame;
  std::vector<std::uint8_t> png_bytes;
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
