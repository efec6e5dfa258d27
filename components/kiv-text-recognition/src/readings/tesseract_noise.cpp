#include "readings/tesseract_noise.hpp"

#include <cstdint>
#include <string_view>

namespace kiv::text_recognition {

namespace {

struct Marks {
  int letters = 0;  // letters and digits of any script, Chinese characters included
  int digits = 0;
  int han = 0;      // Chinese characters
  int others = 0;   // punctuation and symbols
};

bool han(char32_t c) {
  return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0x20000 && c <= 0x2FA1F);
}

// Letters of the Latin, Greek and Cyrillic blocks, kana and hangul.
bool other_letter(char32_t c) {
  return (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) || (c >= 0x370 && c <= 0x52F) ||
         (c >= 0x1E00 && c <= 0x1EFF) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0xAC00 && c <= 0xD7AF);
}

Marks marks_of(const std::string& text) {
  Marks marks;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = next_character(text, i);
    if (c == ' ') continue;
    const bool ascii_alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (han(c)) {
      ++marks.letters;
      ++marks.han;
    } else if (ascii_alnum || other_letter(c)) {
      ++marks.letters;
      marks.digits += c >= '0' && c <= '9';
    } else {
      ++marks.others;
    }
  }
  return marks;
}

bool mostly_han(const Marks& m) { return m.han > 0 && 2 * m.han >= m.letters; }

}  // namespace

char32_t next_character(std::string_view text, std::size_t& i) {
  const auto byte = static_cast<unsigned char>(text[i]);
  const int length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
  char32_t c = length == 1 ? byte : byte & (0x3F >> (length - 1));
  for (int k = 1; k < length && i + k < text.size(); ++k) c = (c << 6) | (text[i + k] & 0x3F);
  i += static_cast<std::size_t>(length);
  return c;
}

bool unspaced(char32_t c) { return han(c) || (c >= 0x3000 && c <= 0x30FF) || (c >= 0xFF00 && c <= 0xFFEF); }

std::string without_spaces_in_unspaced_scripts(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // The last character kept, and the spaces seen since.
  char32_t last = 0;
  std::size_t spaces = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const char32_t c = next_character(text, i);
    if (c == ' ') {
      ++spaces;
      continue;
    }
    if (!(spaces && unspaced(last) && unspaced(c))) out.append(spaces, ' ');
    spaces = 0;
    out.append(text, start, i - start);
    last = c;
  }
  out.append(spaces, ' ');
  return out;
}

bool sure_word(std::string_view text, double confidence) {
  if (confidence < kSureWord) return false;
  int letters = 0;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = next_character(text, i);
    letters += (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || other_letter(c) || han(c);
  }
  return letters >= kSureWordLetters;
}

bool letters_for_bars(const ReadText& line) {
  if (line.confidence >= kSureConfidence) return false;
  constexpr std::string_view kUpright = "lI1ij|!'.,:;[]()ft";
  int characters = 0;
  bool other = false;
  for (std::size_t i = 0; i < line.text.size();) {
    const char32_t c = next_character(line.text, i);
    if (c == ' ') continue;
    ++characters;
    other = other || c > 0x7F || kUpright.find(static_cast<char>(c)) == std::string_view::npos;
  }
  return characters > 0 && characters <= kShortLine && other;
}

int characters_in(std::string_view text) {
  int characters = 0;
  for (std::size_t i = 0; i < text.size();) characters += next_character(text, i) != ' ';
  return characters;
}

bool short_reading(const ReadText& line) { return characters_in(line.text) <= kShortReading; }

std::vector<bool> noise_lines(const std::vector<ReadText>& lines) {
  std::vector<Marks> marks;
  bool han_page = false;
  for (const auto& line : lines) {
    marks.push_back(marks_of(line.text));
    const Marks& m = marks.back();
    han_page = han_page || (mostly_han(m) && m.letters > kShortLine && line.confidence >= kSureConfidence);
  }
  std::vector<bool> noise;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Marks& m = marks[i];
    const ReadText& line = lines[i];
    // a line of code ("if [ "$a" == "$b" ]; then") holds a sure word, or
    // many words of short names and signs read surely ("let ok = (a != b)
    // && (c == d);")
    const bool code = line.words >= kCodeWords && line.confidence >= kSureConfidence && m.letters >= kSureWordLetters;
    const bool symbols = m.letters == 0 || (m.letters < m.others && line.sure_words == 0 && !code);
    const bool lone_letter = m.letters == 1 && m.digits == 0;
    const bool doubtful = line.confidence < kDoubtfulConfidence && !line.glyph_row &&
                          !(line.words >= 2 && 2 * line.sure_words >= line.words);
    noise.push_back(!line.told && (symbols || lone_letter || doubtful || (mostly_han(m) && !han_page)));
  }
  return noise;
}

}  // namespace kiv::text_recognition
