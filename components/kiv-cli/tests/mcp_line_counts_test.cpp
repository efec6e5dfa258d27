#include <gtest/gtest.h>

#include <string>

#include "commands/mcp/line_counts.hpp"

namespace kiv::cli::commands::mcp::frontend {
namespace {

TEST(McpLineCountsTest, CountsValuesButNotKeysAndTheElementsOfABatch) {
  struct Row {
    std::string line;
    std::size_t values;
    bool batch;
    std::size_t messages;
  };
  const Row rows[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", 4, false, 0},
      {R"( { "a" : [ 1 , -2.5e3 , true , null ] , "b" : "x,\"]y" } )", 7, false, 0},
      {"[]", 1, true, 0},
      {"[1,2,3]", 4, true, 3},
      {R"([{"id":"a,b","method":"ping"},[1,[2]],"s"])", 9, true, 3},
      {R"(["\\",{"k\"":1}])", 4, true, 2},
      {"17", 1, false, 0},
  };
  for (const auto& row : rows) {
    McpLineCounts counts = count_line(row.line);
    EXPECT_EQ(counts.values, row.values) << row.line;
    EXPECT_EQ(counts.batch, row.batch) << row.line;
    EXPECT_EQ(counts.batch_messages, row.messages) << row.line;
  }
  std::string ones = "[1";
  for (int k = 1; k < 2'000'000; ++k) ones += ",1";
  ones += "]";
  EXPECT_EQ(count_line(ones).values, 2'000'001u);
  EXPECT_EQ(count_line(ones).batch_messages, 2'000'000u);
}

}  // namespace
}  // namespace kiv::cli::commands::mcp::frontend
