#pragma once
// Lines read where there is no text: a window's buttons and icons, the
// edge of a bar.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::text_recognition {

struct ReadText {
  std::string text;
  double confidence = 0;
  // Its words, and how many of them are sure words (see sure_word).
  int words = 0;
  int sure_words = 0;
  // Its ink a row of separate glyphs read one character each (see
  // glyphs_read_one_by_one): text, however doubtful.
  bool glyph_row = false;
  // Every glyph of it told by a bitmap font's cells (see read_from_cells):
  // text, whatever it holds.
  bool told = false;
};

// A word read with at least kSureWord confidence holding at least
// kSureWordLetters letters and digits: no icon or button reads so.
inline constexpr double kSureWord = 0.85;
inline constexpr int kSureWordLetters = 4;
bool sure_word(std::string_view text, double confidence);

// Below this confidence a reading is taken for one of something that is no
// text.
inline constexpr double kDoubtfulConfidence = 0.6;
// A page shows Chinese when one of its lines reads more than kShortLine
// Chinese characters with at least this confidence.
inline constexpr double kSureConfidence = 0.8;
inline constexpr int kShortLine = 3;
inline constexpr int kCodeWords = 4;

// For each line of a page, whether it is noise: mostly symbols (fewer
// letters and digits than other marks, no sure word, and fewer than
// kCodeWords words or below kSureConfidence or fewer than kSureWordLetters
// letters: a line of code's short names are text), a lone letter (an icon), doubtful
// (below kDoubtfulConfidence, unless it has two words or more and sure
// words make half of them: a terminal's "src/a.c:1:int main(void)" whose
// bitmap colons read "ctlz"; or unless it is a row of glyphs), or mostly
// Chinese characters on a page that shows no Chinese (window buttons and
// icons read under the Chinese packs). A line a bitmap font tells is no
// noise.
std::vector<bool> noise_lines(const std::vector<ReadText>& lines);

// True when `line` is a short reading (at most kShortLine characters) below
// kSureConfidence with a character upright bars alone do not draw ("al",
// not "Il" or "1"): if its ink is nothing but bars (an entry's edge and its
// text cursor), it is noise.
bool letters_for_bars(const ReadText& line);

// The character at `text[i]` (UTF-8 as the engine writes it); `i` moves
// past it.
char32_t next_character(std::string_view text, std::size_t& i);

// How many characters other than spaces `text` holds.
int characters_in(std::string_view text);

// Chinese characters, kana, and the punctuation and full-width forms
// written with them.
bool unspaced(char32_t c);

// True when `line` reads at most kShortReading characters besides
// spaces: a window's buttons or icon (see boxes_only) read as characters.
inline constexpr int kShortReading = 5;
bool short_reading(const ReadText& line);

// `text` without the spaces between two characters of scripts written
// without spaces (Chinese characters, kana, their punctuation), which an
// engine led by a Latin pack puts between them.
std::string without_spaces_in_unspaced_scripts(const std::string& text);

}  // namespace kiv::text_recognition
