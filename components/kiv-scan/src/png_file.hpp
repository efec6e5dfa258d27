#pragma once
// One pass over a fixture image: its bytes are hashed as they are read
// and its chunks are followed to IEND, so a PNG cut short is refused
// without decoding its pixels.

#include <cstdint>
#include <filesystem>

#include "kiv/base/result.hpp"
#include "kiv/scan/producer.hpp"

namespace kiv::scan::detail {

struct ReadImage {
  FixtureImageFile file;
  ScanImageDimensions dimensions;
};

// The image at `file_name` inside `fixture_dir`. A name holding NUL, an
// absolute name, a `..` step or a link that leads out of the folder is
// refused; a path that is not a regular file is `FixtureImageMissing`.
kiv::base::Result<ReadImage, ScanProducerError> read_fixture_image(const std::filesystem::path& fixture_dir,
                                                                   const std::string& file_name);

}  // namespace kiv::scan::detail
