#include "kiv/cli_invoke/invoke_result.hpp"

#include <unistd.h>

#include <map>

#include "kiv/base/quote.hpp"
#include "kiv/cli_common/output.hpp"
#include "kiv/cli_invoke/styling.hpp"
#include "kiv/tracing/json_form.hpp"

namespace kiv::cli_invoke {

using kiv::base::Json;

InvokeResult InvokeResult::from_command_result(kiv::tracing::RunId run_id, const InvokeCommand& command,
                                               InvokeOutcome outcome) {
  InvokeResult result{std::string(command.id), std::string(command.about), run_id, Success{}};
  if (!outcome) {
    result.outcome = std::move(outcome).error();
    return result;
  }
  InvokeCommandOutput output = std::move(outcome).value();
  Success success;
  for (kiv::tracing::ArtifactMetadata& artifact : output.artifacts) {
    success.artifacts.push_back(InvokeArtifactResult{std::move(artifact), std::nullopt});
  }
  success.report = std::move(output.report);
  success.value = std::move(output.value);
  result.outcome = std::move(success);
  return result;
}

InvokeResult InvokeResult::with_artifact_paths(
    InvokeResult result, const std::vector<std::pair<kiv::tracing::ArtifactUri, std::filesystem::path>>& paths) {
  std::map<std::string, std::filesystem::path> by_uri;
  for (const auto& [uri, path] : paths) by_uri[uri.str()] = path;
  if (auto* success = std::get_if<Success>(&result.outcome)) {
    for (InvokeArtifactResult& entry : success->artifacts) {
      auto found = by_uri.find(entry.artifact.uri.str());
      entry.file_path = found == by_uri.end() ? std::nullopt : std::optional(found->second);
    }
  }
  return result;
}

kiv::base::Status<std::string> InvokeResult::write_json(std::string& out) const {
  Json document = Json::object();
  document["run_id"] = run_id.to_string();
  document["status"] = failed() ? "failed" : "completed";
  document["command_id"] = command_id;
  if (const auto* success = std::get_if<Success>(&outcome)) {
    document["result"] = success->value ? *success->value : Json(nullptr);
    if (!success->artifacts.empty()) {
      Json artifacts = Json::array();
      for (const InvokeArtifactResult& entry : success->artifacts) {
        auto metadata = kiv::base::parse_json_strict(kiv::tracing::to_json_text(entry.artifact));
        if (!metadata) return kiv::base::err("failed to serialize invoke output: " + metadata.error().to_string());
        Json item = std::move(*metadata);
        // A path that is not UTF-8 is written with replacement characters,
        // as the human form writes it: the run completed all the same.
        if (entry.file_path) item["file_path"] = kiv::base::lossy_utf8(entry.file_path->native());
        artifacts.push_back(std::move(item));
      }
      document["artifacts"] = std::move(artifacts);
    }
  } else {
    const InvokeFailure& failure = std::get<InvokeFailure>(outcome);
    document["result"] = nullptr;
    document["failure"] = failure.message;
    document["failure_details"] = failure;
  }
  try {
    out += kiv::base::to_json_pretty(document);
  } catch (const std::exception& error) {
    return kiv::base::err(std::string("failed to serialize invoke output: ") + error.what());
  }
  out += '\n';
  return kiv::base::Ok{};
}

void write_field_rows(std::string& out, const std::vector<InvokeReportField>& fields, bool style) {
  for (const InvokeReportField& field : fields) {
    // Values (and labels) may hold texts of other programs: only kiv's own
    // styling reaches the terminal.
    std::string label = kiv::cli_common::terminal_safe(field.label);
    out += "  ";
    out += style ? style_label(label) : label;
    out += ": ";
    out += kiv::cli_common::terminal_safe(field.value);
    out += '\n';
  }
}

void write_report_human(const InvokeReport& report, std::string& out, const InvokeRenderOptions& options,
                        bool style) {
  write_field_rows(out, report.fields, style);
  const auto& tables = options.wide && !report.wide_tables.empty() ? report.wide_tables : report.tables;
  for (const InvokeReportTable& table : tables) {
    out += '\n';
    write_report_table(table, out);
  }
  for (const InvokeReportSection& section : report.sections) {
    out += "\n  ";
    out += kiv::cli_common::terminal_safe(section.title);
    out += '\n';
    write_field_rows(out, section.fields, style);
  }
}

void InvokeResult::write_human(std::string& out, const InvokeRenderOptions& options, bool style) const {
  out += failed() ? "ERROR" : "OK";
  out += ". ";
  out += style ? style_label("Run") : std::string("Run");
  out += ": " + run_id.to_string() + "\n\n";
  out += "\u25CF " + command_id + " - " + about + "\n";
  if (const auto* failure = std::get_if<InvokeFailure>(&outcome)) {
    write_field_rows(out, {InvokeReportField::make("Failure", failure->message)}, style);
    return;
  }
  const Success& success = std::get<Success>(outcome);
  if (success.report) write_report_human(*success.report, out, options, style);
  if (!success.artifacts.empty()) {
    out += "\n  Artifacts\n";
    for (const InvokeArtifactResult& entry : success.artifacts) {
      const std::string& uri = entry.artifact.uri.str();
      std::string location = entry.file_path ? kiv::base::lossy_utf8(entry.file_path->native()) : uri;
      write_field_rows(out,
                       {InvokeReportField::make(entry.artifact.purpose.str(), location),
                        InvokeReportField::make("Artifact URI", uri)},
                       style);
    }
  }
}

std::string write_error(std::string_view description) {
  return "failed to write invoke output: " + std::string(description);
}

kiv::base::Result<int, std::string> render_invoke_result_to(const InvokeResult& result,
                                                           const InvokeRenderOptions& options, std::FILE* out,
                                                           bool styling) {
  std::string text;
  if (options.json) {
    if (auto written = result.write_json(text); !written) return kiv::base::err(std::move(written.error()));
  } else {
    result.write_human(text, options, true);
    if (!styling) text = strip_escape_sequences(text);
  }
  if (auto written = kiv::cli_common::write_output(out, text); !written) return kiv::base::err(write_error(written.error()));
  return result.failed() ? 1 : 0;
}

kiv::base::Result<int, std::string> render_invoke_result(const InvokeResult& result,
                                                        const InvokeRenderOptions& options) {
  bool styling = !options.json && styling_allowed(process_environment(), ::isatty(STDOUT_FILENO) == 1);
  return render_invoke_result_to(result, options, stdout, styling);
}

}  // namespace kiv::cli_invoke
