#pragma once
// The frames of a loaded multi-frame fixture, without their images.

#include <vector>

#include "kiv/scan/frame.hpp"
#include "kiv/scan/producer.hpp"

namespace kiv::scan {

struct ScanFrameBundle {
  std::vector<ScanFrame> frames;  // ascending sequence_index

  // Takes the frames and drops the images.
  static ScanFrameBundle from_loaded(std::vector<LoadedFrame> loaded);
};

}  // namespace kiv::scan
