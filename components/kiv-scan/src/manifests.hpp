#pragma once
// The fixture manifests and their readers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/base/json.hpp"
#include "kiv/base/result.hpp"
#include "kiv/scan/association.hpp"
#include "kiv/scan/frame.hpp"

namespace kiv::scan::detail {

struct FixtureImage {
  std::string file_name;
};

struct FixtureManifest {
  std::string scenario;
  std::string frame_id;
  std::uint32_t sequence_index = 0;
  std::uint64_t captured_at_millis = 0;
  ScanBounds window_bounds;
  std::optional<ScanBounds> viewport_bounds;
  FixtureImage image;
};

struct MultiFrameFixtureEntry {
  std::string frame_id;
  std::uint32_t sequence_index = 0;
  std::uint64_t captured_at_millis = 0;
  ScanBounds window_bounds;
  std::optional<ScanBounds> viewport_bounds;
  FixtureImage image;
};

struct MultiFrameFixtureManifest {
  std::string scenario;
  std::vector<MultiFrameFixtureEntry> frames;
};

struct ObservationFixture {
  std::string observation_id;
  std::string label;
};

struct CoverageFixture {
  std::string scenario;
  std::string frame_fixture;
  std::vector<std::vector<ObservationFixture>> observations_by_frame;
};

// The whole text as one record; errors are the reader's messages with the
// position at their end.
kiv::base::Result<FixtureManifest, kiv::base::JsonError> read_fixture_manifest(std::string_view text);
kiv::base::Result<MultiFrameFixtureManifest, kiv::base::JsonError> read_multi_frame_manifest(std::string_view text);
kiv::base::Result<CoverageFixture, kiv::base::JsonError> read_coverage_fixture(std::string_view text);

// One list of observations per inner array, in order.
std::vector<std::vector<FrameObservation>> observations_from_fixture(const CoverageFixture& fixture);

}  // namespace kiv::scan::detail
