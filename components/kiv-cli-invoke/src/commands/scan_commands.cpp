#include "kiv/cli_invoke/commands/scan.hpp"

#include <system_error>
#include <utility>

#include "commands/report_texts.hpp"
#include "kiv/base/quote.hpp"
#include "kiv/cli_invoke/args/scan_args.hpp"
#include "kiv/cli_invoke/handler_arguments.hpp"
#include "kiv/tracing/context.hpp"
#include "kiv/scan/coverage_artifact.hpp"
#include "kiv/scan/producer.hpp"
#include "kiv/scan/producer/coverage.hpp"

namespace kiv::cli_invoke::commands::scan {

using kiv::scan::ScanBounds;
using kiv::scan::ScanFrame;
using kiv::tracing::ArtifactMetadata;

namespace {

constexpr const char* kImagePurpose = "kiv.scan.frame_image";
constexpr const char* kFramePurpose = "kiv.scan.frame";
constexpr const char* kCoveragePurpose = "kiv.runtime.scan_coverage";
constexpr std::uint64_t kDocumentLimit = kiv::tracing::kJsonArtifactByteLimit;

// Links are followed; any error counts as "no".
bool is_existing_directory(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error) && !error;
}

std::string display(const std::filesystem::path& path) { return kiv::base::lossy_utf8(path.native()); }

std::string bounds_text(const ScanBounds& bounds) {
  return std::to_string(bounds.x) + "," + std::to_string(bounds.y) + " " + std::to_string(bounds.width) + "x" +
         std::to_string(bounds.height);
}

artifact::PreparedArtifact document(const char* purpose, const kiv::base::Json& value) {
  auto prepared = kiv::tracing::NewArtifact::from_json(kiv::tracing::ArtifactPurpose(purpose), {}, kDocumentLimit, value);
  if (!prepared) {
    return kiv::base::err("failed to construct " + std::string(purpose) + " artifact: " + prepared.error().to_string());
  }
  return std::move(prepared).value();
}

}  // namespace

kiv::base::Json scan_frame_document(const ScanFrame& frame, const ArtifactMetadata& image) {
  kiv::base::Json out = kiv::base::Json::object();
  out["frame_id"] = frame.frame_id;
  out["sequence_index"] = frame.sequence_index;
  out["captured_at_millis"] = frame.captured_at_millis;
  out["window_bounds"] = frame.window_bounds;
  if (frame.viewport_bounds) out["viewport_bounds"] = *frame.viewport_bounds;
  kiv::base::Json image_json = kiv::base::Json::object();
  image_json["artifact_uri"] = image.uri.str();
  image_json["width"] = frame.image_dimensions.width;
  image_json["height"] = frame.image_dimensions.height;
  out["image"] = std::move(image_json);
  return out;
}

artifact::PreparedArtifact scan_frame_artifact(const ScanFrame& frame, const ArtifactMetadata& image) {
  return document(kFramePurpose, scan_frame_document(frame, image));
}

artifact::PreparedArtifact scan_coverage_artifact(const kiv::scan::CoverageView& view) {
  return document(kCoveragePurpose, kiv::base::Json(kiv::scan::ScanCoverageArtifact{view}));
}

kiv::base::Result<RecordedScanFrame, std::string> produce_scan_frame_recorded(const std::filesystem::path& fixture_dir) {
  if (!is_existing_directory(fixture_dir)) {
    return kiv::base::err("scan.frame fixture directory does not exist: " + display(fixture_dir));
  }
  auto loaded = kiv::scan::load_frame_fixture(fixture_dir);
  if (!loaded) return kiv::base::err("scan.frame fixture decode failed: " + loaded.error().to_string());
  RecordedScanFrame recorded{std::move(loaded->frame), {}};
  kiv::scan::FixtureImageFile& file = loaded->image;
  auto digest = [length = file.length](int fd) -> kiv::base::Result<std::array<std::uint8_t, 32>, std::string> {
    auto sha256 = kiv::scan::digest_image_file(fd, length);
    if (!sha256) return kiv::base::err(sha256.error().to_string());
    return *sha256;
  };
  // The image is the frame's evidence: one that cannot be stored fails the
  // command, as a capture's does.
  auto stored = artifact::store_file(kImagePurpose, "image/png", "png", std::move(file.file), file.length, file.stamp,
                                     digest);
  if (!stored) return kiv::base::err("the scan frame image could not be stored: " + std::move(stored).error());
  if (auto& image = *stored) {
    auto frame_document = artifact::emit_prepared_with_receipt(kFramePurpose, scan_frame_artifact(recorded.frame, *image));
    recorded.artifacts.push_back(std::move(*image));
    if (frame_document) recorded.artifacts.push_back(std::move(*frame_document));
  }
  return recorded;
}

kiv::base::Result<RecordedScanCoverage, std::string> produce_scan_coverage_recorded(
    const std::filesystem::path& scenario_dir) {
  if (!is_existing_directory(scenario_dir)) {
    return kiv::base::err("scan.coverage fixture directory does not exist: " + display(scenario_dir));
  }
  auto view = kiv::scan::build_coverage_fixture(scenario_dir);
  if (!view) return kiv::base::err("scan.coverage fixture build failed: " + view.error().to_string());
  RecordedScanCoverage recorded{std::move(view).value(), std::nullopt};
  if (kiv::tracing::Context::current().records_artifacts()) {
    recorded.artifact = artifact::emit_prepared_with_receipt(kCoveragePurpose, scan_coverage_artifact(recorded.view));
  }
  return recorded;
}

kiv::base::Result<InvokeCommandOutput, std::string> scan_frame_output(RecordedScanFrame recorded) {
  const ScanFrame& frame = recorded.frame;
  auto output = InvokeCommandOutput::from_result(frame);
  if (!output) return output;
  InvokeReport report;
  report.fields = {
      InvokeReportField::make("Frame ID", frame.frame_id),
      InvokeReportField::make("Sequence", std::to_string(frame.sequence_index)),
      InvokeReportField::make("Captured At", std::to_string(frame.captured_at_millis) + " ms"),
      InvokeReportField::make("Image", pixel_size_text(frame.image_dimensions.width, frame.image_dimensions.height)),
      InvokeReportField::make("Window Bounds", bounds_text(frame.window_bounds)),
  };
  if (frame.viewport_bounds) {
    report.fields.push_back(InvokeReportField::make("Viewport Bounds", bounds_text(*frame.viewport_bounds)));
  }
  output->report = std::move(report);
  output->artifacts = std::move(recorded.artifacts);
  return output;
}

kiv::base::Result<InvokeCommandOutput, std::string> scan_coverage_output(RecordedScanCoverage recorded) {
  const kiv::scan::CoverageView& view = recorded.view;
  auto output = InvokeCommandOutput::from_result(view);
  if (!output) return output;
  const kiv::scan::CoverageStatus& status = view.status;
  InvokeReport report;
  report.fields = {
      InvokeReportField::make("Entries", std::to_string(view.entries.size())),
      InvokeReportField::make("Open Uncertainties", std::to_string(status.open_uncertainty_codes.size())),
      InvokeReportField::make("Negative Evidence", std::to_string(status.negative_evidence.size())),
      InvokeReportField::make("Completeness", status.is_complete() ? "complete" : "incomplete: " + status.reason),
  };
  output->report = std::move(report);
  return InvokeCommandOutput::with_artifacts(std::move(*output), std::move(recorded.artifact));
}

InvokeTask frame(InvokeCommandInput input) {
  return InvokeTask::deferred([input = std::move(input)]() mutable -> InvokeOutcome {
    auto args = take_handler_args<ScanFrameArgs>(input);
    if (!args) return kiv::base::err(std::move(args).error());
    if (input.dry_run) return InvokeCommandOutput{};
    auto recorded = produce_scan_frame_recorded(args->fixture_dir);
    if (!recorded) return kiv::base::err(command_failed(std::move(recorded).error()));
    auto output = scan_frame_output(std::move(recorded).value());
    if (!output) return kiv::base::err(command_failed(std::move(output).error()));
    return std::move(*output);
  });
}

InvokeTask coverage(InvokeCommandInput input) {
  return InvokeTask::deferred([input = std::move(input)]() mutable -> InvokeOutcome {
    auto args = take_handler_args<ScanCoverageArgs>(input);
    if (!args) return kiv::base::err(std::move(args).error());
    if (input.dry_run) return InvokeCommandOutput{};
    auto recorded = produce_scan_coverage_recorded(args->fixture_dir);
    if (!recorded) return kiv::base::err(command_failed(std::move(recorded).error()));
    auto output = scan_coverage_output(std::move(recorded).value());
    if (!output) return kiv::base::err(command_failed(std::move(output).error()));
    return std::move(*output);
  });
}

}  // namespace kiv::cli_invoke::commands::scan
