#include <string_view>
#include <utility>

#include "files.hpp"
#include "kiv/base/quote.hpp"
#include "kiv/scan/producer.hpp"
#include "kiv/scan/producer/coverage.hpp"
#include "kiv/scan/reader.hpp"
#include "manifests.hpp"

namespace kiv::scan {

std::string CoverageProducerError::to_string() const {
  switch (kind) {
    case Kind::ManifestMissing: return "coverage fixture manifest missing: " + detail;
    case Kind::ManifestInvalid: return "coverage fixture manifest invalid: " + detail;
    case Kind::FrameCountMismatch:
    case Kind::FrameFixtureNotFound:
    case Kind::Scan:
    case Kind::Io: return detail;
  }
  return detail;
}

namespace detail {

std::vector<std::vector<FrameObservation>> observations_from_fixture(const CoverageFixture& fixture) {
  std::vector<std::vector<FrameObservation>> lists;
  lists.reserve(fixture.observations_by_frame.size());
  for (const auto& frame : fixture.observations_by_frame) {
    std::vector<FrameObservation>& list = lists.emplace_back();
    list.reserve(frame.size());
    for (const ObservationFixture& observation : frame) list.push_back({observation.observation_id, observation.label});
  }
  return lists;
}

}  // namespace detail

namespace {

using Kind = CoverageProducerError::Kind;

CoverageProducerError not_found(const std::string& frame_fixture, const std::filesystem::path& tried) {
  return CoverageProducerError{Kind::FrameFixtureNotFound, "frame fixture not found at resolved path (frame_fixture=" +
                                                               frame_fixture +
                                                               ", resolved_path=" + detail::display(tried) + ")"};
}

}  // namespace

kiv::base::Result<CoverageView, CoverageProducerError> build_coverage_fixture(const std::filesystem::path& scenario_dir) {
  const std::filesystem::path manifest_path = scenario_dir / "manifest.json";
  if (!detail::is_regular_file(manifest_path)) {
    return kiv::base::err(CoverageProducerError{Kind::ManifestMissing, detail::display(manifest_path)});
  }
  auto bytes = detail::read_limited(manifest_path, detail::kManifestLimit);
  if (!bytes) return kiv::base::err(CoverageProducerError{Kind::Io, std::move(bytes).error()});
  std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (!kiv::base::is_valid_utf8(text)) {
    return kiv::base::err(CoverageProducerError{Kind::Io, "stream did not contain valid UTF-8"});
  }
  auto fixture = detail::read_coverage_fixture(text);
  if (!fixture) return kiv::base::err(CoverageProducerError{Kind::ManifestInvalid, fixture.error().to_string()});

  // An absolute frame_fixture stands by itself: it needs no root.
  const std::filesystem::path frame_fixture(fixture->frame_fixture);
  auto parent = lexical_parent(scenario_dir);
  auto root = parent ? lexical_parent(*parent) : std::nullopt;
  if (!root && !frame_fixture.is_absolute()) return kiv::base::err(not_found(fixture->frame_fixture, scenario_dir));
  const std::filesystem::path frames_dir = frame_fixture.is_absolute() ? frame_fixture : *root / frame_fixture;
  if (!detail::is_directory(frames_dir)) return kiv::base::err(not_found(fixture->frame_fixture, frames_dir));

  auto loaded = load_multi_frame_fixture(frames_dir);
  if (!loaded) return kiv::base::err(CoverageProducerError{Kind::Scan, loaded.error().to_string()});
  ScanFrameBundle bundle = ScanFrameBundle::from_loaded(std::move(loaded).value());
  const std::size_t frame_count = bundle.frames.size();

  auto lists = detail::observations_from_fixture(*fixture);
  if (lists.size() != frame_count) {
    return kiv::base::err(CoverageProducerError{
        Kind::FrameCountMismatch, "observations_by_frame length " + std::to_string(lists.size()) +
                                      " does not match bundle frame count " + std::to_string(frame_count)});
  }
  std::vector<AssociationResult> associations;
  if (frame_count >= 2) associations = associate_adjacent_frames(lists[frame_count - 2], lists[frame_count - 1]);
  return build_coverage_view_for_sequence(frame_count, bundle.frames.back().frame_id, associations);
}

}  // namespace kiv::scan
