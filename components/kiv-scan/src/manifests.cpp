#include "manifests.hpp"

#include "record_reader.hpp"

namespace kiv::scan::detail {
namespace {

using kiv::base::read_i64;
using kiv::base::read_string;
using kiv::base::read_u32;
using kiv::base::read_u64;

Read<ScanBounds> read_bounds(const Node& node) {
  static const RecordForm<ScanBounds> form{"struct ScanBounds",
                                           "struct ScanBounds with 4 elements",
                                           {
                                               {"x", true, into(&ScanBounds::x, read_i64)},
                                               {"y", true, into(&ScanBounds::y, read_i64)},
                                               {"width", true, into(&ScanBounds::width, read_i64)},
                                               {"height", true, into(&ScanBounds::height, read_i64)},
                                           }};
  return read_record(node, form);
}

// null or absent: no bounds.
Read<std::optional<ScanBounds>> read_optional_bounds(const Node& node) {
  if (node.kind == Node::Kind::Null) return std::optional<ScanBounds>();
  auto bounds = read_bounds(node);
  if (!bounds) return kiv::base::err(std::move(bounds).error());
  return std::optional<ScanBounds>(bounds.value());
}

Read<FixtureImage> read_image(const Node& node) {
  static const RecordForm<FixtureImage> form{"struct FixtureImage",
                                             "struct FixtureImage with 1 element",
                                             {{"file_name", true, into(&FixtureImage::file_name, read_string)}}};
  return read_record(node, form);
}

Read<FixtureManifest> read_manifest(const Node& node) {
  using M = FixtureManifest;
  static const RecordForm<M> form{"struct FixtureManifest",
                                  "struct FixtureManifest with 7 elements",
                                  {
                                      {"scenario", true, into(&M::scenario, read_string)},
                                      {"frame_id", true, into(&M::frame_id, read_string)},
                                      {"sequence_index", true, into(&M::sequence_index, read_u32)},
                                      {"captured_at_millis", true, into(&M::captured_at_millis, read_u64)},
                                      {"window_bounds", true, into(&M::window_bounds, read_bounds)},
                                      {"viewport_bounds", false, into(&M::viewport_bounds, read_optional_bounds)},
                                      {"image", true, into(&M::image, read_image)},
                                  }};
  return read_record(node, form);
}

Read<MultiFrameFixtureEntry> read_entry(const Node& node) {
  using E = MultiFrameFixtureEntry;
  static const RecordForm<E> form{"struct MultiFrameFixtureEntry",
                                  "struct MultiFrameFixtureEntry with 6 elements",
                                  {
                                      {"frame_id", true, into(&E::frame_id, read_string)},
                                      {"sequence_index", true, into(&E::sequence_index, read_u32)},
                                      {"captured_at_millis", true, into(&E::captured_at_millis, read_u64)},
                                      {"window_bounds", true, into(&E::window_bounds, read_bounds)},
                                      {"viewport_bounds", false, into(&E::viewport_bounds, read_optional_bounds)},
                                      {"image", true, into(&E::image, read_image)},
                                  }};
  return read_record(node, form);
}

Read<MultiFrameFixtureManifest> read_multi_frame(const Node& node) {
  using M = MultiFrameFixtureManifest;
  static const RecordForm<M> form{"struct MultiFrameFixtureManifest",
                                  "struct MultiFrameFixtureManifest with 2 elements",
                                  {
                                      {"scenario", true, into(&M::scenario, read_string)},
                                      {"frames", true, into(&M::frames, sequence_of(read_entry))},
                                  }};
  return read_record(node, form);
}

Read<ObservationFixture> read_observation(const Node& node) {
  using O = ObservationFixture;
  static const RecordForm<O> form{"struct ObservationFixture",
                                  "struct ObservationFixture with 2 elements",
                                  {
                                      {"observation_id", true, into(&O::observation_id, read_string)},
                                      {"label", true, into(&O::label, read_string)},
                                  }};
  return read_record(node, form);
}

Read<CoverageFixture> read_coverage(const Node& node) {
  using C = CoverageFixture;
  static const RecordForm<C> form{
      "struct CoverageFixture",
      "struct CoverageFixture with 3 elements",
      {
          {"scenario", true, into(&C::scenario, read_string)},
          {"frame_fixture", true, into(&C::frame_fixture, read_string)},
          {"observations_by_frame", true,
           into(&C::observations_by_frame, sequence_of(sequence_of(read_observation)))},
      }};
  return read_record(node, form);
}

}  // namespace

kiv::base::Result<FixtureManifest, kiv::base::JsonError> read_fixture_manifest(std::string_view text) {
  return kiv::base::read_text<FixtureManifest>(text, read_manifest);
}

kiv::base::Result<MultiFrameFixtureManifest, kiv::base::JsonError> read_multi_frame_manifest(std::string_view text) {
  return kiv::base::read_text<MultiFrameFixtureManifest>(text, read_multi_frame);
}

kiv::base::Result<CoverageFixture, kiv::base::JsonError> read_coverage_fixture(std::string_view text) {
  return kiv::base::read_text<CoverageFixture>(text, read_coverage);
}

}  // namespace kiv::scan::detail
