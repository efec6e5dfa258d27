// For ASCII tables without empty cells, the renderer draws the same text as
// util-linux `column -t -s TAB -o "  "`.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "kiv/cli_common/table.hpp"

namespace kiv::cli_common {
namespace {

struct Table {
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> rows;
};

std::string random_cell(std::mt19937& rng, bool header) {
  static const std::string kLetters = "abcdefghijklmnopqrstuvwxyz0123456789-_.:/()";
  static const std::string kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const std::string& alphabet = header ? kUpper : kLetters;
  std::uniform_int_distribution<std::size_t> length(1, 14);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> blank(0, 5);
  std::string cell;
  const std::size_t n = length(rng);
  for (std::size_t i = 0; i < n; ++i) {
    // Inner blanks only: the oracle keeps outer ones, the renderer trims lines.
    if (i > 0 && i + 1 < n && blank(rng) == 0 && cell.back() != ' ') {
      cell += ' ';
    } else {
      cell += alphabet[pick(rng)];
    }
  }
  return cell;
}

Table random_table(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::size_t> column_count(1, 7);
  std::uniform_int_distribution<std::size_t> row_count(1, 12);
  Table table;
  const std::size_t columns = column_count(rng);
  for (std::size_t c = 0; c < columns; ++c) table.headers.push_back(random_cell(rng, true));
  const std::size_t rows = row_count(rng);
  for (std::size_t r = 0; r < rows; ++r) {
    std::vector<std::string> row;
    for (std::size_t c = 0; c < columns; ++c) row.push_back(random_cell(rng, false));
    table.rows.push_back(row);
  }
  return table;
}

std::string tab_separated(const Table& table) {
  std::string text;
  const auto line = [&](const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) text += '\t';
      text += cells[i];
    }
    text += '\n';
  };
  line(table.headers);
  for (const auto& row : table.rows) line(row);
  return text;
}

std::string run_oracle(const std::string& input) {
  char path[] = "/tmp/kiv-table-oracle-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "mkstemp failed";
  close(fd);
  std::ofstream(path, std::ios::binary) << input;
  const std::string command =
      std::string("column -t -s \"$(printf '\\t')\" -o '  ' < ") + path;
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    if (pclose(pipe) != 0) output = "column failed: " + output;
  }
  unlink(path);
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

TEST(RenderTableOracleTest, MatchesColumnOnGeneratedTables) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    const Table table = random_table(seed);
    const std::string input = tab_separated(table);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", input:\n" + input);
    EXPECT_EQ(render_table(table.headers, table.rows, {}), run_oracle(input));
  }
}

}  // namespace
}  // namespace kiv::cli_common
