#pragma once
// What one message line holds, counted in one pass over its bytes and no
// more memory than a bit per nesting level: the bounds are checked before a
// JSON value is built from the line.

#include <cstddef>
#include <string_view>

namespace kiv::cli::commands::mcp::frontend {

// Most messages in one batch.
inline constexpr std::size_t kMostBatchMessages = 100;
// Most JSON values (objects, arrays, strings other than keys, numbers,
// true, false, null) in one line.
inline constexpr std::size_t kMostLineValues = 100'000;

struct McpLineCounts {
  std::size_t values = 0;
  bool batch = false;              // the line's value is an array
  std::size_t batch_messages = 0;  // its elements, when it is one
};

// The counts of a line that may not be valid JSON: then they are an
// estimate the parser's own refusal follows.
McpLineCounts count_line(std::string_view line);

}  // namespace kiv::cli::commands::mcp::frontend
