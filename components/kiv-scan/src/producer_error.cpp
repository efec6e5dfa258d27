#include "kiv/scan/producer/error.hpp"

#include <utility>

namespace kiv::scan {

ScanProducerError ScanProducerError::invalid(InvalidFrame frame) {
  ScanProducerError error{Kind::InvalidFrame, {}};
  error.invalid_frame = std::move(frame);
  return error;
}

ScanProducerError ScanProducerError::make(Kind kind, std::string detail) {
  return ScanProducerError{kind, std::move(detail)};
}

std::string ScanProducerError::to_string() const {
  switch (kind) {
    case Kind::InvalidFrame: return invalid_frame.to_string();
    case Kind::FixtureImageMissing: return "fixture image missing: " + detail;
    case Kind::FixtureImageRefused: return "fixture image refused: " + detail;
    case Kind::ZeroImageDimensions: return "image has zero width or height";
    case Kind::Io: return detail;
    case Kind::Json: return "json parse error: " + detail;
    case Kind::NoFrames: return "fixture contains no frames";
    case Kind::DuplicateFrameId: return "duplicate frame_id in fixture: " + detail;
    case Kind::DuplicateSequenceIndex: return "duplicate sequence_index in fixture: " + detail;
  }
  return detail;
}

}  // namespace kiv::scan
