#pragma once
// The coverage producer: a scenario directory whose manifest names a
// multi-frame fixture and lists the observations made on each frame.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kiv/base/result.hpp"
#include "kiv/scan/association.hpp"
#include "kiv/scan/coverage.hpp"

namespace kiv::scan {

struct CoverageProducerError {
  enum class Kind { ManifestMissing, ManifestInvalid, FrameCountMismatch, FrameFixtureNotFound, Scan, Io };
  Kind kind;
  // The path (ManifestMissing), the reader's message (ManifestInvalid), the
  // whole text (FrameCountMismatch, FrameFixtureNotFound, Scan, Io).
  std::string detail;

  std::string to_string() const;
};

// The parent of `path` taken lexically: trailing separators are ignored,
// `.` and `..` are components like any other, the parent of a relative
// path's only component is the empty path (the working directory), and
// the empty path and the root have none.
std::optional<std::filesystem::path> lexical_parent(const std::filesystem::path& path);

kiv::base::Result<CoverageView, CoverageProducerError> build_coverage_fixture(const std::filesystem::path& scenario_dir);

}  // namespace kiv::scan
