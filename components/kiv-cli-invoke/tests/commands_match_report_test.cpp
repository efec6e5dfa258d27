#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kiv/cli_invoke/commands/ocr.hpp"

namespace kiv::cli_invoke::commands::ocr {
namespace {

using kiv::driver_common::OcrMatch;
using kiv::driver_common::Rect;
using Cells = std::vector<std::string>;

OcrMatch match(std::string text, double x, double y, double width, double height, double confidence = 1.0) {
  return OcrMatch{std::move(text), confidence, Rect{{x, y}, {width, height}}};
}

std::vector<Cells> rows_of(const InvokeReportTable& table) {
  std::vector<Cells> rows;
  for (const InvokeReportTableRow& row : table.rows) rows.push_back(row.cell_texts);
  return rows;
}

TEST(MatchReport, EmptyListKeepsHeadersAndHasNoRows) {
  struct Case {
    std::optional<std::size_t> selected;
    Cells headers;
    Cells wide_headers;
  };
  const Case cases[] = {
      {std::nullopt, {"IDX", "TEXT", "POINT", "BOUNDS"}, {"IDX", "TEXT", "POINT", "BOUNDS", "CONF"}},
      {0, {"SEL", "IDX", "TEXT", "POINT", "BOUNDS"}, {"SEL", "IDX", "TEXT", "POINT", "BOUNDS", "CONF"}},
  };
  for (const Case& c : cases) {
    InvokeReport report = match_report({}, c.selected);
    ASSERT_EQ(report.fields.size(), 1u);
    EXPECT_EQ(report.fields[0].label, "Result");
    EXPECT_EQ(report.fields[0].value, "0 text match(es)");
    ASSERT_EQ(report.tables.size(), 1u);
    ASSERT_EQ(report.wide_tables.size(), 1u);
    EXPECT_EQ(report.tables[0].headers, c.headers);
    EXPECT_EQ(report.wide_tables[0].headers, c.wide_headers);
    EXPECT_TRUE(report.tables[0].rows.empty());
    EXPECT_TRUE(report.wide_tables[0].rows.empty());
    EXPECT_TRUE(report.sections.empty());
  }
}

TEST(MatchReport, CountUsesThePluralForEveryNumber) {
  for (std::size_t count : {1u, 2u, 5u}) {
    std::vector<OcrMatch> matches(count, match("a", 0, 0, 1, 1));
    EXPECT_EQ(match_report(matches).fields[0].value, std::to_string(count) + " text match(es)");
  }
}

TEST(MatchReport, PointAndBoundsAreWholeNumbersRoundedTiesToEven) {
  struct Case {
    Rect bounds;
    std::string point;
    std::string bounds_text;
  };
  const Case cases[] = {
      {{{100, 200}, {51, 20}}, "126,210", "100,200 51x20"},
      {{{100, 200}, {49, 21}}, "124,210", "100,200 49x21"},        // 124.5 and 210.5 go to the even neighbour
      {{{-1280, 0}, {1280, 800}}, "-640,400", "-1280,0 1280x800"},  // the minus sign stays
      {{{2.5, 3.5}, {10.5, 11.5}}, "8,9", "2,4 10x12"},
  };
  for (const Case& c : cases) {
    InvokeReport report = match_report({OcrMatch{"Save", 0.5, c.bounds}});
    EXPECT_EQ(rows_of(report.tables[0]), (std::vector<Cells>{{"0", "Save", c.point, c.bounds_text}}))
        << c.bounds_text;
  }
}

TEST(MatchReport, WideTableAddsConfidenceWithThreeDecimals) {
  struct Case {
    double confidence;
    std::string cell;
  };
  const Case cases[] = {{0.5, "0.500"}, {1.0, "1.000"}, {0.0, "0.000"}, {0.12345, "0.123"}, {0.9996, "1.000"}};
  for (const Case& c : cases) {
    InvokeReport report = match_report({match("ok", 0, 0, 2, 2, c.confidence)});
    EXPECT_EQ(rows_of(report.wide_tables[0]), (std::vector<Cells>{{"0", "ok", "1,1", "0,0 2x2", c.cell}}));
  }
}

TEST(MatchReport, SelectionMarksOnlyTheRowAtThatIndex) {
  const std::vector<OcrMatch> three{match("a", 0, 0, 2, 2), match("b", 10, 0, 2, 2), match("c", 20, 0, 2, 2)};
  struct Case {
    std::size_t selected;
    Cells marks;
  };
  const Case cases[] = {{0, {"*", "", ""}}, {2, {"", "", "*"}}, {3, {"", "", ""}}, {99, {"", "", ""}}};
  for (const Case& c : cases) {
    InvokeReport report = match_report(three, c.selected);
    for (const InvokeReportTable* table : {&report.tables[0], &report.wide_tables[0]}) {
      Cells marks;
      for (const InvokeReportTableRow& row : table->rows) marks.push_back(row.cell_texts.at(0));
      EXPECT_EQ(marks, c.marks) << "selected " << c.selected;
    }
    EXPECT_EQ(rows_of(report.tables[0])[1], (Cells{c.marks[1], "1", "b", "11,1", "10,0 2x2"}));
  }
}

TEST(MatchReport, OnlyTheTextColumnIsHeldTo48Characters) {
  const std::vector<OcrMatch> one{match(std::string(60, 'x'), 0, 0, 1, 1)};
  const std::optional<std::uint64_t> none;
  struct Case {
    std::optional<std::size_t> selected;
    std::vector<std::optional<std::uint64_t>> widths;
    std::vector<std::optional<std::uint64_t>> wide_widths;
  };
  const Case cases[] = {
      {std::nullopt, {none, 48, none, none}, {none, 48, none, none, none}},
      {0, {none, none, 48, none, none}, {none, none, 48, none, none, none}},
  };
  for (const Case& c : cases) {
    InvokeReport report = match_report(one, c.selected);
    EXPECT_EQ(report.tables[0].max_widths, c.widths);
    EXPECT_EQ(report.wide_tables[0].max_widths, c.wide_widths);
    // The text itself is kept whole; the renderer holds it to the width.
    EXPECT_EQ(report.tables[0].rows[0].cell_texts.at(c.selected ? 2 : 1), std::string(60, 'x'));
  }
}

}  // namespace
}  // namespace kiv::cli_invoke::commands::ocr
