#pragma once
// Plain text tables: a header row of column titles, one line per row, no
// borders or separator lines, columns separated by two blanks.

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/cli_common/output.hpp"

namespace kiv::cli_common {

struct TableOptions {
  // Printed on its own line under the header when there are no rows.
  std::optional<std::string> empty_message;
  // The caller asked for the wide column set; row types without extra
  // columns ignore it.
  bool wide = false;
};

struct Column {
  std::string_view header;  // static text, e.g. "DEVICE ID"
};

// A record printed as one table row. `columns` depends on the options only;
// `cells` gives one text per column returned for the same options.
template <typename R>
concept TableRow = requires(const R& row, const TableOptions& options) {
  { R::columns(options) } -> std::convertible_to<std::vector<Column>>;
  { R::cells(row, options) } -> std::convertible_to<std::vector<std::string>>;
};

// The lines of a cell's text, split at each "\n": an empty text is one
// empty line, and a final "\n" ends with one.
std::vector<std::string_view> cell_lines(std::string_view text);

// Draws the header and the rows (missing cells are blank), pads every cell
// with one blank on each side to its column's display width, trims every
// line and joins them with "\n". The result has no final newline.
std::string render_table(const std::vector<std::string>& headers,
                         const std::vector<std::vector<std::string>>& rows,
                         const TableOptions& options);

template <TableRow R>
std::string render(const std::vector<R>& rows, const TableOptions& options) {
  std::vector<std::string> headers;
  for (const Column& column : std::vector<Column>(R::columns(options))) {
    headers.emplace_back(column.header);
  }
  std::vector<std::vector<std::string>> cells;
  cells.reserve(rows.size());
  for (const R& row : rows) {
    // Cells carry names and labels of peers and records: never raw controls.
    std::vector<std::string> shown = R::cells(row, options);
    for (std::string& cell : shown) cell = terminal_safe(cell);
    cells.push_back(std::move(shown));
  }
  return render_table(headers, cells, options);
}

}  // namespace kiv::cli_common
