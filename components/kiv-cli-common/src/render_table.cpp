#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/base/whitespace.hpp"
#include "kiv/base/text_width.hpp"
#include "kiv/cli_common/table.hpp"

namespace kiv::cli_common {
namespace {

using Lines = std::vector<std::string_view>;

// A table row as lines per cell; every row has one entry per column.
using DrawnRow = std::vector<Lines>;

void draw_row(const DrawnRow& row, const std::vector<std::size_t>& widths,
              std::vector<std::string>& out) {
  std::size_t height = 1;
  for (const Lines& cell : row) height = std::max(height, cell.size());
  for (std::size_t line = 0; line < height; ++line) {
    std::string text;
    for (std::size_t column = 0; column < row.size(); ++column) {
      std::string_view piece = line < row[column].size() ? row[column][line] : std::string_view();
      text += ' ';
      text += piece;
      text.append(widths[column] - base::display_width(piece) + 1, ' ');
    }
    out.emplace_back(kiv::base::trim_unicode_whitespace(text));
  }
}

}  // namespace

std::vector<std::string_view> cell_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

std::string render_table(const std::vector<std::string>& headers,
                         const std::vector<std::vector<std::string>>& rows,
                         const TableOptions& options) {
  std::size_t column_count = headers.size();
  for (const auto& row : rows) column_count = std::max(column_count, row.size());

  std::vector<DrawnRow> drawn;
  drawn.reserve(rows.size() + 1);
  const auto add = [&](const std::vector<std::string>& cells) {
    DrawnRow row(column_count, Lines{std::string_view()});
    for (std::size_t i = 0; i < cells.size(); ++i) row[i] = cell_lines(cells[i]);
    drawn.push_back(std::move(row));
  };
  add(headers);
  for (const auto& row : rows) add(row);

  std::vector<std::size_t> widths(column_count, 1);
  for (const DrawnRow& row : drawn) {
    for (std::size_t column = 0; column < column_count; ++column) {
      for (std::string_view piece : row[column]) {
        widths[column] = std::max(widths[column], base::display_width(piece));
      }
    }
  }

  std::vector<std::string> lines;
  for (const DrawnRow& row : drawn) draw_row(row, widths, lines);

  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  if (rows.empty() && options.empty_message) {
    text += '\n';
    text += *options.empty_message;
  }
  return text;
}

}  // namespace kiv::cli_common
