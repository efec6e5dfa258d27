#include "kiv/scan/reader.hpp"

#include <utility>

namespace kiv::scan {

ScanFrameBundle ScanFrameBundle::from_loaded(std::vector<LoadedFrame> loaded) {
  ScanFrameBundle bundle;
  bundle.frames.reserve(loaded.size());
  for (LoadedFrame& frame : loaded) bundle.frames.push_back(std::move(frame.frame));
  return bundle;
}

}  // namespace kiv::scan
