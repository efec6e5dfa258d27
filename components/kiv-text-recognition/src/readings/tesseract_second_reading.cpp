#include "readings/tesseract_second_reading.hpp"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "readings/tesseract_noise.hpp"

namespace kiv::text_recognition {

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The code point starting at `word[i]` when it is a two-byte UTF-8 one.
char32_t two_byte_point(std::string_view word, std::size_t i) {
  const auto lead = static_cast<unsigned char>(word[i]);
  if (i + 1 >= word.size() || (lead & 0xE0) != 0xC0) return 0;
  const auto next = static_cast<unsigned char>(word[i + 1]);
  if ((next & 0xC0) != 0x80) return 0;
  return static_cast<char32_t>(((lead & 0x1F) << 6) | (next & 0x3F));
}

// Latin-1 Supplement's and Latin Extended-A/B's letters.
bool is_accented_latin_letter(char32_t c) {
  return c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7;
}

// A symbol of code, paths and prompts, or a digit: no other reading of its
// ink changes it.
bool kept_symbol(char32_t c) {
  if (c >= '0' && c <= '9') return true;
  for (char s : std::string_view("@#$%&*()+=/\\<>[]{}~^"))
    if (c == static_cast<unsigned char>(s)) return true;
  return false;
}

bool ascii_symbol(char32_t c) { return c > ' ' && c < 0x7F && !is_ascii_letter(static_cast<char>(c)); }

// Latin, Greek and Cyrillic letters beyond ASCII.
bool letter_beyond_ascii(char32_t c) {
  return is_accented_latin_letter(c) || (c >= 0x250 && c <= 0x2AF) || (c >= 0x370 && c <= 0x4FF) ||
         (c >= 0x1E00 && c <= 0x1EFF);
}

std::u32string without_spaces(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = next_character(text, i);
    if (c != ' ') out += c;
  }
  return out;
}

}  // namespace

bool trades_ascii_symbols(std::string_view first_text, std::string_view second_text) {
  const std::u32string first = without_spaces(first_text);
  const std::u32string second = without_spaces(second_text);
  if (std::none_of(first.begin(), first.end(), ascii_symbol) && std::none_of(first.begin(), first.end(), kept_symbol))
    return false;
  // The characters the two readings share in order, the most of them, a
  // kept symbol counting twice; what lies between two shared ones in each
  // is what the second reading read there instead.
  const std::size_t n = first.size();
  const std::size_t m = second.size();
  std::vector<int> shared((n + 1) * (m + 1), 0);
  const auto at = [&](std::size_t i, std::size_t j) -> int& { return shared[i * (m + 1) + j]; };
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t j = m; j-- > 0;) {
      int best = std::max(at(i + 1, j), at(i, j + 1));
      if (first[i] == second[j]) best = std::max(best, at(i + 1, j + 1) + (kept_symbol(first[i]) ? 2 : 1));
      at(i, j) = best;
    }
  }
  std::size_t i = 0;
  std::size_t j = 0;
  bool symbol_left = false;   // an ASCII symbol of the first since the last shared character
  bool letter_read = false;   // a letter beyond ASCII of the second since then
  while (i < n || j < m) {
    if (i < n && j < m && first[i] == second[j] &&
        at(i, j) == at(i + 1, j + 1) + (kept_symbol(first[i]) ? 2 : 1)) {
      if (symbol_left && letter_read) return true;
      symbol_left = letter_read = false;
      ++i;
      ++j;
    } else if (i < n && (j == m || at(i, j) == at(i + 1, j))) {
      if (kept_symbol(first[i])) return true;
      symbol_left = symbol_left || ascii_symbol(first[i]);
      ++i;
    } else {
      letter_read = letter_read || letter_beyond_ascii(second[j]);
      ++j;
    }
  }
  return symbol_left && letter_read;
}

bool looks_accented(std::string_view word) {
  for (std::size_t i = 0; i < word.size(); ++i)
    if (is_accented_latin_letter(two_byte_point(word, i))) return true;
  for (std::size_t i = 1; i + 2 < word.size(); ++i)
    if (word[i] == 'i' && word[i + 1] == 'i' && is_ascii_letter(word[i - 1]) && is_ascii_letter(word[i + 2]))
      return true;
  return false;
}

std::vector<ReadWord> words_of(tesseract::TessBaseAPI& api) {
  std::vector<ReadWord> words;
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (!it) return words;
  const auto level = tesseract::RIL_WORD;
  do {
    std::unique_ptr<char[]> raw(it->GetUTF8Text(level));
    if (!raw || !*raw.get()) continue;
    int left = 0, top = 0, right = 0, bottom = 0;
    it->BoundingBox(level, &left, &top, &right, &bottom);
    words.push_back(ReadWord{raw.get(), it->Confidence(level) / 100.0, it->WordIsFromDictionary(), left, right});
  } while (it->Next(level));
  return words;
}

ReadAgain wants_second_reading(const std::vector<ReadWord>& words) {
  ReadAgain why = ReadAgain::no;
  for (const ReadWord& word : words) {
    const std::string& text = word.text;
    if (!std::any_of(text.begin(), text.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
      continue;
    if (word.confidence < kUnsureWord) return ReadAgain::unsure;
    if (looks_accented(text)) why = ReadAgain::accented;
  }
  return why;
}

bool lone_unsure_sign(const std::vector<ReadWord>& words) {
  if (words.size() != 1) return false;
  const ReadWord& word = words.front();
  const int characters = characters_in(word.text);
  if (characters == 1) return word.confidence < kLoneCharacterUnsure;
  return characters <= kLoneSignCharacters && word.confidence < kLoneSignUnsure;
}

bool second_reading_wins(ReadAgain why, const WordsReading& first, const WordsReading& second) {
  if (why == ReadAgain::no) return false;
  const auto joined = [](const std::vector<ReadWord>& words) {
    std::string text;
    for (const ReadWord& word : words) text += word.text + ' ';
    return text;
  };
  if (trades_ascii_symbols(joined(first.words), joined(second.words))) return false;
  if (first.words.size() == second.words.size()) {
    for (std::size_t i = 0; i < first.words.size(); ++i) {
      const ReadWord& was = first.words[i];
      const ReadWord& now = second.words[i];
      if (was.from_dictionary && !now.from_dictionary && was.text != now.text && !looks_accented(now.text))
        return false;
    }
  }
  if (why == ReadAgain::unsure) return second.confidence > first.confidence;
  return second.confidence > first.confidence - kAccentedMargin;
}

}  // namespace kiv::text_recognition
