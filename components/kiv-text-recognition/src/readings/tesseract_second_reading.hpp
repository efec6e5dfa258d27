#pragma once
// When a line read on the default engine is read again on the engine for
// unsure words, and which of the two readings is kept.

#include <string>
#include <string_view>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

namespace kiv::text_recognition {

// A word holding a letter read with less confidence than this makes its
// line read again. Higher, it reads more accented words again but also the
// odd words of English screens (paths, prompts), at up to half again the
// time of a warm call.
inline constexpr double kUnsureWord = 0.5;

// Whether a word as English reads it looks like a word of another language
// written in Latin letters: it holds an accented Latin letter (read by the
// Latin script's pack beside English), or "ii" between letters, which is
// what English makes of "ü" ("Briicke").
bool looks_accented(std::string_view word);

// A word of a reading.
struct ReadWord {
  std::string text;
  double confidence = 0;  // 0-1
  bool from_dictionary = false;  // the engine's leading word list holds it
  int left = 0;  // where it lies across the picture read, in its pixels
  int right = 0;
};

// The words of the last reading on `api`.
std::vector<ReadWord> words_of(tesseract::TessBaseAPI& api);

// Why a line is read again, the weaker reason first: none, a word looks
// accented, or a word holding a letter is unsure (which counts first).
enum class ReadAgain { no, accented, unsure };

// What a reading's words ask for.
ReadAgain wants_second_reading(const std::vector<ReadWord>& words);

// A reading of one word of at most kLoneSignCharacters characters, read
// less surely than kLoneSignUnsure, or of one character read less surely
// than kLoneCharacterUnsure, is a sign or an icon's ink (a dialog's icon
// read "Y" at 0.30, its window's button "wr" at 0.31, a sign on a
// terminal's frame "a" at 0.59): the Latin script's pack reads it no
// better and is not opened for it. Ink holding marks over letters is still
// read with that pack alone.
inline constexpr int kLoneSignCharacters = 2;
inline constexpr double kLoneSignUnsure = 0.4;
inline constexpr double kLoneCharacterUnsure = 0.8;
bool lone_unsure_sign(const std::vector<ReadWord>& words);

// A line that looks accented keeps the second reading unless it is this
// much less confident: English reads "Creme" as surely as the Latin pack
// reads "Crème", whose output spreads its confidence over several hundred
// letters instead of about a hundred.
inline constexpr double kAccentedMargin = 0.05;

struct WordsReading {
  double confidence = 0;
  const std::vector<ReadWord>& words;
};

// Whether the second reading of a line read again for `why` replaces the
// first: an unsure line keeps the more confident one. Never when, word for
// word, it turns a word of English's word list into one of plain letters
// that no list holds ("minutes" read "ninutes": the Latin pack leads
// without a word list of its own), nor when it trades the first's ASCII
// symbols (see trades_ascii_symbols).
bool second_reading_wins(ReadAgain why, const WordsReading& first, const WordsReading& second);

// Whether `second`, another reading of the ink read `first`, gives up a
// digit or a symbol of code, paths and prompts (@ # $ % & * ( ) + = / \ < >
// [ ] { } ~ ^) of `first` for anything but the same symbol, or turns
// another ASCII symbol of it into a letter beyond ASCII: the Latin pack
// reads "dana@tide" "danaĝtide", "eth0" "ethð", "11*101" "€11%101". The two
// are lined up character by character, spaces left out.
bool trades_ascii_symbols(std::string_view first, std::string_view second);

}  // namespace kiv::text_recognition
