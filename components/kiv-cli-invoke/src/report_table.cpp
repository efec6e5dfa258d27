#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/base/text_width.hpp"
#include "kiv/cli_common/output.hpp"
#include "kiv/cli_common/table.hpp"
#include "kiv/cli_invoke/invoke_result.hpp"

namespace kiv::cli_invoke {
namespace {

using kiv::cli_common::cell_lines;

constexpr std::uint64_t kNoLimit = 65535;

std::size_t text_width(std::string_view text) {
  std::size_t widest = 0;
  for (std::string_view line : cell_lines(text)) widest = std::max(widest, kiv::base::display_width(line));
  return widest;
}

// Length in bytes of the UTF-8 sequence that starts at `text[at]`.
std::size_t sequence_length(std::string_view text, std::size_t at) {
  std::size_t end = at + 1;
  while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  return end - at;
}

// Appends `word` to `lines`, breaking it where it is wider than `area`.
void place_word(std::string_view word, std::size_t area, std::vector<std::string>& lines, std::size_t& used) {
  for (std::size_t at = 0; at < word.size();) {
    std::size_t length = sequence_length(word, at);
    std::string_view piece = word.substr(at, length);
    std::size_t width = kiv::base::display_width(piece);
    if (used + width > area && used > 0) {
      lines.emplace_back();
      used = 0;
    }
    lines.back() += piece;
    used += width;
    at += length;
  }
}

// Wraps one line into lines at most `area` display columns wide, breaking
// at blanks where possible.
void wrap_line(std::string_view line, std::size_t area, std::vector<std::string>& out) {
  std::vector<std::string> lines(1);
  std::size_t used = 0;
  std::size_t start = 0;
  while (start <= line.size()) {
    std::size_t end = line.find(' ', start);
    std::string_view word = line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    std::size_t width = kiv::base::display_width(word);
    if (used > 0 && used + 1 + width <= area) {
      lines.back() += ' ';
      lines.back() += word;
      used += 1 + width;
    } else if (used == 0 && width <= area) {
      lines.back() += word;
      used = width;
    } else {
      if (used > 0) {
        lines.emplace_back();
        used = 0;
      }
      place_word(word, area, lines, used);
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  out.insert(out.end(), lines.begin(), lines.end());
}

std::string wrap_cell(std::string_view text, std::size_t area) {
  std::vector<std::string> lines;
  for (std::string_view line : cell_lines(text)) wrap_line(line, area, lines);
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += lines[i];
  }
  return joined;
}

}  // namespace

void write_report_table(const InvokeReportTable& table, std::string& out) {
  // Cells carry texts of other programs (window titles, application names):
  // shown with their control characters escaped.
  std::vector<std::string> headers;
  for (const std::string& header : table.headers) headers.push_back(kiv::cli_common::terminal_safe(header));
  std::vector<std::vector<std::string>> rows;
  rows.reserve(table.rows.size());
  for (const InvokeReportTableRow& row : table.rows) {
    std::vector<std::string> cells;
    cells.reserve(row.cell_texts.size());
    for (const std::string& cell : row.cell_texts) cells.push_back(kiv::cli_common::terminal_safe(cell));
    rows.push_back(std::move(cells));
  }

  std::size_t columns = headers.size();
  for (const auto& row : rows) columns = std::max(columns, row.size());
  headers.resize(columns);
  for (auto& row : rows) row.resize(columns);

  const std::size_t limited = std::min(columns, table.max_widths.size());
  for (std::size_t column = 0; column < limited; ++column) {
    const std::uint64_t limit = std::min(table.max_widths[column].value_or(kNoLimit), kNoLimit);
    std::size_t natural = text_width(headers[column]);
    for (const auto& row : rows) natural = std::max(natural, text_width(row[column]));
    if (natural <= limit) continue;
    const std::size_t area = std::max<std::size_t>(limit > 2 ? limit - 2 : 0, 1);
    headers[column] = wrap_cell(headers[column], area);
    for (auto& row : rows) row[column] = wrap_cell(row[column], area);
    // The column takes its whole limit: widen the header's first line.
    std::size_t first_end = headers[column].find('\n');
    std::size_t first_width =
        kiv::base::display_width(std::string_view(headers[column]).substr(0, first_end));
    if (first_width < area) headers[column].insert(std::min(first_end, headers[column].size()), area - first_width, ' ');
  }

  std::string drawn = kiv::cli_common::render_table(headers, rows, kiv::cli_common::TableOptions{});
  for (std::string_view line : cell_lines(drawn)) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    out += "  ";
    out += line;
    out += '\n';
  }
}

}  // namespace kiv::cli_invoke
