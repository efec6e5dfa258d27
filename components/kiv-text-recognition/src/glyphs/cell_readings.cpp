#include "glyphs/cell_readings.hpp"

#include <algorithm>
#include <cctype>

#include "scripts/plus_signs.hpp"

namespace kiv::text_recognition {

namespace {

enum class Kind { digit, letter, other };

Kind kind_of(char c) {
  if (std::isdigit(static_cast<unsigned char>(c))) return Kind::digit;
  if (std::isalpha(static_cast<unsigned char>(c))) return Kind::letter;
  return Kind::other;
}

// The character a cell drawn as any of `characters` is, the engine having
// read `read` there (empty when it read nothing).
char chosen(const std::string& characters, const std::string& read) {
  if (read.size() == 1) {
    if (characters.find(read[0]) != std::string::npos) return read[0];
    for (char c : characters)
      if (kind_of(c) == kind_of(read[0])) return c;
  }
  return characters.front();
}

}  // namespace

std::optional<ToldCells> told_cells(const CellRow& row) {
  ToldCells told{0, row.width, {}};
  for (std::size_t i = 0; i < row.cells.size(); ++i) {
    const int cell_left = row.left + static_cast<int>(i) * row.width;
    const CellRow::Cell& cell = row.cells[i];
    if (cell.inked && cell.characters.empty()) return std::nullopt;
    if (told.cells.empty() && !cell.inked) continue;
    if (told.cells.empty()) told.left = cell_left;
    told.cells.push_back(cell);
  }
  while (!told.cells.empty() && !told.cells.back().inked) told.cells.pop_back();
  if (told.cells.empty()) return std::nullopt;
  return told;
}

void read_from_cells(const ToldCells& told, int origin, const LineBox& line, const std::vector<ReadSymbol>& symbols,
                     LineReading& reading) {
  const std::vector<CellRow::Cell>& cells = told.cells;
  const int left = told.left;
  const int width = told.width;
  // the engine's symbols by the cell their middle lies in
  std::vector<std::vector<const ReadSymbol*>> over(cells.size());
  for (const ReadSymbol& symbol : symbols) {
    const int middle = ((symbol.left + symbol.right) / 2 + origin) / 2;
    if (middle < left) continue;
    const auto i = static_cast<std::size_t>((middle - left) / width);
    if (i < cells.size()) over[i].push_back(&symbol);
  }
  std::vector<ReadWord> words;
  double sum = 0;  // the confidences of the engine's symbols over the word
  int counted = 0;
  bool in_word = false;
  const auto close_word = [&] {
    if (in_word) words.back().confidence = counted ? sum / counted : reading.confidence;
    in_word = false;
    sum = 0;
    counted = 0;
  };
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (!cells[i].inked) {
      close_word();
      continue;
    }
    const std::string read = over[i].empty() ? std::string() : over[i].front()->text;
    const char c = chosen(cells[i].characters, read);
    for (const ReadSymbol* symbol : over[i]) {
      sum += symbol->confidence;
      ++counted;
    }
    const int cell_left = 2 * (left + static_cast<int>(i) * width) - origin;
    if (!in_word) words.push_back(ReadWord{"", 0, false, cell_left, cell_left});
    in_word = true;
    words.back().text += c;
    words.back().right = cell_left + 2 * width;
  }
  close_word();
  reading.words = std::move(words);
  reading.text = joined_words(reading.words);
  double total = 0;
  for (const ReadWord& word : reading.words) total += word.confidence;
  if (!reading.words.empty()) reading.confidence = total / static_cast<double>(reading.words.size());
  // Words further apart than kPieceGapHeights line heights come back as
  // pieces, as the engine's do.
  reading.pieces.clear();
  const int gap_limit = kPieceGapHeights * std::max(1, line.bottom - line.top);
  std::vector<std::vector<const ReadWord*>> groups;
  for (const ReadWord& word : reading.words) {
    if (groups.empty() || word.left - groups.back().back()->right > gap_limit) groups.emplace_back();
    groups.back().push_back(&word);
  }
  if (groups.size() > 1) {
    for (const auto& group : groups) {
      std::vector<ReadWord> inside;
      double confidence = 0;
      for (const ReadWord* word : group) {
        inside.push_back(*word);
        confidence += word->confidence;
      }
      reading.pieces.push_back(
          LinePiece{LineBox{origin + group.front()->left, line.top, origin + group.back()->right, line.bottom},
                    joined_words(inside), confidence / static_cast<double>(inside.size())});
    }
  }
  reading.read_again = ReadAgain::no;
}

}  // namespace kiv::text_recognition
