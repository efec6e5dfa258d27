#include "tesseract_second_reading.hpp"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

namespace kiv::platform::linux_x11 {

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

}  // namespace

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

bool second_reading_wins(ReadAgain why, const WordsReading& first, const WordsReading& second) {
  if (why == ReadAgain::no) return false;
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

}  // namespace kiv::platform::linux_x11
