#include "line_counts.hpp"

#include <vector>

namespace kiv::cli::commands::mcp::frontend {

McpLineCounts count_line(std::string_view line) {
  McpLineCounts counts;
  std::vector<bool> in_object;  // for each open container: an object (keys come in it), else an array
  bool expect_key = false;      // the next string in the innermost object is a key
  bool in_scalar = false;       // inside a number or literal
  for (std::size_t at = 0; at < line.size(); ++at) {
    const char c = line[at];
    if (c == '"') {
      in_scalar = false;
      if (expect_key) {
        expect_key = false;
      } else {
        ++counts.values;
        if (in_object.size() == 1 && counts.batch && counts.batch_messages == 0) counts.batch_messages = 1;
      }
      // To the closing quote, past escaped characters.
      for (++at; at < line.size() && line[at] != '"'; ++at)
        if (line[at] == '\\') ++at;
      continue;
    }
    switch (c) {
      case '{':
      case '[':
        in_scalar = false;
        ++counts.values;
        if (in_object.empty() && c == '[') counts.batch = true;
        else if (in_object.size() == 1 && counts.batch && counts.batch_messages == 0) counts.batch_messages = 1;
        in_object.push_back(c == '{');
        expect_key = c == '{';
        break;
      case '}':
      case ']':
        in_scalar = false;
        if (!in_object.empty()) in_object.pop_back();
        expect_key = false;
        break;
      case ',':
        in_scalar = false;
        if (in_object.size() == 1 && counts.batch) ++counts.batch_messages;
        expect_key = !in_object.empty() && in_object.back();
        break;
      case ':':
      case ' ':
      case '\t':
      case '\r':
      case '\n':
        in_scalar = false;
        break;
      default:
        if (!in_scalar) {
          in_scalar = true;
          ++counts.values;
          if (in_object.size() == 1 && counts.batch && counts.batch_messages == 0) counts.batch_messages = 1;
        }
    }
  }
  return counts;
}

}  // namespace kiv::cli::commands::mcp::frontend
