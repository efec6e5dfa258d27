// input.focusText and its alias input.axFocusText.

#include <utility>

#include "commands/report_texts.hpp"
#include "kiv/cli_invoke/commands/keyboard.hpp"
#include "kiv/cli_invoke/handler_arguments.hpp"
#include "kiv/driver_common/text.hpp"

namespace kiv::cli_invoke::commands::keyboard {

using kiv::driver_common::AxFocusResult;
using kiv::driver_common::FocusTextOptions;
using kiv::driver_common::trim_unicode_whitespace;

namespace {

std::string map_entry(const InvokeCommandInput& input, const std::string& key) {
  auto found = input.args.find(key);
  return found == input.args.end() ? std::string() : found->second;
}

template <typename Args>
kiv::base::Result<std::string, InvokeFailure> take_query(InvokeCommandInput& input) {
  auto args = take_handler_args<Args>(input);
  if (!args) return kiv::base::err(std::move(args).error());
  return std::move(args->query);
}

}  // namespace

kiv::base::Result<InvokeCommandOutput, std::string> focus_text_output(AxFocusResult result,
                                                                      const std::string& candidate) {
  const bool by_candidate = !trim_unicode_whitespace(candidate).empty();
  std::vector<InvokeReportField> fields{
      InvokeReportField::make("Delivery", "delivered"),
      InvokeReportField::make("Target", result.app),
      by_candidate ? InvokeReportField::make("Candidate", candidate) : InvokeReportField::make("Query", result.query),
      InvokeReportField::make("Resolved AX path", result.path),
      InvokeReportField::make("Role", result.role),
      InvokeReportField::make("Focus method",
                              std::string(kiv::driver_common::path_name(result.input_action_result.selected_path))),
      InvokeReportField::make("Verification", "delivery_only; focused element was not read back after AX delivery"),
  };
  auto output = InvokeCommandOutput::from_result(result);
  if (!output) return output;
  output->report = InvokeReport{};
  output->report->fields = std::move(fields);
  return output;
}

InvokeOutcome focus_text_body(InvokeCommandInput input, const kiv::driver_macos::AccessibilityApi& accessibility) {
  auto record_query = input.command_id == "input.axFocusText" ? take_query<AxFocusTextArgs>(input)
                                                              : take_query<FocusTextArgs>(input);
  if (!record_query) return kiv::base::err(std::move(record_query).error());
  if (input.dry_run) return InvokeCommandOutput{};
  auto app = input.application_target();
  if (!app) return kiv::base::err(command_failed(std::move(app).error()));
  if (!*app) return kiv::base::err(command_failed(input.command_id + " requires --target app:"));

  std::string query = input.args.contains("query") ? map_entry(input, "query") : *record_query;
  const std::string candidate = map_entry(input, "candidate");
  FocusTextOptions options;
  options.app = std::string(**app);
  if (!trim_unicode_whitespace(candidate).empty()) {
    options.selector = FocusTextOptions::Path{candidate};
  } else {
    options.selector = FocusTextOptions::Query{std::move(query)};
  }
  auto focused = accessibility.focus_text(options);
  if (!focused) return kiv::base::err(command_failed(focused.error().to_string()));
  auto output = focus_text_output(std::move(*focused), candidate);
  if (!output) return kiv::base::err(command_failed(std::move(output).error()));
  return std::move(*output);
}

namespace {

InvokeTask focus_task(InvokeCommandInput input) {
  return InvokeTask::deferred([input = std::move(input)]() mutable {
    return focus_text_body(std::move(input), kiv::driver_macos::AccessibilityApi{});
  });
}

}  // namespace

InvokeTask focus_text(InvokeCommandInput input) { return focus_task(std::move(input)); }
InvokeTask ax_focus_text(InvokeCommandInput input) { return focus_task(std::move(input)); }

}  // namespace kiv::cli_invoke::commands::keyboard
