#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "kiv/cli_invoke/arguments.hpp"
#include "kiv/cli_invoke/invoke_result.hpp"
#include "kiv/cli_invoke/styling.hpp"

namespace kiv::cli_invoke {
namespace {

using kiv::base::Json;
using kiv::tracing::RunId;

const CommandArguments kEmpty{};

InvokeCommand command(std::string_view id, std::string_view about) {
  InvokeCommand c;
  c.id = id;
  c.about = about;
  c.arguments = &kEmpty;
  return c;
}

RunId fixed_run() { return RunId::from_str("0190a6b2-1111-7222-8333-444455556666").value(); }

std::string json_of(const InvokeResult& result) {
  std::string out;
  auto written = result.write_json(out);
  EXPECT_TRUE(written.ok());
  return out;
}

std::string human_of(const InvokeResult& result, InvokeRenderOptions options = {}, bool style = false) {
  std::string out;
  result.write_human(out, options, style);
  return out;
}

kiv::tracing::ArtifactMetadata png_artifact() {
  return kiv::tracing::ArtifactMetadata{
      kiv::tracing::ArtifactUri::from_ids(fixed_run(),
                                          kiv::tracing::ArtifactId::from_str("0190a6b2-aaaa-7bbb-8ccc-dddddddddddd").value()),
      "kiv.driver.display_capture", "image/png", "png", 3, kiv::tracing::Sha256Digest::of("abc"), {}};
}

TEST(InvokeResultJson, SuccessHasFourMembersAndNullResult) {
  InvokeResult result = InvokeResult::from_command_result(fixed_run(), command("display.list", "List."),
                                                          InvokeCommandOutput{});
  EXPECT_EQ(json_of(result),
            "{\n"
            "  \"run_id\": \"0190a6b2-1111-7222-8333-444455556666\",\n"
            "  \"status\": \"completed\",\n"
            "  \"command_id\": \"display.list\",\n"
            "  \"result\": null\n"
            "}\n");
}

TEST(InvokeResultJson, FailureHasSixMembersAndNoArtifacts) {
  InvokeResult result = InvokeResult::from_command_result(
      fixed_run(), command("input.focusText", "Focus."),
      kiv::base::err(InvokeFailure::make(FailureCode::InvalidTarget, "input.focusText requires --target app:")));
  EXPECT_EQ(json_of(result),
            "{\n"
            "  \"run_id\": \"0190a6b2-1111-7222-8333-444455556666\",\n"
            "  \"status\": \"failed\",\n"
            "  \"command_id\": \"input.focusText\",\n"
            "  \"result\": null,\n"
            "  \"failure\": \"input.focusText requires --target app:\",\n"
            "  \"failure_details\": {\n"
            "    \"code\": \"invalid_target\",\n"
            "    \"message\": \"input.focusText requires --target app:\"\n"
            "  }\n"
            "}\n");
}

TEST(InvokeResultJson, ArtifactsCarryMetadataThenFilePath) {
  InvokeCommandOutput output;
  output.value = Json{{"width", 1.5}, {"name", "é"}};
  output.artifacts.push_back(png_artifact());
  output.artifacts.push_back(png_artifact());
  InvokeResult result = InvokeResult::from_command_result(fixed_run(), command("display.capture", "Cap."), output);
  const std::string uri = png_artifact().uri.str();
  result = InvokeResult::with_artifact_paths(std::move(result), {{png_artifact().uri, "/tmp/old.png"},
                                                                 {png_artifact().uri, "/tmp/a.png"}});
  Json parsed = kiv::base::parse_json_strict(json_of(result)).value();
  std::vector<std::string> keys;
  for (auto& [key, value] : parsed.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"run_id", "status", "command_id", "result", "artifacts"}));
  EXPECT_EQ(kiv::base::to_json_compact(parsed["result"]), R"({"width":1.5,"name":"é"})");
  ASSERT_EQ(parsed["artifacts"].size(), 2u);
  std::vector<std::string> artifact_keys;
  for (auto& [key, value] : parsed["artifacts"][0].items()) artifact_keys.push_back(key);
  EXPECT_EQ(artifact_keys, (std::vector<std::string>{"uri", "purpose", "content_type", "file_extension", "byte_length",
                                                     "sha256", "attributes", "file_path"}));
  EXPECT_EQ(parsed["artifacts"][0]["file_path"], "/tmp/a.png");
  EXPECT_EQ(parsed["artifacts"][0]["uri"], uri);

  // A later call without the URI removes the path again.
  result = InvokeResult::with_artifact_paths(std::move(result), {});
  parsed = kiv::base::parse_json_strict(json_of(result)).value();
  EXPECT_FALSE(parsed["artifacts"][0].contains("file_path"));
}

TEST(InvokeResultHuman, WritesHeaderCommandLineAndFailure) {
  InvokeResult ok = InvokeResult::from_command_result(fixed_run(), command("display.list", "List."),
                                                      InvokeCommandOutput{});
  EXPECT_EQ(human_of(ok), "OK. Run: 0190a6b2-1111-7222-8333-444455556666\n\n\u25CF display.list - List.\n");

  InvokeResult failed = InvokeResult::from_command_result(
      fixed_run(), command("input.focusText", "Focus."),
      kiv::base::err(InvokeFailure::make(FailureCode::InvalidTarget, "needs a target")));
  EXPECT_EQ(human_of(failed), "ERROR. Run: 0190a6b2-1111-7222-8333-444455556666\n\n\u25CF input.focusText - Focus.\n"
                              "  Failure: needs a target\n");
  EXPECT_EQ(human_of(failed, {}, true),
            "ERROR. \x1b[90mRun\x1b[0m: 0190a6b2-1111-7222-8333-444455556666\n\n\u25CF input.focusText - Focus.\n"
            "  \x1b[90mFailure\x1b[0m: needs a target\n");
}

TEST(InvokeResultHuman, WritesReportThenArtifacts) {
  InvokeCommandOutput output;
  InvokeReport report;
  report.fields = {InvokeReportField::make("Displays", "1")};
  InvokeReportTable normal{{"ID", "NAME"}, {{{"1", "main"}}}, {}};
  InvokeReportTable wide{{"ID", "NAME", "SCALE"}, {{{"1", "main", "1.0"}}}, {}};
  report.tables = {normal};
  report.wide_tables = {wide};
  report.sections = {InvokeReportSection{"Detail", {InvokeReportField::make("Origin", "0,0")}}};
  output.report = report;
  output.artifacts.push_back(png_artifact());
  InvokeResult result = InvokeResult::from_command_result(fixed_run(), command("display.list", "List."), output);
  const std::string uri = png_artifact().uri.str();
  const std::string head = "OK. Run: 0190a6b2-1111-7222-8333-444455556666\n\n\u25CF display.list - List.\n"
                           "  Displays: 1\n\n";
  const std::string tail = "\n  Detail\n  Origin: 0,0\n\n  Artifacts\n  kiv.driver.display_capture: " + uri +
                           "\n  Artifact URI: " + uri + "\n";
  EXPECT_EQ(human_of(result), head + "  ID  NAME\n  1   main\n" + tail);
  EXPECT_EQ(human_of(result, {false, false, true}), head + "  ID  NAME  SCALE\n  1   main  1.0\n" + tail);

  result = InvokeResult::with_artifact_paths(std::move(result), {{png_artifact().uri, "/s/a.png"}});
  EXPECT_NE(human_of(result).find("  kiv.driver.display_capture: /s/a.png\n  Artifact URI: " + uri + "\n"),
            std::string::npos);

  // --wide without wide tables prints the normal ones.
  std::get<InvokeResult::Success>(result.outcome).report->wide_tables.clear();
  EXPECT_NE(human_of(result, {false, false, true}).find("  ID  NAME\n  1   main\n"), std::string::npos);
}

std::string table_text(const InvokeReportTable& table) {
  std::string out;
  write_report_table(table, out);
  return out;
}

TEST(InvokeReportTables, AppliesColumnLimitsByWrapping) {
  const std::string title40(40, 't');
  const std::string title41 = std::string(20, 'a') + " " + std::string(20, 'b');
  InvokeReportTable fits{{"REF", "TITLE", "FRAME"}, {{{"w1", title40, "f"}}}, {std::nullopt, 40, std::nullopt}};
  EXPECT_EQ(table_text(fits), "  REF  TITLE" + std::string(37, ' ') + "FRAME\n  w1   " + title40 + "  f\n");

  InvokeReportTable wraps{{"REF", "TITLE", "FRAME"}, {{{"w1", title41, "f"}}}, {std::nullopt, 40, std::nullopt}};
  // The column is 40 wide: a text area of 38 plus one blank on each side; the
  // continuation line starts with an empty cell and is trimmed.
  EXPECT_EQ(table_text(wraps), "  REF  TITLE" + std::string(35, ' ') + "FRAME\n  w1   " + std::string(20, 'a') +
                                   std::string(20, ' ') + "f\n  " + std::string(20, 'b') + "\n");

  InvokeReportTable long_word{{"T"}, {{{std::string(10, 'x')}}}, {6}};
  EXPECT_EQ(table_text(long_word), "  T\n  xxxx\n  xxxx\n  xx\n");

  InvokeReportTable empty_first{{"A", "B"}, {{{"", "b"}}}, {}};
  EXPECT_EQ(table_text(empty_first), "  A  B\n  b\n");

  InvokeReportTable no_rows{{"A", "B"}, {}, {}};
  EXPECT_EQ(table_text(no_rows), "  A  B\n");
}

std::optional<std::string> lookup(const std::map<std::string, std::string>& env, const char* name) {
  auto found = env.find(name);
  if (found == env.end()) return std::nullopt;
  return found->second;
}

struct StyleCase {
  std::map<std::string, std::string> env;
  bool terminal;
  bool expected;
};

TEST(StylingAllowed, FollowsTheEnvironmentInOrder) {
  const std::vector<StyleCase> cases = {
      {{}, false, false},
      {{{"CLICOLOR_FORCE", "1"}}, false, true},
      {{{"NO_COLOR", "1"}, {"CLICOLOR_FORCE", "1"}}, false, false},
      {{{"NO_COLOR", ""}, {"CLICOLOR_FORCE", "1"}}, false, true},
      {{{"CLICOLOR", "0"}, {"TERM", "xterm"}}, true, false},
      {{{"TERM", "xterm"}}, true, true},
      {{{"TERM", "dumb"}}, true, false},
      {{{"TERM", "dumb"}, {"CLICOLOR", "1"}}, true, true},
      {{{"TERM", "dumb"}, {"CI", ""}}, true, true},
      {{}, true, false},
      {{{"TERM", "xterm"}}, false, false},
  };
  for (const StyleCase& c : cases) {
    EnvLookup env = [&](const char* name) { return lookup(c.env, name); };
    std::string label;
    for (const auto& [k, v] : c.env) label += k + "=" + v + " ";
    EXPECT_EQ(styling_allowed(env, c.terminal), c.expected) << label << (c.terminal ? "tty" : "pipe");
  }
}

TEST(StripEscapeSequences, RemovesEveryForm) {
  EXPECT_EQ(strip_escape_sequences("a\x1b[90mRun\x1b[0m: \x1b]8;;x\x07link\x1b]8;;\x1b\\ \x1b" "7b"), "aRun: link b");
}

TEST(RenderInvokeResult, WritesToTheStreamAndReturnsTheExitCode) {
  InvokeResult failed = InvokeResult::from_command_result(
      fixed_run(), command("input.focusText", "Focus."),
      kiv::base::err(InvokeFailure::make(FailureCode::InvalidTarget, "x")));
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  auto code = render_invoke_result_to(failed, {}, file, false);
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(*code, 1);
  std::rewind(file);
  char buffer[256] = {};
  std::size_t read = std::fread(buffer, 1, sizeof buffer - 1, file);
  std::fclose(file);
  EXPECT_EQ(std::string(buffer, read), human_of(failed));

  std::FILE* full = std::fopen("/dev/full", "w");
  if (full) {
    auto error = render_invoke_result_to(failed, {true, false, false}, full, false);
    std::fclose(full);
    ASSERT_FALSE(error.ok());
    EXPECT_EQ(error.error().rfind("failed to write invoke output: ", 0), 0u) << error.error();
  }
}

}  // namespace
}  // namespace kiv::cli_invoke
