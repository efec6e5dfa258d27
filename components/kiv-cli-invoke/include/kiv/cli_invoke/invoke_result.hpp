#pragma once
// The result document that `kiv invoke` prints once per invocation, in JSON
// or human form.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kiv/base/result.hpp"
#include "kiv/cli_invoke/model.hpp"
#include "kiv/cli_invoke/output.hpp"
#include "kiv/tracing/artifact.hpp"
#include "kiv/tracing/value.hpp"

namespace kiv::cli_invoke {

struct InvokeArtifactResult {
  kiv::tracing::ArtifactMetadata artifact;
  std::optional<std::filesystem::path> file_path;
};

struct InvokeRenderOptions {
  bool json = false;
  bool detail = false;
  bool wide = false;
};

struct InvokeResult {
  struct Success {
    std::vector<InvokeArtifactResult> artifacts;
    std::optional<InvokeReport> report;
    std::optional<kiv::base::Json> value;
  };

  std::string command_id;
  std::string about;
  kiv::tracing::RunId run_id;
  std::variant<Success, InvokeFailure> outcome;

  static InvokeResult from_command_result(kiv::tracing::RunId run_id, const InvokeCommand& command,
                                          InvokeOutcome outcome);
  static InvokeResult with_artifact_paths(
      InvokeResult result,
      const std::vector<std::pair<kiv::tracing::ArtifactUri, std::filesystem::path>>& paths);

  bool failed() const { return std::holds_alternative<InvokeFailure>(outcome); }

  // The pretty JSON document and a final newline; error "failed to
  // serialize invoke output: {}".
  kiv::base::Status<std::string> write_json(std::string& out) const;
  // The human form; labels styled when `style` is set.
  void write_human(std::string& out, const InvokeRenderOptions& options, bool style) const;
};

void write_report_human(const InvokeReport& report, std::string& out, const InvokeRenderOptions& options, bool style);
void write_field_rows(std::string& out, const std::vector<InvokeReportField>& fields, bool style);
// One report table, each trimmed line indented by two spaces.
void write_report_table(const InvokeReportTable& table, std::string& out);

// "failed to write invoke output: {}"
std::string write_error(std::string_view description);

// Writes the document to `out` in one piece; styling escape sequences are
// kept only when `styling` is set. Exit code 1 for a failure, 0 otherwise.
kiv::base::Result<int, std::string> render_invoke_result_to(const InvokeResult& result,
                                                           const InvokeRenderOptions& options, std::FILE* out,
                                                           bool styling);
// To standard output, with styling decided from the environment.
kiv::base::Result<int, std::string> render_invoke_result(const InvokeResult& result,
                                                        const InvokeRenderOptions& options);

}  // namespace kiv::cli_invoke
