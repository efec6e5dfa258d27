#pragma once
// A fixture image checked without reading it whole: its chunk headers are
// followed by seeking (a PNG cut short is refused, and so is one whose
// chunks before the image data pass kHeaderChunksLimit), and the decoder
// reads only those chunks, from the file.

#include <cstdint>
#include <filesystem>

#include "kiv/base/result.hpp"
#include "kiv/scan/producer.hpp"

namespace kiv::scan::detail {

struct ReadImage {
  FixtureImageFile file;
  ScanImageDimensions dimensions;
};

// The image `file_name` joined to `fixture_dir` (an absolute name stands by
// itself). A name holding NUL and a special file (FIFO, device, socket) are
// refused; a missing path or a directory is `FixtureImageMissing`.
kiv::base::Result<ReadImage, ScanProducerError> read_fixture_image(const std::filesystem::path& fixture_dir,
                                                                   const std::string& file_name);

// Width and height from the header chunks in the first `size` bytes of the
// open file `fd`, as `png_dimensions` reads them from memory.
kiv::base::Result<ScanImageDimensions, ScanProducerError> png_file_dimensions(int fd, std::uint64_t size);

}  // namespace kiv::scan::detail
