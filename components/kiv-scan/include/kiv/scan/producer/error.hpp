#pragma once
// Every failure of the frame producer; its text is what callers show.

#include <cstdint>
#include <string>

#include "kiv/scan/frame.hpp"

namespace kiv::scan {

struct ScanProducerError {
  enum class Kind {
    InvalidFrame,
    FixtureImageMissing,
    FixtureImageRefused,
    ZeroImageDimensions,
    Io,
    Json,
    NoFrames,
    DuplicateFrameId,
    DuplicateSequenceIndex,
  };
  Kind kind;
  // The frame check that failed (InvalidFrame), the path (FixtureImageMissing),
  // why the image's name is refused (FixtureImageRefused),
  // the system's or decoder's text (Io), the reader's message (Json), the
  // repeated id or index (Duplicate*).
  std::string detail;
  InvalidFrame invalid_frame{InvalidFrame::Kind::InvalidBounds, {}};

  static ScanProducerError invalid(InvalidFrame frame);
  static ScanProducerError make(Kind kind, std::string detail = {});

  std::string to_string() const;
};

}  // namespace kiv::scan
