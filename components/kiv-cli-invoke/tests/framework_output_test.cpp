#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiv/cli_invoke/output.hpp"

namespace kiv::cli_invoke {
namespace {

using kiv::base::Json;
using kiv::cli_common::Column;
using kiv::cli_common::TableOptions;

struct WindowRow {
  std::string app;
  std::string title;

  static std::vector<Column> columns(const TableOptions& options) {
    std::vector<Column> columns = {{"REF"}, {"APP"}, {"TITLE"}, {"FRAME"}};
    if (options.wide) columns.insert(columns.end(), {{"BUNDLE"}, {"PID"}, {"FLAGS"}});
    return columns;
  }
  static std::vector<std::string> cells(const WindowRow& row, const TableOptions& options) {
    std::vector<std::string> cells = {"w1", row.app, row.title, "0,0 10x10"};
    if (options.wide) cells.insert(cells.end(), {"org.example", "42", ""});
    return cells;
  }
};

struct Window {
  std::string title;
};
void to_json(Json& out, const Window& window) { out = Json{{"title", window.title}}; }

struct Unwritable {};
void to_json(Json&, const Unwritable&) { throw std::runtime_error("cannot write"); }

TEST(InvokeCommandOutputFromResult, WritesTheRecordsJsonForm) {
  auto empty = InvokeCommandOutput::from_result(std::vector<Window>{});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->value, Json::array());
  EXPECT_FALSE(empty->report.has_value());
  EXPECT_TRUE(empty->artifacts.empty());

  auto one = InvokeCommandOutput::from_result(std::vector<Window>{{"Notes"}});
  EXPECT_EQ(kiv::base::to_json_compact(*one->value), R"([{"title":"Notes"}])");

  auto failed = InvokeCommandOutput::from_result(Unwritable{});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "failed to serialize invoke result: cannot write");
}

kiv::tracing::ArtifactMetadata artifact(std::string purpose) {
  return kiv::tracing::ArtifactMetadata{
      kiv::tracing::ArtifactUri::from_ids(kiv::tracing::RunId::generate(), kiv::tracing::ArtifactId::generate()),
      std::move(purpose), "image/png", "png", 3, kiv::tracing::Sha256Digest::of("abc"), {}};
}

TEST(InvokeCommandOutputWithArtifacts, AppendsOnlyPresentArtifacts) {
  InvokeCommandOutput output;
  output.artifacts.push_back(artifact("first"));
  InvokeCommandOutput unchanged = InvokeCommandOutput::with_artifacts(output, std::nullopt);
  ASSERT_EQ(unchanged.artifacts.size(), 1u);
  EXPECT_EQ(unchanged.artifacts[0], output.artifacts[0]);

  InvokeCommandOutput grown = InvokeCommandOutput::with_artifacts(output, artifact("second"));
  ASSERT_EQ(grown.artifacts.size(), 2u);
  EXPECT_EQ(grown.artifacts[1].purpose.str(), "second");
}

TEST(InvokeReportTableFromRows, TakesColumnsAndCellsForTheOptions) {
  std::vector<WindowRow> rows = {{"Notes", "Untitled"}};
  InvokeReportTable normal = InvokeReportTable::from_rows(rows, TableOptions{});
  EXPECT_EQ(normal.headers, (std::vector<std::string>{"REF", "APP", "TITLE", "FRAME"}));
  ASSERT_EQ(normal.rows.size(), 1u);
  EXPECT_EQ(normal.rows[0].cell_texts.size(), 4u);
  EXPECT_TRUE(normal.max_widths.empty());

  InvokeReportTable wide = InvokeReportTable::from_rows(rows, TableOptions{std::nullopt, true});
  EXPECT_EQ(wide.headers.size(), 7u);
  EXPECT_EQ(wide.rows[0].cell_texts.size(), 7u);

  InvokeReportTable none = InvokeReportTable::from_rows(std::vector<WindowRow>{}, TableOptions{});
  EXPECT_EQ(none.headers.size(), 4u);
  EXPECT_TRUE(none.rows.empty());
}

}  // namespace
}  // namespace kiv::cli_invoke
