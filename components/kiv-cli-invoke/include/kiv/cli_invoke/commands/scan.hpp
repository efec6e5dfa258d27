#pragma once
// scan.frame and scan.coverage: hermetic scan fixtures turned into
// recorded results. Neither observes the screen; both read only the
// directories they are given.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kiv/base/result.hpp"
#include "kiv/cli_invoke/artifact.hpp"
#include "kiv/cli_invoke/model.hpp"
#include "kiv/cli_invoke/output.hpp"
#include "kiv/scan/coverage.hpp"
#include "kiv/scan/frame.hpp"
#include "kiv/tracing/artifact.hpp"

namespace kiv::cli_invoke::commands::scan {

struct RecordedScanFrame {
  kiv::scan::ScanFrame frame;
  // The image, then the frame document, as far as they were recorded.
  std::vector<kiv::tracing::ArtifactMetadata> artifacts;
};

struct RecordedScanCoverage {
  kiv::scan::CoverageView view;
  std::optional<kiv::tracing::ArtifactMetadata> artifact;
};

// Loads the single-frame fixture and records its image, then (only when
// the image was recorded) the frame document. Failure texts:
// "scan.frame fixture directory does not exist: {}",
// "scan.frame fixture decode failed: {}".
kiv::base::Result<RecordedScanFrame, std::string> produce_scan_frame_recorded(
    const std::filesystem::path& fixture_dir);

// Builds the coverage view and records the coverage document. Failure
// texts: "scan.coverage fixture directory does not exist: {}",
// "scan.coverage fixture build failed: {}".
kiv::base::Result<RecordedScanCoverage, std::string> produce_scan_coverage_recorded(
    const std::filesystem::path& scenario_dir);

// The frame document "kiv.scan.frame", naming the recorded image.
artifact::PreparedArtifact scan_frame_artifact(const kiv::scan::ScanFrame& frame,
                                               const kiv::tracing::ArtifactMetadata& image);
// The coverage document "kiv.runtime.scan_coverage".
artifact::PreparedArtifact scan_coverage_artifact(const kiv::scan::CoverageView& view);

// The frame document's JSON value, members in written order.
kiv::base::Json scan_frame_document(const kiv::scan::ScanFrame& frame, const kiv::tracing::ArtifactMetadata& image);

// Results (keys sorted), report fields and artifacts.
kiv::base::Result<InvokeCommandOutput, std::string> scan_frame_output(RecordedScanFrame recorded);
kiv::base::Result<InvokeCommandOutput, std::string> scan_coverage_output(RecordedScanCoverage recorded);

InvokeTask frame(InvokeCommandInput input);
InvokeTask coverage(InvokeCommandInput input);

}  // namespace kiv::cli_invoke::commands::scan
